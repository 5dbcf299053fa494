/*
 * Opens a painter on the widget and hands it to OnDraw.
 */
#include "framework/views/GameView.h"

#include <QPainter>

void CGameView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    OnDraw(&painter);
}
