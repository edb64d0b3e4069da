// Pages painted through the canvas, and the database picture read from its field's bytes.
#include "print/tests/engine/PrintFixture.h"

#include <QBuffer>
#include <QImage>

#include "print/KTPrintControl.h"
#include "print/QVControl.h"
#include "print/QVPaper.h"

using namespace qvtest;

namespace {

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
        if (auto* p = QVPrintAs<TKTPrintDBImage>(paper->PrintControls[i]))
            return p;
    return nullptr;
}

// The hex text of an RLE8 bitmap of w x h pixels whose data ends at once: every pixel takes the
// first colour, 0x336699, of a table of two.
std::string BlankRle8Hex(int w, int h) {
    std::vector<uint8_t> b = {'B', 'M'};
    auto put = [&b](uint32_t v, int size) {
        for (int i = 0; i < size; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint32_t v : {64u, 0u, 62u, 40u, uint32_t(w), uint32_t(h)})
        put(v, 4);
    put(1, 2);
    put(8, 2);
    for (uint32_t v : {1u, 2u, 2835u, 2835u, 2u, 0u, 0x336699u, 0xFFFFFFu})
        put(v, 4);
    b.insert(b.end(), {0, 1});
    return Hex(b);
}

// `count` embedded pictures of that hex text, each in a box of `mm` millimetres, stretched, without
// frames: what painting them is charged is their pictures' decoding alone.
std::string Pictures(int count, int mm, const std::string& hex) {
    std::string controls;
    for (int i = 0; i < count; ++i)
        controls +=
            Control("TKTImage", "<Name='P" + std::to_string(i) + "'/><Left='" + std::to_string(i % 4 * mm) +
                                    "'/><Top='" + std::to_string(i / 4 * mm) + "'/><Width='" +
                                    std::to_string(mm) + "'/><Height='" + std::to_string(mm) +
                                    "'/><Stretch='true'/><PictureType='1'/><FrameStyle='5'/><ImageDetail='" +
                                    hex + "'/>");
    return Report(Band("TQVDetail", Height(80), controls), Paper(100, 100, 10));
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
        EXPECT_TRUE(pc->State().Contains(psDeferred));
        const QImage image = QVRenderPage(e.report, 0);
        EXPECT_EQ(!pc->Picture.Empty(), c.picture);
        EXPECT_EQ(pc->State().Contains(psError), c.error);
        EXPECT_EQ(Errors().empty(), !c.recorded) << Errors();
        // The error look is a red cross through the middle of the picture's box.
        const uint32_t middle = Rgb(image, 4 * 20, 4 * 20);
        EXPECT_EQ(middle == 0xFF0000u, c.error);
        if (c.picture) {
            EXPECT_EQ(middle, 0x0000FFu);
        }
    }
}

TEST(PrintRender, APageFindsWhatReachesAnAreaAsAWalkOverAllItsControlsWould) {
    // Band backgrounds reach 16 units (4 mm) beyond their bounds; the index must answer what a
    // walk over every control answers, in paint order, after each kind of change of the list.
    Engine e(Report(Band("TQVDetail", Height(10), ""), kSmall));
    TQVPaper paper(&e.report);
    TQVPageControls& list = paper.PrintControls;
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    auto add = [&](int at) {
        auto* pc = new TKTPrintBandRectangle(clRed);
        const int left = next(300) - 50, top = next(3000) - 50;
        // Mostly small, some tall or wide, some of no size.
        const int w = next(10) == 0 ? next(400) : next(20), h = next(10) == 0 ? next(4000) : next(15);
        pc->SetBounds(TRect(left, top, left + w, top + h));
        if (at < 0)
            list.Add(pc);
        else
            list.Insert(at, pc);
    };
    auto walk = [&list](const TRect& a) {
        std::vector<TKTPrintControl*> out;
        for (int i = 0; i < list.Count(); ++i) {
            const TKTPrintControl* pc = list[i];
            if (int64_t(pc->Left) * 4 - 16 <= a.Right && int64_t(pc->GetRight()) * 4 + 16 >= a.Left &&
                int64_t(pc->Top) * 4 - 16 <= a.Bottom && int64_t(pc->GetBottom()) * 4 + 16 >= a.Top)
                out.push_back(list[i]);
        }
        return out;
    };
    auto check = [&](const char* after) {
        for (int k = 0; k < 40; ++k) {
            const int l = next(1400) - 200, t = next(13000) - 200;
            const TRect area(l, t, l + next(600), t + next(k % 4 == 0 ? 12000 : 800));
            std::vector<TKTPrintControl*> found;
            list.FindInArea(area, found);
            ASSERT_EQ(found, walk(area)) << after << " area " << area.Left << "," << area.Top;
        }
    };
    for (int i = 0; i < 2000; ++i)
        add(-1);
    check("adding");
    for (int i = 0; i < 50; ++i)
        add(0); // a band background goes behind what is already on the page
    check("inserting in front");
    add(list.Count() / 2);
    check("inserting in the middle");
    for (int i = 0; i < 30; ++i) {
        TKTPrintControl* pc = list[next(list.Count())];
        list.Remove(pc);
        delete pc;
    }
    check("removing");
    for (int i = 0; i < 10; ++i)
        add(-1);
    check("adding after a query");
    list.FreeAll();
    check("emptied");
    add(-1);
    check("one control");
}

TEST(PrintRender, APartOfAHugePageFindsOnlyWhatIsThere) {
    // 100,000 rows of 1 mm on one page, 20 units apart: a 100-unit area meets about seven of them,
    // however many the page holds.
    Engine e(Report(Band("TQVDetail", Height(10), ""), kSmall));
    TQVPaper paper(&e.report);
    for (int i = 0; i < 100000; ++i) {
        auto* pc = new TKTPrintBandRectangle(clRed);
        pc->SetBounds(TRect(0, 5 * i, 10, 5 * i + 1));
        paper.PrintControls.Add(pc);
    }
    std::vector<TKTPrintControl*> found;
    paper.PrintControls.FindInArea(TRect(0, 1000000, 40, 1000100), found);
    ASSERT_EQ(found.size(), 7u);
    EXPECT_EQ(found.front()->Top, 249995);
}

// Pictures of many pixels in small boxes are decoded once a run at the pixels their boxes take:
// 160 pictures of 1,024 x 1,024 pixels in boxes of 2 mm (6 units inside the frame) make 6 x 6
// pixels each at 100 % and 3 x 3 at 50 %, each decoding's steps are paid once (its pixels and two
// bytes of data walked), and painting the page again decodes nothing and pays nothing.
TEST(PrintRender, PicturesInSmallBoxesAreDecodedOnceAtTheirBoxSize) {
    Engine e(Pictures(160, 2, BlankRle8Hex(1024, 1024)), Numbers(1));
    ASSERT_TRUE(e.report.Format());
    const RunBudget& budget = e.report.Model->Budget;
    for (int side : {6, 3}) {
        SCOPED_TRACE(side);
        const double zoom = side / 6.0;
        const int64_t steps = budget.Steps();
        const uint64_t pixels = DecodedPicturePixels();
        const QImage page = QVRenderPage(e.report, 0, zoom);
        EXPECT_EQ(Errors(), "");
        EXPECT_EQ(DecodedPicturePixels() - pixels, uint64_t(160 * side * side));
        EXPECT_EQ(budget.Steps() - steps, 160 * (1 + (side * side + 2) / RunBudget::PicturePixelsPerStep));
        for (int i : {0, 3, 159}) // each box's middle, 1 mm in from its corner
            EXPECT_EQ(Rgb(page, int(4 * zoom * (11 + i % 4 * 2)), int(4 * zoom * (11 + i / 4 * 2))),
                      0x336699u)
                << i;
        const int64_t paid = budget.Steps();
        const uint64_t decoded = DecodedPicturePixels();
        EXPECT_EQ(QVRenderPage(e.report, 0, zoom), page);
        EXPECT_EQ(budget.Steps(), paid);
        EXPECT_EQ(DecodedPicturePixels(), decoded);
    }
}

// An ordinary report of photos, a picture of 640 x 480 pixels in 24 bits in a box of 30 x 40 mm on
// every row, formats and paints at 100 % within the work a row may do: each picture is read at the
// pixels its box takes, not decoded whole.
TEST(PrintRender, APhotoOnEveryRowIsPaintedWithinTheWorkOfARow) {
    QImage photo(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 480, (x ^ y) & 0xFF));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "BMP"));
    const int rows = 20;
    Table table{{"pic"}, {ftBlob}, {}};
    for (int i = 0; i < rows; ++i)
        table.rows.push_back({Variant::fromBytes(std::vector<uint8_t>(data.begin(), data.end()))});
    Engine e(Report(Band("TQVDetail", Height(40),
                         Control("TKTDBImage",
                                 "<Name='P'/><Width='30'/><Height='40'/><Stretch='true'/><Field='[pic]'/>")),
                    kSmall),
             table);
    ASSERT_TRUE(e.report.Format());
    for (int i = 0; i < e.report.GetPageCount(); ++i)
        EXPECT_FALSE(QVRenderPage(e.report, i).isNull());
    EXPECT_EQ(Errors(), "");
    EXPECT_LT(e.report.Model->Budget.Steps() / rows, QVLimits::DefaultWorkStepsPerRow);
}

// Pictures at the pixel limit are decoded on demand at the size they are drawn: a page of them
// draws each (its colour fills its box) keeping the drawn pixels, not their own 32 M; one that
// the run's memory budget cannot hold drawn stops the page with the budget's message.
TEST(PrintRender, PicturesAtThePixelLimitCostWhatTheyDraw) {
    const std::string hex = BlankRle8Hex(8192, 4096);
    {
        Engine e(Pictures(16, 20, hex), Numbers(1));
        ASSERT_TRUE(e.report.Format());
        const int64_t before = DecodedPictureBytes();
        const QImage page = QVRenderPage(e.report, 0);
        EXPECT_EQ(Errors(), "");
        for (int i = 0; i < 16; ++i) // each box's middle, 10 mm in from the margin
            EXPECT_EQ(Rgb(page, 4 * (20 + i % 4 * 20), 4 * (20 + i / 4 * 20)), 0x336699u) << i;
        EXPECT_LE(DecodedPictureBytes() - before, 16 * (80 * 80 + 4096));
    }
    {
        // One picture of 80 mm drawn at four times the size: 1,280 x 1,280 pixels, past a budget of 1 MB
        // with what formatting kept.
        Engine e(Pictures(1, 80, hex), Numbers(1));
        e.report.Model->Budget.SetLimits(1, 0);
        ASSERT_TRUE(e.report.Format());
        ErrorChannel::clear();
        QVRenderPage(e.report, 0, 1.0);
        EXPECT_EQ(Errors(), "");
        const QImage page = QVRenderPage(e.report, 0, 4.0);
        EXPECT_EQ(Errors(), "报表占用的内存超过了1 MB的上限（Option.ini中的MaxReportMemoryMB），已停止\n");
        EXPECT_EQ(Rgb(page, 4 * 4 * 50, 4 * 4 * 50), 0xFFFFFFu); // not drawn
    }
}
