/*
 * Builds the two-column property grid and drags the border between its columns itself. A left
 * press within a pixel of column 0's right edge starts a drag, each move then sets both column
 * widths so they fill the viewport, and the release ends it; none of these three events reaches
 * the table while dragging. Resizes, drag steps and vertical scrolls all go through FireResize, so
 * the owner hears of every change to the visible cells' geometry.
 */
#include "editors/QVPropertysList.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>

TQVPropertysList::TQVPropertysList(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(2);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(0);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    QPalette pal = palette();
    // The cells' Base colour takes the Button colour, so the grid paints with the button
    // background.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    setPalette(pal);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FireResize(); });
}

void TQVPropertysList::FireResize() {
    if (OnResize)
        OnResize(this);
}

void TQVPropertysList::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    // Column 1 gets what column 0 leaves of the viewport, held at 0 when column 0 is already
    // wider.
    setColumnWidth(1, std::max(0, viewport()->width() - columnWidth(0)));
    FireResize();
}

bool TQVPropertysList::NearBorder(int x) const {
    // With column 0 at 100 pixels, x from 99 to 101 counts as the border.
    return std::abs(x - columnWidth(0)) <= 1;
}

void TQVPropertysList::mousePressEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if (FCanChangeColWidth && event->button() == Qt::LeftButton && NearBorder(x)) {
        FDragging = true;
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void TQVPropertysList::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    if (!FDragging) {
        QTableWidget::mouseMoveEvent(event);
        viewport()->setCursor(NearBorder(x) ? Qt::SplitHCursor : Qt::ArrowCursor);
        return;
    }
    const int width = viewport()->width();
    // Example: with a 300-pixel viewport, column 0 stays between 25 and 275, so x = 10 gives 25
    // and x = 290 gives 275.
    const int col0 = std::max(MinColWidth, std::min(x, width - MinColWidth));
    setColumnWidth(0, col0);
    setColumnWidth(1, width - col0);
    FireResize();
}

void TQVPropertysList::mouseReleaseEvent(QMouseEvent* event) {
    // The release that ends a drag is swallowed, since the table never saw the press that began
    // it.
    if (FDragging) {
        FDragging = false;
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
}
