// The control models in the print control's build: no format-copy marks, no designer outline,
// no design-time reactions, and every text change lays the text out.
#include <gtest/gtest.h>

#include "platform/tests/GuiTestEnvironment.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/KTEdit.h"
#include "model/KTImage.h"
#include "model/KTLabel.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/KTReport.h"
#include "platform/Canvas.h"
#include "platform/ErrorChannel.h"

#ifndef QV_PRINT_BUILD
#error "this test belongs to the print build"
#endif

TEST(ControlPrintBuild, NoFormatCopyMarksAndNoDesignReactions) {
    TKTReport report;
    TKTLabel label(nullptr, &report);
    EXPECT_TRUE(label.State.Contains(osPrinting));
    for (const char* key : {"Left", "Top", "Width", "Height", "Text", "Caption"})
        EXPECT_FALSE(label.Properties->Find(key)->HasFlag(pfNoFormatCopy)) << key;
    EXPECT_EQ(label.Properties->Find("Text")->Flags, pfMultiEdit);

    TKTEdit edit(nullptr, &report);
    edit.SetField("[Amount]");
    EXPECT_EQ(edit.GetText(), ""); // the binding placeholder is the designer's

    TKTLine line(nullptr, &report);
    line.State.Include(osCreating);
    line.SetBoundsRect(TRect(0, 10, 20, 0)); // no normalising, no choice of diagonal
    EXPECT_EQ(line.GetBias(), 0);
    EXPECT_EQ(line.GetBoundsRect(), TRect(0, 10, 20, 0));

    ErrorChannel::clear();
    TKTImage image(nullptr, &report);
    image.SetFromFile("/no/such/picture.bmp"); // loaded only with the report text
    EXPECT_EQ(image.GetFromFile(), "/no/such/picture.bmp");
    EXPECT_TRUE(ErrorChannel::records().empty());
}

TEST(ControlPrintBuild, TextChangesWrapAtOnce) {
    TKTReport report;
    TKTEdit edit(nullptr, &report);
    edit.SetWidth(11);
    edit.SetWordWrap(true);
    edit.SetText("中文报表设计打印");
    EXPECT_EQ(edit.GetLines(), (TStrings{"中文报", "表设计", "打印"}));
}

TEST(ControlPrintBuild, FramelessControlsDrawNoOutline) {
    TKTReport report;
    TKTRectangle rect(nullptr, &report);
    rect.SetFrameStyle(psClear);
    TKTLabel label(nullptr, &report);
    label.SetFrameStyle(psClear);
    label.SetText("");
    label.SetTop(30);
    QImage im(120, 160, QImage::Format_RGB32);
    im.fill(Qt::white);
    {
        QPainter painter(&im);
        Canvas canvas(&painter);
        rect.Paint(&canvas);
        label.Paint(&canvas);
    }
    EXPECT_EQ(im.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(im.pixel(100, 100) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(im.pixel(0, 120) & 0xFFFFFF, 0xFFFFFFu);
}

// The extent of a control's lines, each measured again (wrapped lines keep the width they were
// measured with as they were laid out).
TPoint MeasuredExtent(TKTEdit& e) {
    Canvas& canvas = Canvas::Measuring();
    CanvasFontScope font(&canvas, e.GetFont());
    int64_t w = 2 * int64_t(e.GetFrameWidth()), h = w;
    const TStrings lines = e.GetLines();
    if (!lines.empty()) {
        const auto n = int64_t(lines.size());
        h = n * canvas.TextHeight("ABC") + 2 * (n + 1);
        for (const std::string& line : lines)
            w = std::max<int64_t>(w, canvas.TextWidth(line) + 4);
    }
    return TPoint(int((w + 3) / 4), int((h + 3) / 4));
}

// A text laid out again with nothing changed keeps its lines and extent without measuring them
// again; after any change of what they are laid out from (text, width, font, wrapping, frame)
// they are what a fresh control given the same properties and text lays out.
TEST(ControlPrintBuild, KeptLayoutAnswersAsAFreshOne) {
    TKTReport report;
    struct State {
        std::string text;
        int width = 20;
        std::string font = TKTCustomText::DefaultFont;
        bool wrap = false, autoSize = false;
        int frame = 1;
    } state;
    TKTEdit kept(nullptr, &report);
    kept.SetFrameWidth(state.frame);
    auto apply = [](TKTEdit& e, const State& s) {
        e.SetWidth(s.width);
        e.SetFont(s.font);
        e.SetWordWrap(s.wrap);
        e.SetAutoSize(s.autoSize);
        e.SetFrameWidth(s.frame);
    };
    const std::string longText = "中文报表设计打印\r\nabc def ghi jkl mno";
    struct Step {
        const char* what;
        std::function<void(State&)> change;
        bool measures; // whether the kept control lays its text out again
    };
    const std::vector<Step> steps = {
        {"a text", [&](State& s) { s.text = longText; }, true},
        {"the same text", [](State&) {}, false},
        {"wrapping", [](State& s) { s.wrap = true; }, true},
        {"the same text wrapped", [](State&) {}, false},
        {"a narrower box", [](State& s) { s.width = 11; }, true},
        {"a larger font", [](State& s) { s.font = "宋体;0;-24;0;"; }, true},
        {"a wider frame", [](State& s) { s.frame = 3; }, true},
        {"another text", [](State& s) { s.text = "x\r\ny"; }, true},
        {"the first text again", [&](State& s) { s.text = longText; }, true},
        {"a long line wrapped",
         [](State& s) {
             s.text = std::string(5000, 'i') + "W中\xE4 " + std::string(3000, 'm');
             s.wrap = true;
         },
         true},
        {"auto size instead of wrapping", [](State& s) { s.wrap = false, s.autoSize = true; }, false},
        {"no wrapping", [](State& s) { s.autoSize = false; }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(state);
        const int64_t before = kept.LayoutCount();
        apply(kept, state);
        kept.SetLayoutText(state.text);
        const TPoint extent = kept.GetTextExtent();
        EXPECT_EQ(kept.LayoutCount() - before, step.measures ? 1 : 0);
        TKTEdit fresh(nullptr, &report);
        apply(fresh, state);
        fresh.SetLayoutText(state.text);
        EXPECT_EQ(kept.GetLines(), fresh.GetLines());
        EXPECT_EQ(extent, fresh.GetTextExtent());
        EXPECT_EQ(extent, MeasuredExtent(fresh));
        EXPECT_EQ(kept.GetTextExtent(), extent);
    }
}

// A long text shared by its keeper is laid out where it is: the same lines, extent and text as
// the same text given to lay out, from one text to the next in any order, and after the keeper
// lets it go.
TEST(ControlPrintBuild, ASharedTextIsLaidOutAsTheSameTextGiven) {
    TKTReport report;
    TKTEdit shared(nullptr, &report);
    const std::string a = std::string(70000, 'i') + "\r\n中文报表\n" + std::string(3000, 'W');
    const std::string b = "x\r\ny";
    const std::string c = std::string(90000, 'm');
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap);
        shared.SetWordWrap(wrap);
        // Each step: the text, and whether it comes shared.
        for (const auto& [text, share] : std::vector<std::pair<std::string, bool>>{
                 {a, true}, {a, true}, {a, false}, {b, false}, {c, true}, {a, true}, {c, false}, {b, true}}) {
            auto keeper = std::make_shared<const std::string>(text);
            if (share)
                shared.SetSharedLayoutText(keeper);
            else
                shared.SetLayoutText(text);
            keeper.reset();
            TKTEdit fresh(nullptr, &report);
            fresh.SetWordWrap(wrap);
            fresh.SetLayoutText(text);
            ASSERT_EQ(shared.GetLines(), fresh.GetLines()) << text.size() << " " << share;
            EXPECT_EQ(shared.GetTextExtent(), fresh.GetTextExtent());
            EXPECT_EQ(shared.GetText(), text);
        }
    }
}
