// The control models in the print control's build: no format-copy marks, no designer outline,
// no design-time reactions, and every text change lays the text out.
#include <gtest/gtest.h>

#include "platform/tests/GuiTestEnvironment.h"

#include <QImage>
#include <QPainter>

#include "model/KTEdit.h"
#include "model/KTImage.h"
#include "model/KTLabel.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/KTReport.h"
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
