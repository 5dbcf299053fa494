/*
 * Builds a grid of picture buttons from the bitmaps of a folder and reports the number of the
 * clicked one. The folder must be set before Create, which loads it once; the owner is read only
 * at the click. Image, button and number of a face share the index k, its place in the grid, while
 * the number n from the file name is what the owner receives. ShowAbove opens the grid, and a
 * choice or a loss of focus with the mouse outside closes it.
 */
#include "framework/ui/FacePicker.h"

#include "framework/ui/SkinButton.h"
#include "platform/core/Profile.h"
#include "platform/core/TextCodec.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QPainter>

#include <algorithm>
#include <cctype>

namespace {
constexpr krel::ColorRef kWhite = 0x00FFFFFF;
}

CFaceWnd::CFaceWnd(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
}

CFaceWnd::~CFaceWnd() = default;

int CFaceWnd::LeadingNumber(const std::string& name) {
    int n = 0;
    for (char c : name) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            break;
        }
        n = n * 10 + (c - '0');
        // Before each step n is at most 1000000, so n * 10 plus a digit fits an int.
        if (n > 1000000) {
            return 1000000; // far beyond any face; keeps the sum bounded
        }
    }
    return n;
}

bool CFaceWnd::Create() {
    if (m_bCreated) {
        return false;
    }
    m_bCreated = true;
    LoadFaces();
    return true;
}

int CFaceWnd::LoadFaces() {
    m_imageList.clear();
    m_nFaces = 0;
    QDir folder(QString::fromStdString(m_strFacePath));
    // The sort below goes by name, not by number: "10.bmp" comes before "2.bmp" and takes the
    // earlier cell.
    QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    // The folder's own order, names compared ignoring case.
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });
    const std::string ini = m_strFacePath + "face.ini";
    for (const QFileInfo& file : files) {
        if (m_nFaces >= kMaxFaces) {
            break;
        }
        if (!file.fileName().endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive) ||
            !file.permission(QFileDevice::WriteOwner)) {
            continue; // not a picture, or read-only
        }
        QImage picture(file.absoluteFilePath(), "BMP");
        const int n = LeadingNumber(file.fileName().toStdString());
        // A name without a leading number gives 0 and is dropped here. The range matches the one
        // OnFaceCommand accepts. "7.bmp" and "007.bmp" would each get a cell, both with number 7.
        if (picture.isNull() || n <= 0 || n > kMaxFaces) {
            continue;
        }
        // The cell is 20 by 20 in every case: copy cuts off what is larger and pads what is
        // smaller with transparent pixels.
        QImage cell =
            picture.convertToFormat(QImage::Format_ARGB32).copy(0, 0, kPictureSize, kPictureSize);
        // Pure white is the background colour: its pixels are 0 in the mask and become fully
        // transparent below.
        const QImage mask = cell.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskOutColor);
        for (int y = 0; y < cell.height(); ++y) {
            for (int x = 0; x < cell.width(); ++x) {
                if (mask.pixelIndex(x, y) == 0) {
                    cell.setPixel(x, y, qRgba(0, 0, 0, 0));
                }
            }
        }
        m_imageList.push_back(cell);
        const int k = m_nFaces++;
        auto* button = new CSkinButton(this);
        button->setObjectName(QString::number(n));
        // Cell 23 lies in column 3 of row 2, at x = 72 and y = 48.
        button->setGeometry((k % kColumns) * kCellSize, (k / kColumns) * kCellSize, kCellSize,
                            kCellSize);
        button->SetIconHandles(cell, cell);
        const std::string tip =
            krel::ReadProfileString("Remark", std::to_string(n), "", ini, kTooltipMax + 1);
        button->SetTooltipText(tip.c_str());
        for (int index : {CSkinButton::kColorHotBack, CSkinButton::kColorIdleBack,
                          CSkinButton::kColorFocusBack}) {
            button->SetColor(index, kWhite, false);
        }
        QObject::connect(button, &QPushButton::clicked, this, [this, n] { OnFaceCommand(n); });
        m_buttons[static_cast<std::size_t>(k)] = button;
        m_numbers[static_cast<std::size_t>(k)] = n;
        button->show();
    }
    // Rounds up, so 23 faces get 3 rows.
    const int rows = (m_nFaces + kColumns - 1) / kColumns;
    setFixedSize(kColumns * kCellSize, rows * kCellSize);
    return m_nFaces;
}

int CFaceWnd::GetFaceNumber(int k) const {
    return k >= 0 && k < m_nFaces ? m_numbers[static_cast<std::size_t>(k)] : 0;
}

CSkinButton* CFaceWnd::GetFaceButton(int k) const {
    return k >= 0 && k < m_nFaces ? m_buttons[static_cast<std::size_t>(k)] : nullptr;
}

void CFaceWnd::ShowAbove(const QRect& anchor) {
    // QRect::right() is the last column inside, hence the + 1: with right() at 299 and a width of
    // 240 the window starts at x = 60.
    move(anchor.right() + 1 - width(), anchor.top() - height());
    show();
    raise();
    // Without the focus there would be no focusOutEvent to close the window.
    setFocus();
}

void CFaceWnd::OnFaceCommand(int n) {
    if (n < 1 || n > kMaxFaces) {
        return;
    }
    hide();
    krel::SendMessageTo(m_owner, WM_FACE_SELECTED, static_cast<krel::WParam>(n), 0);
}

void CFaceWnd::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The painter must end before QFrame opens its own on the same widget. The frame is drawn
    // last, over the white.
    painter.end();
    QFrame::paintEvent(event);
}

void CFaceWnd::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    // The focus may have gone to one of the window's own buttons, so the window stays while the
    // mouse is over it.
    if (!geometry().contains(QCursor::pos())) {
        hide();
    }
}
