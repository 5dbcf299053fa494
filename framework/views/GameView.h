// The empty view of the single-document window; the real panes are the
// game's. Its drawing does nothing.
#pragma once

#include <QWidget>

class QPainter;

class CGameView : public QWidget {
public:
    explicit CGameView(QWidget* parent = nullptr) : QWidget(parent) {}

    virtual void OnDraw(QPainter*) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};
