// Pages painted through the canvas, and the database picture read from its field's bytes.
#include "print/tests/engine/PrintFixture.h"

#include <QBuffer>
#include <QImage>

#include "print/KTPrintControl.h"
#include "print/QVControl.h"
#include "print/QVPaper.h"

using namespace qvtest;

namespace {

const std::string kSmall = Paper(100, 100, 10);

uint32_t Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

std::vector<uint8_t> BmpBytes() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TKTPrintDBImage* FirstPicture(TQVReport& report) {
    TQVPaper* paper = report.PaperList[0];
    for (int i = 0; i < paper->PrintControls.Count(); ++i)
        if (auto* p = dynamic_cast<TKTPrintDBImage*>(paper->PrintControls[i]))
            return p;
    return nullptr;
}

} // namespace

TEST(PrintRender, PagesPaintAtAnyZoomWithThePreviewSheetOnlyInPreview) {
    // A red band background behind a field at 10,10 mm (page coordinates).
    Engine e(
        Report(Band("TQVDetail", Height(20) + "<BackColor='255'/>", Edit("E", 0, 0, 30, 5, "[s]")), kSmall),
        Numbers(1));
    ASSERT_TRUE(e.report.Format());
    const QImage printed = QVRenderPage(e.report, 0, 1.0, false);
    EXPECT_EQ(printed.size(), QSize(400, 400));
    EXPECT_EQ(Rgb(printed, 4 * 50, 4 * 25), 0xFF0000u) << "the band's red part";
    EXPECT_EQ(Rgb(printed, 4 * 50, 4 * 35), 0xFFFFFFu) << "below the band";
    EXPECT_EQ(Rgb(printed, 399, 399), 0xFFFFFFu) << "no shadow on paper";

    const QImage zoomed = QVRenderPage(e.report, 0, 2.0, true);
    EXPECT_EQ(zoomed.size(), QSize(810, 810));
    EXPECT_EQ(Rgb(zoomed, 8 * 50, 8 * 25), 0xFF0000u);
    EXPECT_EQ(Rgb(zoomed, 2 * 402, 2 * 200), 0x000000u) << "the preview's shadow";
    EXPECT_FALSE(e.report.Model->State.Contains(rsPainting));

    // The field's text is drawn: some dark pixels inside the field.
    int dark = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 40; x < 160; ++x)
            dark += qGray(printed.pixel(x, y)) < 100;
    EXPECT_GT(dark, 5);
    EXPECT_TRUE(QVRenderPage(e.report, 1).isNull());
}

TEST(PrintRender, DatabasePictureIsFoundBehindAHeaderOfEvenLength) {
    const std::vector<uint8_t> bmp = BmpBytes();
    auto prefixed = [&bmp](size_t header, size_t tail) {
        std::vector<uint8_t> bytes(header, 0x11);
        bytes.insert(bytes.end(), bmp.begin(), bmp.end());
        bytes.insert(bytes.end(), tail, 0x22);
        return Variant::fromBytes(bytes);
    };
    struct Case {
        const char* what;
        Variant value;
        bool picture;
        bool error;
        bool recorded;
    };
    const Case cases[] = {
        {"78-byte header", prefixed(78, 0), true, false, false},
        {"odd offset, even length", prefixed(77, 1), false, true, false},
        {"odd offset, odd length", prefixed(77, 0), false, false, true},
        {"no bytes", Variant::null(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e(
            Report(Band("TQVDetail", Height(20),
                        Control("TKTDBImage",
                                "<Name='P'/><Width='20'/><Height='20'/><Stretch='true'/><Field='[pic]'/>")),
                   kSmall),
            Table{{"pic"}, {ftBlob}, {{c.value}}});
        ASSERT_TRUE(e.report.Format());
        TKTPrintDBImage* pc = FirstPicture(e.report);
        ASSERT_NE(pc, nullptr);
        EXPECT_TRUE(pc->State.Contains(psDeferred));
        const QImage image = QVRenderPage(e.report, 0);
        EXPECT_EQ(!pc->Picture.Empty(), c.picture);
        EXPECT_EQ(pc->State.Contains(psError), c.error);
        EXPECT_EQ(Errors().empty(), !c.recorded) << Errors();
        // The error look is a red cross through the middle of the picture's box.
        const uint32_t middle = Rgb(image, 4 * 20, 4 * 20);
        EXPECT_EQ(middle == 0xFF0000u, c.error);
        if (c.picture)
            EXPECT_EQ(middle, 0x0000FFu);
    }
}
