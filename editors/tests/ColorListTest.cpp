/*
 * Tests TQVColorList and DrawColorSwatchItem: which rows each combination of style flags lists,
 * how selection treats unlisted colours and the custom entry, and which colours the default and
 * none rows paint. Further tests cover the pixels a drawn row gets: the swatch frame by lightness
 * and selection, the swatch inside, the row background and the text past the swatch. The drawing
 * tests paint into a QImage through a Canvas and read pixels back with the alpha byte masked off.
 * The last test grabs the viewport of a shown list.
 */
#include <QImage>
#include <QPainter>

#include <cstdlib>

#include <gtest/gtest.h>

#include "editors/QVColorList.h"
#include "editors/tests/WidgetTestEnvironment.h"
#include "platform/ErrorChannel.h"
#include "platform/Limits.h"
#include "platform/NamedColors.h"
#include "platform/Swatch.h"

namespace {

// Row texts in list order, for comparing first and last rows.
std::vector<std::string> Rows(const TQVColorList& list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.count(); ++i)
        rows.push_back(list.item(i)->text().toStdString());
    return rows;
}

TEST(ColorList, StyleFlagsChooseTheRows) {
    TQVColorList list;
    const int all = NamedColors::Count();
    struct Case {
        int style;
        int rows;
        const char* first;
        const char* last;
    };
    // Row counts are relative to NamedColors::Count: the default style lists all but 2, and system
    // colours with none and default list all but 20. The custom entry goes in front, so standard
    // colours with it make 16 + 1 = 17 rows.
    const Case cases[] = {
        {TQVColorList::DefaultStyle, all - 2, "clBlack", "clInfoBk"},
        {cbStandardColors, 16, "clBlack", "clWhite"},
        {cbExtendedColors, 4, "clMoneyGreen", "clMedGray"},
        {cbSystemColors | cbIncludeNone | cbIncludeDefault, all - 20, "clScrollBar", "clDefault"},
        {cbStandardColors | cbIncludeNone, 16, "clBlack", "clWhite"}, // none is a system row
        {cbStandardColors | cbCustomColor, 17, "Custom...", "clWhite"},
        {cbExtendedColors | cbPrettyNames, 4, "Money Green", "Med Gray"},
    };
    for (const auto& c : cases) {
        list.SetStyle(c.style);
        const auto rows = Rows(list);
        ASSERT_EQ(static_cast<int>(rows.size()), c.rows) << c.style;
        EXPECT_EQ(rows.front(), c.first) << c.style;
        EXPECT_EQ(rows.back(), c.last) << c.style;
    }
    list.SetStyle(TQVColorList::DefaultStyle | cbPrettyNames);
    // With pretty names on, no row may still start with "cl".
    for (const auto& row : Rows(list))
        EXPECT_NE(row.compare(0, 2, "cl"), 0) << row;
    // Pretty names put a space before each capital and each digit.
    EXPECT_EQ(TQVColorList::DisplayName("cl3DDkShadow", true), "3 D Dk Shadow");
    EXPECT_EQ(TQVColorList::DisplayName("clMoneyGreen", false), "clMoneyGreen");

    EXPECT_TRUE(list.isEnabled());
    // A style listing only none and default leaves the list disabled; adding the custom entry
    // enables it again.
    list.SetStyle(cbIncludeNone | cbIncludeDefault);
    EXPECT_FALSE(list.isEnabled());
    list.SetStyle(cbCustomColor);
    EXPECT_TRUE(list.isEnabled());
}

TEST(ColorList, SelectionAndTheCustomEntry) {
    TQVColorList list;
    EXPECT_EQ(list.GetSelected(), clBlack); // the default selection
    list.SetSelected(clRed);
    EXPECT_EQ(list.GetSelected(), clRed);
    // Without a custom entry, an unlisted colour selects nothing and reads back as NoColor.
    list.SetSelected(0x123456); // not listed and no custom entry
    EXPECT_EQ(list.GetSelected(), TQVColorList::NoColor);

    list.SetStyle(TQVColorList::DefaultStyle | cbCustomColor);
    // With a custom entry, an unlisted colour goes into row 0, and GetSelected returns that colour
    // rather than NoColor.
    list.SetSelected(0x123456);
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(list.item(0)->text(), "Custom...");
    EXPECT_EQ(list.GetSelected(), 0x123456);
    // Re-filling keeps the custom colour and the choice.
    list.SetStyle(TQVColorList::DefaultStyle | cbCustomColor | cbPrettyNames);
    EXPECT_EQ(list.GetSelected(), 0x123456);

    list.DeleteColor(clRed);
    EXPECT_EQ(list.RowOf(clRed), -1);
    const int before = list.count();
    // Removes three rows starting at row 1, so the count drops by exactly 3.
    list.DeleteRange(1, 3);
    EXPECT_EQ(list.count(), before - 3);
    EXPECT_EQ(list.GetColors(1), 0x008080); // clOlive moved up past the three deleted rows
}

TEST(ColorList, DefaultAndNoneEntriesPaintTheirOwnColours) {
    TQVColorList list;
    list.SetStyle(cbIncludeNone | cbIncludeDefault | cbSystemColors);
    list.SetDefaultColorColor(clRed);
    list.SetNoneColorColor(clBlue);
    EXPECT_EQ(list.SwatchColor(list.RowOf(clDefault)), clRed);
    EXPECT_EQ(list.SwatchColor(list.RowOf(clNone)), clBlue);
}

// QImage::pixel returns ARGB; masking keeps only the RGB part, for comparison with plain RGB
// values.
uint32_t Pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

TEST(ColorSwatch, FrameFollowsLightnessAndSelection) {
    struct Case {
        TColor color;
        bool selected;
        uint32_t frame;
    };
    // TColor keeps red in its low byte, so 0x000000FF reads as RGB 0xFF0000 and 0x00800000 as
    // 0x000080. Red's 255 is above 192, so the light rule wins even on a selected row and the
    // frame is black.
    const Case cases[] = {
        {0x00C1C1C1, false, 0x000000},                                // light (a part above 192): black
        {0x000000FF, true, 0x000000},  {0x00C0C0C0, false, 0xC0C0C0}, // 192 is not above 192: dark
        {0x00800000, true, 0xFFFFFF},                                 // dark on the selected row: white
        {0x00800000, false, 0x000080},                                // dark elsewhere: the colour itself
    };
    for (const auto& c : cases) {
        QImage image(100, 16, QImage::Format_RGB32);
        image.fill(Qt::green);
        {
            QPainter painter(&image);
            Canvas canvas(&painter);
            canvas.SetBrushColor(0x00808080);
            DrawColorSwatchItem(canvas, TRect(0, 0, 100, 16), c.color, "x", c.selected);
            // Drawing a row leaves the canvas brush colour as it found it.
            EXPECT_EQ(canvas.BrushColor(), 0x00808080);
        }
        // Pixel (0,0) is the row background from the brush, (1,1) and (14,8) are the frame, (8,8)
        // is the swatch inside, and (15,8) is background again past the swatch.
        EXPECT_EQ(Pixel(image, 0, 0), 0x808080u);                      // the row
        EXPECT_EQ(Pixel(image, 1, 1), c.frame) << std::hex << c.color; // the swatch frame
        EXPECT_EQ(Pixel(image, 14, 8), c.frame) << std::hex << c.color;
        EXPECT_EQ(Pixel(image, 8, 8), ColorToRgb(c.color)) << std::hex << c.color;
        EXPECT_EQ(Pixel(image, 15, 8), 0x808080u);
    }
}

// Rows drawn one after another on one canvas (as the property window's list does) each have the
// whole allowance of shaped text: the last of far more rows than it holds still shows its name.
TEST(ColorSwatch, EachRowShapesItsNameAnew) {
    // Cleared so that the records checked below come only from these draws.
    ErrorChannel::clear();
    const std::string name(32, 'W');
    // Enough rows that their names total the whole shaped-text allowance plus 100 more rows'
    // worth; if rows shared one allowance, the last ones would draw no text.
    const int rows = int(QVLimits::MaxShapedBytes / int64_t(name.size())) + 100;
    QImage image(400, 16, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        Canvas canvas(&painter);
        canvas.SetBrushColor(0x00FFFFFF);
        for (int i = 0; i < rows; ++i)
            DrawColorSwatchItem(canvas, TRect(0, 0, 400, 16), 0x000000FF, name, false);
    }
    EXPECT_TRUE(ErrorChannel::records().empty());
    int ink = 0;
    // Counts non-white pixels from x = 21, past the swatch, where only the name's text is drawn.
    for (int x = 21; x < 400; ++x)
        for (int y = 0; y < 16; ++y)
            ink += Pixel(image, x, y) != 0xFFFFFFu;
    EXPECT_GT(ink, 100);
}

TEST(ColorSwatch, TheListDrawsItsRowsWithTheSwatch) {
    TQVColorList list;
    list.resize(160, 400);
    // Selecting clWhite leaves the clBlack and clRed rows unselected, so their frames follow the
    // unselected rule.
    list.SetSelected(clWhite);
    list.show();
    list.scrollToTop();
    const QImage image = list.viewport()->grab().toImage();
    // Setting QV_GRAB_DIR saves the grabbed image, so it can be looked at.
    if (const char* dir = std::getenv("QV_GRAB_DIR"))
        image.save(QString(dir) + "/colorlist.png");
    const QRect black = list.visualItemRect(list.item(0));
    // clBlack on a row that is not selected: the frame is black too, the inside black.
    EXPECT_EQ(Pixel(image, black.left() + 2, black.top() + 2), 0x000000u);
    const QRect red = list.visualItemRect(list.item(list.RowOf(clRed)));
    // Red has a part above 192, so its frame is black while its inside stays red.
    EXPECT_EQ(Pixel(image, red.left() + 1, red.top() + 1), 0x000000u);
    EXPECT_EQ(Pixel(image, red.left() + 4, red.top() + red.height() / 2), 0xFF0000u);
}

} // namespace
