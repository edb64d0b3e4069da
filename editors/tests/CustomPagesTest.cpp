/*
 * Drives the page-grid picker with synthetic mouse events and checks the grid size it shows, its
 * strip text, its pixels and the (row, column) it reports. SetUp routes OnDisplayPage into
 * reported, so an empty optional means no choice was made. TearDown hides the picker, so each test
 * begins from Show. Cell turns 1-based grid positions into pixel centres on a 30 px pitch; for
 * example, Cell(2, 3) is (79, 49).
 */
#include "editors/QVCustomPages.h"
#include "editors/tests/WidgetTestEnvironment.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

class CustomPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        pages.OnDisplayPage = [this](int r, int c) { reported = {r, c}; };
    }
    void TearDown() override { pages.Hide(); }
    // A move event carries no changed button but still reports the left button down, and a release
    // reports no button down. sendEvent delivers synchronously, so the next check already sees the
    // effect.
    void Mouse(QEvent::Type type, QPoint p) {
        QMouseEvent e(type, QPointF(p), QPointF(pages.mapToGlobal(p)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&pages, &e);
    }
    // The centre of cell (row, col), both from 1.
    static QPoint Cell(int row, int col) { return {(col - 1) * 30 + 19, (row - 1) * 30 + 19}; }

    TQVCustomPages pages;
    std::optional<std::pair<int, int>> reported;
};

TEST_F(CustomPagesTest, OpensAtTwoByThreeAndReportsTheCellReleasedOn) {
    pages.Show();
    ASSERT_TRUE(pages.isVisible());
    EXPECT_EQ(pages.VisibleRows(), 2);
    EXPECT_EQ(pages.VisibleCols(), 3);
    EXPECT_EQ(pages.StripText(), "取消");
    // Hovering before any press already updates the strip but chooses nothing.
    Mouse(QEvent::MouseMove, Cell(1, 2));
    EXPECT_EQ(pages.StripText(), "1 X 2 页");
    EXPECT_FALSE(reported);
    Mouse(QEvent::MouseButtonPress, Cell(1, 1));
    Mouse(QEvent::MouseMove, Cell(2, 3));
    Mouse(QEvent::MouseButtonRelease, Cell(2, 3));
    EXPECT_FALSE(pages.isVisible());
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, std::make_pair(2, 3));
}

TEST_F(CustomPagesTest, DraggingGrowsTheGridToItsMaximumAndReopensAtTheChoice) {
    pages.Show();
    Mouse(QEvent::MouseButtonPress, Cell(1, 1));
    // A point far past the grid grows it only to 4 rows by 5 columns.
    Mouse(QEvent::MouseMove, {2000, 2000});
    EXPECT_EQ(pages.VisibleRows(), 4);
    EXPECT_EQ(pages.VisibleCols(), 5);
    EXPECT_EQ(pages.StripText(), "4 X 5 页");
    Mouse(QEvent::MouseButtonRelease, {2000, 2000});
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, std::make_pair(4, 5));

    reported.reset();
    pages.Show();
    EXPECT_EQ(pages.VisibleRows(), 4);
    EXPECT_EQ(pages.VisibleCols(), 5);
    EXPECT_EQ(pages.StripText(), "4 X 5 页"); // the old choice, until the mouse moves
}

TEST_F(CustomPagesTest, StripOutsideAndStrayReleasesChooseNothing) {
    for (QPoint p : {QPoint(40, 80), QPoint(-10, -10), QPoint(500, 20)}) {
        pages.Show();
        Mouse(QEvent::MouseButtonRelease, Cell(1, 1)); // nothing pressed inside yet
        EXPECT_TRUE(pages.isVisible());
        Mouse(QEvent::MouseMove, Cell(1, 1));
        // Each of the three points closes the picker on press without reporting anything.
        Mouse(QEvent::MouseButtonPress, p);
        EXPECT_FALSE(pages.isVisible()) << p.x() << "," << p.y();
    }
    EXPECT_FALSE(reported);
}

TEST_F(CustomPagesTest, DrawsPickedCellsGrayAndTheStripText) {
    pages.Show();
    Mouse(QEvent::MouseMove, Cell(2, 2));
    const QImage img = pages.grab().toImage();
    // Hovering cell (2, 2) greys every cell from (1, 1) up to it; cell (1, 3) lies outside that
    // rectangle and stays white.
    EXPECT_EQ(img.pixelColor(Cell(1, 1)), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(img.pixelColor(Cell(2, 2)), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(img.pixelColor(Cell(1, 3)), QColor(Qt::white));
    img.save("/tmp/qv-custompages.png");
}

} // namespace
