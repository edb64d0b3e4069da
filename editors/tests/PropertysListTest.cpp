/*
 * Tests TQVPropertysList as a two-column grid driven through its viewport. A press within one
 * pixel of column 0's right edge starts a width drag. A drag clamps column 0 and gives column 1
 * the rest. Resizing and scrolling report to OnResize. Each test builds its own Grid fixture,
 * whose counter records how often OnResize ran.
 */
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "editors/QVPropertysList.h"
#include "editors/tests/WidgetTestEnvironment.h"

namespace {

// Forty rows overflow the 200-pixel viewport, so the scrolling test gets a vertical scroll bar
// with room to step.
struct Grid {
    TQVPropertysList grid;
    int resizes = 0;

    Grid() {
        grid.setRowCount(40);
        grid.setColumnWidth(0, 80);
        grid.resize(200, 200);
        grid.show();
        // Installed after show(), so anything reported while the fixture is set up is not counted.
        grid.OnResize = [this](TQVPropertysList* sender) {
            EXPECT_EQ(sender, &grid);
            ++resizes;
        };
    }
    QWidget* Viewport() { return grid.viewport(); }
};

TEST(PropertyGrid, APressOnTheBorderStartsADrag) {
    struct Case {
        int dx;
        bool drags;
    };
    // The border sits at x = 80, column 0's width: offsets of one pixel either way still hit it,
    // two do not.
    const Case cases[] = {{-1, true}, {0, true}, {1, true}, {-2, false}, {2, false}};
    for (const auto& c : cases) {
        Grid g;
        // Row 5 is made current so that a press which does not drag shows up as a move to row 0,
        // the row under y = 3.
        g.grid.setCurrentCell(5, 1);
        QTest::mousePress(g.Viewport(), Qt::LeftButton, {}, QPoint(80 + c.dx, 3));
        EXPECT_EQ(g.grid.Dragging(), c.drags) << c.dx;
        EXPECT_EQ(g.grid.currentRow(), c.drags ? 5 : 0) << c.dx; // a press away from it selects a cell
        QTest::mouseRelease(g.Viewport(), Qt::LeftButton, {}, QPoint(80 + c.dx, 3));
        EXPECT_FALSE(g.grid.Dragging());
    }
    // With width changes turned off, even a press right on the border does not drag.
    Grid fixed;
    fixed.grid.SetCanChangeColWidth(false);
    QTest::mousePress(fixed.Viewport(), Qt::LeftButton, {}, QPoint(80, 3));
    EXPECT_FALSE(fixed.grid.Dragging());
}

TEST(PropertyGrid, DragsAreClampedAndTellTheOwner) {
    Grid g;
    const int width = g.Viewport()->width();
    struct Case {
        int x;
        int col0;
    };
    // Column 0 stays between 25 and the viewport width less 25: x = 10 gives 25, and x = width +
    // 50 gives width - 25.
    const Case cases[] = {{120, 120}, {10, 25}, {width + 50, width - 25}};
    for (const auto& c : cases) {
        QTest::mousePress(g.Viewport(), Qt::LeftButton, {}, QPoint(g.grid.columnWidth(0), 3));
        const int before = g.resizes;
        // Built by hand so that the move carries the held left button.
        QMouseEvent move(QEvent::MouseMove, QPointF(c.x, 3), g.Viewport()->mapToGlobal(QPointF(c.x, 3)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(g.Viewport(), &move);
        EXPECT_EQ(g.grid.columnWidth(0), c.col0) << c.x;
        EXPECT_EQ(g.grid.columnWidth(1), width - c.col0) << c.x;
        EXPECT_EQ(g.resizes, before + 1);
        QTest::mouseRelease(g.Viewport(), Qt::LeftButton, {}, QPoint(c.x, 3));
    }
}

TEST(PropertyGrid, ResizeKeepsTheNameColumnAndScrollingTellsTheOwner) {
    Grid g;
    g.grid.setColumnWidth(0, 70);
    g.grid.resize(300, 200);
    QApplication::processEvents();
    EXPECT_EQ(g.grid.columnWidth(0), 70);
    EXPECT_EQ(g.grid.columnWidth(1), g.Viewport()->width() - 70);
    EXPECT_GT(g.resizes, 0);

    const int before = g.resizes;
    QScrollBar* bar = g.grid.verticalScrollBar();
    // The bar needs room for two steps, or the second step could not move it.
    ASSERT_GT(bar->maximum(), 2);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(g.resizes, before + 2);
}

// The owner hands keys to the grid in both directions: a key down moves the current row, the key's
// release does what the grid does with one (nothing).
TEST(PropertyGrid, KeysHandedOnActAsTheGridsOwn) {
    Grid g;
    g.grid.setCurrentCell(5, 1);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    g.grid.KeyDown(&down);
    EXPECT_EQ(g.grid.currentRow(), 6);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    g.grid.KeyUp(&up);
    EXPECT_EQ(g.grid.currentRow(), 6);
}

} // namespace
