#include <gtest/gtest.h>

#include "designer/forms/QVToolForm.h"

namespace {

// The first place of a tool window: beside the design where the screen has room, else at the
// right edge of the work area; below the tool windows already there; always on the screen.
TEST(ToolForm, FirstPlaceBesideTheDesignOrInsideTheWorkArea) {
    const QRect screen(0, 0, 1600, 1000);
    const QRect work(250, 80, 1350, 900); // the MDI area, right of the report list
    const QSize frame(180, 480);
    const struct {
        QRect area;
        std::vector<QRect> taken;
        QPoint expected;
    } cases[] = {
        {QRect(250, 80, 800, 600), {}, QPoint(1054, 80)},                           // beside
        {QRect(250, 80, 1350, 900), {}, QPoint(1420, 80)},                          // no room
        {QRect(250, 80, 800, 600), {QRect(1054, 80, 180, 300)}, QPoint(1054, 384)}, // below one
        {QRect(250, 80, 800, 600), {QRect(1054, 80, 180, 700)}, QPoint(1054, 520)}, // kept on screen
        {QRect(-500, 80, 800, 600), {}, QPoint(304, 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area.x());
        EXPECT_EQ(TQVToolForm::PlaceBeside(frame, c.area, work, screen, c.taken), c.expected);
    }
}

} // namespace
