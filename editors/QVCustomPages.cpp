/*
 * Implements a frameless, always-on-top pop-up grid of square cells with a strip below them that
 * shows the choice. Show resets the size to the minimum grid and grabs the mouse. Mouse moves and
 * presses go through TrackMouse, which turns a point into row and column counts, and SetCurrentRow
 * and SetCurrentCol grow the window to fit. Every size change passes through RuleSize, so the
 * window never gets smaller than the minimum grid or the current choice. A press outside the
 * cells, or the release after a press inside, calls Hide, which releases the mouse and reports a
 * choice made by a press.
 */
#include "editors/QVCustomPages.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

TQVCustomPages::TQVCustomPages(QWidget* owner)
    // Its own top-most window: placed in screen coordinates, above everything, no frame.
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating); // the pop-up does not take the keyboard focus
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // Starts hidden. Show opens it so the size is reset and the mouse is grabbed.
    QWidget::hide();
    SetSize(FMinCol * CellSize + 8, FMinRow * CellSize + 8);
}

void TQVCustomPages::SetPicture(const QPixmap& picture) {
    FPicture = picture;
    update();
}

// The width is the larger of the current and minimum column counts times CellSize plus 8, and the
// height also adds the strip. With the default 3 by 2 minimum and nothing chosen, a 0 by 0 request
// gives 98 by 93.
QSize TQVCustomPages::RuleSize(QSize s) const {
    return {std::max(s.width(), std::max(FCurrentCol, FMinCol) * CellSize + 8),
            std::max(s.height(), std::max(FCurrentRow, FMinRow) * CellSize + StripHeight + 8)};
}

void TQVCustomPages::SetSize(int width, int height) {
    resize(RuleSize({width, height}));
}

// A resize from outside is pushed back up to the rule's minimum. The second resize already meets
// the rule, so it stops there.
void TQVCustomPages::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize wanted = RuleSize(size());
    if (wanted != size())
        resize(wanted);
}

void TQVCustomPages::SetCurrentRow(int value) {
    // Capped at the maximum only. A count below one makes StripText show its first text.
    FCurrentRow = std::min(value, FMaxRow);
    SetSize(width(), std::max(height(), std::max(FCurrentRow, FMinRow) * CellSize + 29));
}

void TQVCustomPages::SetCurrentCol(int value) {
    FCurrentCol = std::min(value, FMaxCol);
    SetSize(std::max(width(), std::max(FCurrentCol, FMinCol) * CellSize + 8), height());
}

void TQVCustomPages::Show() {
    if (isVisible())
        return;
    // Reset to the minimum grid each time it opens, though RuleSize still keeps room for the last
    // choice.
    SetSize(FMinCol * CellSize + 8, FMinRow * CellSize + 8);
    FChosen = false;
    QWidget::show();
    grabMouse();
}

void TQVCustomPages::Hide() {
    if (!isVisible())
        return;
    releaseMouse();
    QWidget::hide();
    // Reports only a choice made by a press in the cells, with both counts at least one.
    if (FChosen && FCurrentRow > 0 && FCurrentCol > 0 && OnDisplayPage)
        OnDisplayPage(FCurrentRow, FCurrentCol);
}

QString TQVCustomPages::StripText() const {
    if (FCurrentRow < 1 || FCurrentCol < 1)
        return QStringLiteral("取消");
    return QStringLiteral("%1 X %2 页").arg(FCurrentRow).arg(FCurrentCol);
}

void TQVCustomPages::TrackMouse(QPoint p) {
    if (!FChosen) {
        // Before a press, points outside the cell area (inset 5 pixels, strip excluded) become
        // -1,-1, which gives 0 rows and 0 columns. After a press the point is used as is, so
        // dragging past the edge grows the counts up to the maximum.
        const QRect live(5, 5, width() - 10, height() - 10 - StripHeight);
        if (!live.contains(p))
            p = {-1, -1};
    }
    // Cells start 4 pixels in. With CellSize 30, y = 4 and y = 33 give row 1 and y = 34 gives row
    // 2. Truncation toward zero makes -1 give 0.
    const int row = static_cast<int>(std::trunc((p.y() - 4) / double(CellSize) + 1));
    const int col = static_cast<int>(std::trunc((p.x() - 4) / double(CellSize) + 1));
    // Only a change in the counts resizes and repaints the pop-up.
    if (row != FCurrentRow || col != FCurrentCol) {
        SetCurrentRow(row);
        SetCurrentCol(col);
        update();
    }
}

void TQVCustomPages::mouseMoveEvent(QMouseEvent* event) {
    TrackMouse(event->position().toPoint());
}

void TQVCustomPages::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // A press anywhere above the strip, border included, starts a choice. A press on the strip, or
    // outside the window while the mouse is grabbed, closes the pop-up without one.
    if (QRect(0, 0, width(), height() - StripHeight).contains(p)) {
        FChosen = true;
        TrackMouse(p);
    } else {
        Hide();
    }
}

void TQVCustomPages::mouseReleaseEvent(QMouseEvent*) {
    if (FChosen)
        Hide();
}

void TQVCustomPages::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.button());
    qDrawShadePanel(&p, rect(), pal, false, 1); // raised edge
    for (int i = 0; i < VisibleRows(); ++i)
        for (int j = 0; j < VisibleCols(); ++j) {
            const QRect cell(j * CellSize + 4, i * CellSize + 4, CellSize, CellSize);
            // Cells within the current counts are shaded grey to show the choice.
            const bool picked = i < FCurrentRow && j < FCurrentCol;
            p.fillRect(cell, picked ? QColor(0x80, 0x80, 0x80) : QColor(Qt::white));
            qDrawShadePanel(&p, cell, pal, true, 1); // sunken frame
            if (!FPicture.isNull())
                p.drawPixmap(cell.center() - QPoint(FPicture.width() / 2, FPicture.height() / 2), FPicture);
        }
    // The strip sits 29 pixels above the bottom edge, 4 pixels in from each side.
    const QRect strip(4, height() - 29, width() - 8, StripHeight);
    p.fillRect(strip, pal.button());
    qDrawShadePanel(&p, strip, pal, true, 1);
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(strip, Qt::AlignCenter, StripText());
}
