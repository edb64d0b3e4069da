#include <gtest/gtest.h>

#include "designer/forms/QVToolForm.h"

namespace {

// The first place of a tool window: wholly on the screen and clear of what it must not cover;
// beside the design where the screen has room, else inside the work area from its right edge.
TEST(ToolForm, FirstPlaceOnTheScreenClearOfTheOtherWindows) {
    const QRect screen(0, 0, 1600, 1000);
    const QRect work(250, 80, 1350, 900); // the MDI area, right of the report list
    const QSize frame(180, 480);
    const struct {
        QRect area;
        std::vector<QRect> avoid;
        QPoint expected;
    } cases[] = {
        {QRect(250, 80, 800, 600), {}, QPoint(1054, 80)},                           // beside
        {QRect(250, 80, 1350, 900), {}, QPoint(1420, 80)},                          // no room
        {QRect(250, 80, 800, 600), {QRect(1054, 80, 180, 300)}, QPoint(1054, 384)}, // below one
        // No room below it: the next column beside it.
        {QRect(250, 80, 800, 600), {QRect(1054, 80, 180, 700)}, QPoint(1238, 80)},
        // Nor there: inside the work area, left of it.
        {QRect(250, 80, 800, 600), {QRect(1054, 80, 546, 700)}, QPoint(870, 80)},
        {QRect(-500, 80, 800, 600), {}, QPoint(304, 80)},
        // A design low on the screen: raised to fit.
        {QRect(250, 700, 800, 200), {}, QPoint(1054, 520)},
        // Beside taken and the right edge too: further left.
        {QRect(250, 80, 1350, 900), {QRect(1420, 80, 180, 480)}, QPoint(1236, 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area.x());
        EXPECT_EQ(TQVToolForm::PlaceBeside(frame, c.area, work, screen, c.avoid), c.expected);
    }
}

// The places the windows of a session get, one after the other, on two screen sizes: each on
// the screen, none over another or over the menu bar.
TEST(ToolForm, EveryWindowOfASessionFindsAFreePlace) {
    const QSize frames[] = {QSize(242, 500), QSize(170, 330), QSize(350, 390)};
    const struct {
        QRect screen, menu, work, area;
    } cases[] = {
        {QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 22), QRect(200, 60, 824, 708), QRect(200, 60, 820, 600)},
        {QRect(0, 0, 1920, 1080), QRect(301, 187, 1000, 22), QRect(551, 240, 750, 627),
         QRect(551, 240, 700, 560)},
        {QRect(0, 0, 1600, 1000), QRect(301, 187, 1000, 22), QRect(551, 240, 750, 627),
         QRect(551, 240, 700, 560)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen.width());
        std::vector<QRect> avoid{c.menu};
        for (const QSize& frame : frames) {
            const QRect placed(TQVToolForm::PlaceBeside(frame, c.area, c.work, c.screen, avoid), frame);
            EXPECT_TRUE(c.screen.contains(placed));
            for (const QRect& other : avoid)
                EXPECT_FALSE(placed.intersects(other));
            avoid.push_back(placed);
        }
    }
}

} // namespace
