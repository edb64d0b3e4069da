// Fonts: the mapping of the legacy font names onto installed fonts, the reference metric that
// every device measures with, and what the text looks like on a QImage and in a PDF.
#include "platform/Canvas.h"

#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"
#include "platform/TextClass.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

#include "platform/tests/PaintSurface.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

FontSpec Font(const char* name, int height, int style = 0) {
    return FontSpec{name, clBlack, height, style};
}

// The smallest rectangle holding every dark pixel; Left is INT_MAX when there is none.
TRect InkBox(const QImage& im) {
    TRect box(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (PixelDark(im, x, y)) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box;
}

} // namespace

TEST(Fonts, LegacyNamesMapToInstalledFontsWithTheirMetrics) {
    struct Case {
        const char* name;
        const char* family;
    };
    const Case cases[] = {
        {"宋体", "AR PL UMing CN"},
        {"新宋体", "AR PL UMing CN"},
        {"仿宋", "AR PL UMing CN"},
        {"SimSun", "AR PL UMing CN"},
        {"nsimsun", "AR PL UMing CN"},
        {"FangSong", "AR PL UMing CN"},
        {"楷体", "AR PL UKai CN"},
        {"KaiTi", "AR PL UKai CN"},
        {"黑体", "WenQuanYi Zen Hei"},
        {"SimHei", "WenQuanYi Zen Hei"},
        {"Arial", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"COURIER", "Liberation Mono"},
        {"Liberation Mono", "Liberation Mono"},
        {"Comic Sans MS", "AR PL UMing CN"}, // any other name: the 宋体 mapping
        {"", "AR PL UMing CN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveFontFamily(c.name), c.family) << c.name;
        // The family is installed and is what Qt really draws with.
        EXPECT_EQ(QFontInfo(MakeQFont(Font(c.name, -12))).family().toStdString(), c.family) << c.name;
    }
}

TEST(Fonts, ReferenceMetricOfTheMappedFonts) {
    // 宋体 -12: a 12-unit line and half-width Latin of 6 units, as the reports were laid out for.
    PaintSurface s;
    s.canvas.SetFont(Font("宋体", -12));
    EXPECT_EQ(s.canvas.TextHeight("ABC"), 12);
    EXPECT_EQ(s.canvas.TextWidth("ABC"), 18);
    EXPECT_EQ(s.canvas.TextWidth("中文"), 24);
    EXPECT_EQ(s.canvas.TextWidth(""), 0);
    // The cell of the Chinese fonts is one em at any size; a positive height is the cell.
    for (const char* name : {"宋体", "楷体", "黑体"})
        for (int height : {-9, -12, -16, -18, -24, -37, 20}) {
            const FontMetrics m = MeasureFont(Font(name, height));
            EXPECT_EQ(m.Height, std::abs(height)) << name << " " << height;
            EXPECT_EQ(m.Ascent + m.Descent, m.Height);
            EXPECT_GT(m.Descent, 0) << name << " " << height;
        }
    // Arial's line is its own (taller than the em), its letters proportional.
    EXPECT_EQ(MeasureFont(Font("Arial", -12)).Height, 13);
    EXPECT_LT(MeasureTextWidth(Font("Arial", -12), "iii"), MeasureTextWidth(Font("Arial", -12), "MMM"));
    // Courier New's digits are all one width, so columns of numbers align.
    const FontSpec mono = Font("Courier New", -12);
    const int digit = MeasureTextWidth(mono, "0");
    for (const char* d : {"1", "2", "3", "4", "5", "6", "7", "8", "9", ".", ",", " "})
        EXPECT_EQ(MeasureTextWidth(mono, d), digit) << d;
    EXPECT_EQ(MeasureTextWidth(mono, "1111111111"), MeasureTextWidth(mono, "8888888888"));
    // Bold and larger fonts measure wider.
    EXPECT_GT(MeasureTextWidth(Font("Arial", -12, fsBold), "Report"),
              MeasureTextWidth(Font("Arial", -12), "Report"));
    EXPECT_GT(MeasureTextWidth(Font("宋体", -24), "Report"), MeasureTextWidth(Font("宋体", -12), "Report"));
}

TEST(Fonts, HeightsSaturate) {
    for (int height : {INT_MIN, INT_MIN + 1, INT_MAX})
        EXPECT_EQ(MakeQFont(Font("宋体", height)).pixelSize(), MaxFontPixels) << height;
    EXPECT_EQ(MakeQFont(Font("宋体", 0)).pixelSize(), 12);
    EXPECT_EQ(MeasureFont(Font("宋体", INT_MIN)).Height, MaxFontPixels);
    PaintSurface s(20, 20);
    s.canvas.SetFont(Font("宋体", INT_MIN));
    EXPECT_GT(s.canvas.TextWidth("中"), 0);
    s.canvas.TextRect(TRect(0, 0, 20, 20), 0, INT_MAX, "中");
}

TEST(Fonts, MeasuringALineAsItGrowsGivesTheWidthOfTheWholeLine) {
    const char* texts[] = {"Hello, World! 0123456789 iiiWWW", "中文报表ABC设计，打印。",
                           "e\xCC\x81x\xF0\x9F\x98\x80z", "broken \xE4\xB8 utf-8 \xFF end"};
    for (const char* name : {"宋体", "Arial", "Times New Roman", "Courier New", "黑体"})
        for (int height : {-9, -12, -17}) {
            const FontSpec font = Font(name, height);
            for (const std::string text : texts) {
                TextLineMeasure measure(font);
                for (size_t i = 0, n = 0; i < text.size(); i += n) {
                    // One character at a time, as word wrap takes them; a broken sequence a byte.
                    const unsigned char lead = text[i];
                    n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                    if (lead == 0xE4 && text[i + 2] == ' ')
                        n = 2;
                    const std::string_view next(text.data() + i, n);
                    EXPECT_EQ(measure.WidthWith(next), MeasureTextWidth(font, text.substr(0, i + n)))
                        << name << " " << height << " " << text << " at " << i;
                    measure.AppendMeasured();
                }
                EXPECT_EQ(measure.Width(), MeasureTextWidth(font, text));
            }
        }
    // Each character is measured once as the line grows.
    TextLineMeasure measure(Font("宋体", -12));
    const uint64_t before = MeasuredCharacters();
    for (int i = 0; i < 1000; ++i) {
        measure.WidthWith("中");
        measure.AppendMeasured();
    }
    EXPECT_EQ(MeasuredCharacters() - before, 1000u);
    EXPECT_EQ(measure.Width(), 12000);
    measure.Clear();
    EXPECT_EQ(measure.Width(), 0);
}

// Word wrap takes as much of a line as fits in one call: the same breaks, widths and count of
// characters measured as taking the characters one at a time, for every kind of width.
TEST(Fonts, FittingALineTakesWhatOneCharacterAtATimeTakes) {
    const std::string texts[] = {"Hello, World! 0123456789 iiiWWW mmm", "中文报表ABC设计，打印。中文报表",
                                 "e\xCC\x81x\xF0\x9F\x98\x80z\xF0\x9F\x98\x80",
                                 "broken \xE4\xB8 utf-8 \xFF end \xE4", std::string(3000, 'a') + "中"};
    for (const char* name : {"宋体", "Arial", "Courier New"}) {
        const FontSpec font = Font(name, -12);
        for (const std::string& text : texts)
            for (int64_t width :
                 {int64_t(INT64_MIN), int64_t(-5), int64_t(0), int64_t(5), int64_t(6), int64_t(30),
                  int64_t(97), int64_t(INT32_MAX) - 1, int64_t(INT32_MAX), int64_t(INT64_MAX)}) {
                // The plain path: a character at a time, a line broken where the next one would
                // pass the width (a lone character stays, however wide).
                std::vector<std::pair<std::string, int>> plain, fitted;
                const uint64_t beforePlain = MeasuredCharacters();
                TextLineMeasure one(font);
                std::string line;
                for (size_t i = 0; i < text.size();) {
                    // The bytes a lead byte announces; one for a byte that leads nothing.
                    const unsigned char lead = text[i];
                    size_t n = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 1;
                    n = std::min(n, text.size() - i);
                    const std::string_view c(text.data() + i, n);
                    i += n;
                    if (one.WidthWith(c) > width && !line.empty()) {
                        plain.emplace_back(line, one.Width());
                        line.clear();
                        one.Clear();
                        one.WidthWith(c);
                    }
                    one.AppendMeasured();
                    line += c;
                }
                plain.emplace_back(line, one.Width());
                const uint64_t measuredPlain = MeasuredCharacters() - beforePlain;

                const uint64_t beforeFitted = MeasuredCharacters();
                TextLineMeasure fit(font);
                for (size_t at = 0; at < text.size();) {
                    fit.Clear();
                    const size_t taken = fit.AppendFitting(std::string_view(text).substr(at), width);
                    ASSERT_GT(taken, 0u);
                    fitted.emplace_back(text.substr(at, taken), fit.Width());
                    at += taken;
                }
                EXPECT_EQ(fitted, plain) << name << " " << text.substr(0, 40) << " width " << width;
                EXPECT_EQ(MeasuredCharacters() - beforeFitted, measuredPlain) << name << " width " << width;
                for (const auto& [part, measured] : fitted)
                    EXPECT_EQ(measured, MeasureTextWidth(font, part));
            }
    }
}

// The lines of a paragraph wrapped at a width, as word wrap breaks it.
std::vector<std::string> Wrapped(const FontSpec& font, std::string_view paragraph, int64_t width) {
    const TextBreaks breaks(paragraph);
    TextLineMeasure measure(font);
    std::vector<std::string> lines;
    for (size_t at = 0; at < paragraph.size();) {
        measure.Clear();
        const size_t taken = measure.AppendFitting(paragraph, at, width, breaks);
        if (taken == 0)
            return {"(nothing taken)"};
        lines.emplace_back(paragraph.substr(at, taken));
        at += taken;
    }
    return lines;
}

// Lines end where the script allows: a paragraph in words (the places a line may end between
// them), wrapped at every width from one unit to its whole width. Once the width holds its widest
// word, every line ends between words; below it, between clusters; never does a line start with
// a combining mark, a vowel sign or a virama, nor a cluster (an emoji family, an accent written
// apart) break.
TEST(Fonts, WordWrapEndsLinesWhereTheScriptAllows) {
    const struct {
        const char* script;
        std::vector<std::string> words; // a line may end after each
        bool legacyLetters = false;     // its letters are ASCII: lines may end between two of them
    } cases[] = {
        // Thai has no spaces: its words come from the platform's dictionary.
        {"thai", {"ภาษา", "ไทย", "สำหรับ", "รายงาน", "ชั่วโมง", "คุณภาพ"}},
        {"hindi", {"हेडफोन ", "की ", "कीमत ", "क्षत्रिय ", "हिन्दी"}},
        {"bengali", {"বাংলা ", "প্রতিবেদন ", "গুদাম"}},
        {"tamil", {"தமிழ் ", "அறிக்கை ", "கிடங்கு"}},
        {"arabic", {"جودة ", "عالية ", "المستودع ", "الشمالي"}},
        {"hebrew", {"דוח ", "רבעוני ", "מחסן"}},
        {"georgian", {"ანგარიში ", "საწყობი"}},
        {"vietnamese decomposed",
         {"Vie\xCC\xA3\xCC\x82t ", "Nam ",
          "\xC4\x91"
          "a\xCC\x81nh"},
         true},
        {"emoji",
         {"ok ", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ",
          "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}},
    };
    const FontSpec font = Font("宋体", -12);
    for (const auto& c : cases) {
        std::string text;
        std::vector<size_t> wordEnds;
        int64_t widest = 0;
        for (const std::string& word : c.words) {
            text += word;
            wordEnds.push_back(text.size());
            widest = std::max<int64_t>(widest, MeasureTextWidth(font, LegacyText::TrimRight(word)));
        }
        const QString whole = QString::fromStdString(text);
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, whole);
        const int64_t full = MeasureTextWidth(font, text);
        for (int64_t width = 1; width <= full + 1; width += width < widest ? 1 : 3) {
            const std::vector<std::string> lines = Wrapped(font, text, width);
            SCOPED_TRACE(std::string(c.script) + " at width " + std::to_string(width));
            std::string joined;
            for (const std::string& line : lines) {
                if (!joined.empty()) {
                    const QString line16 = QString::fromStdString(line);
                    const QChar::Category first = QChar::category(line16.toUcs4().front());
                    EXPECT_NE(first, QChar::Mark_NonSpacing) << line;
                    EXPECT_NE(first, QChar::Mark_SpacingCombining) << line;
                    EXPECT_NE(first, QChar::Mark_Enclosing) << line;
                    clusters.setPosition(QString::fromStdString(joined).size());
                    EXPECT_TRUE(clusters.isAtBoundary()) << "a cluster cut before " << line;
                    if (width >= widest && !c.legacyLetters) {
                        EXPECT_NE(std::find(wordEnds.begin(), wordEnds.end(), joined.size()), wordEnds.end())
                            << "a word cut before " << line;
                    }
                }
                joined += line;
            }
            EXPECT_EQ(joined, text);
            if (width >= full) {
                EXPECT_EQ(lines.size(), 1u);
            } else if (width >= widest) {
                EXPECT_GT(lines.size(), 1u);
            }
        }
    }
}

// Text of the legacy code page alone breaks as it always did, anywhere between characters; a
// character the code page lacks keeps the places around it to the script's rules, and the
// paragraph needs no analysis when it has none.
TEST(Fonts, WordWrapOfLegacyTextIsUnchanged) {
    const FontSpec font = Font("宋体", -12);
    const uint64_t before = TextBreaks::AnalysedBytes();
    for (const std::string text : {"Hello, World 0123", "中文报表ABC设计，打印。", "Отчёт αβγ"}) {
        EXPECT_TRUE(TextBreaks(text).Everywhere()) << text;
        for (int64_t width : {1, 13, 40, 100}) {
            std::vector<std::string> plain;
            TextLineMeasure measure(font);
            for (size_t at = 0; at < text.size();) {
                measure.Clear();
                const size_t taken = measure.AppendFitting(std::string_view(text).substr(at), width);
                plain.emplace_back(text.substr(at, taken));
                at += taken;
            }
            EXPECT_EQ(Wrapped(font, text, width), plain) << text << " at " << width;
        }
    }
    EXPECT_EQ(TextBreaks::AnalysedBytes(), before);
    // Between two legacy characters anywhere; a Thai vowel sign stays with its letter.
    EXPECT_EQ(Wrapped(font, "abกั", 1), (std::vector<std::string>{"a", "b", "กั"}));
}

// Finding the breaks of a paragraph counts in a run's budget, its work before it is done and its
// memory while it lives.
TEST(Fonts, FindingBreaksCountsInTheRunsBudget) {
    RunBudget budget;
    budget.SetLimits(1, 1, int64_t(1) << 40);
    budget.Start();
    std::string thai;
    for (int i = 0; i < 1000; ++i)
        thai += "ภาษาไทย";
    const int64_t kept = budget.KeptBytes(), steps = budget.Steps();
    {
        const TextBreaks breaks(thai, &budget);
        EXPECT_GE(budget.KeptBytes() - kept, int64_t(thai.size()));
        EXPECT_GE(budget.Steps() - steps, int64_t(thai.size()) * QVLimits::LineBreakStepsPer64Bytes / 64);
    }
    EXPECT_EQ(budget.KeptBytes(), kept);
    // A paragraph past the memory budget is refused before it is analysed.
    budget.SetLimits(1, 1);
    budget.Start();
    EXPECT_THROW(TextBreaks(std::string(1 << 20, '\x01') + thai, &budget), RunBudgetExceeded);
}

// Text in every script the set-up installs fonts for is drawn; characters no installed font has
// (code points nothing is assigned to) are named once a run through the error channel, with their
// code points, and again in the next run.
TEST(Fonts, CharactersNoFontHasAreNamedOnceARun) {
    ErrorChannel::clear();
    RunBudget budget;
    budget.Start();
    PaintSurface s(800, 40);
    s.canvas.SetBudget(&budget);
    s.canvas.SetFont(Font("宋体", -12));
    const TRect box(0, 0, 800, 40);
    s.canvas.TextRect(
        box, 0, 0,
        "ok 报表 ภาษาไทย हिन्दी தமிழ் বাংলা ქართული Հայերեն עברית عربي \xF0\x9F\x93\xA6\xF0\x9F\x9A\x9A");
    EXPECT_TRUE(ErrorChannel::records().empty()) << ErrorChannel::records().front().message;
    for (int i = 0; i < 2; ++i)
        s.canvas.TextRect(box, 0, 0, "a\xCD\xB8\xCD\xB9 b\xCD\xB8");
    ASSERT_EQ(ErrorChannel::records().size(), 1u);
    EXPECT_EQ(ErrorChannel::records().front().message,
              "已安装的字体中都没有字符“\xCD\xB8”（U+0378）、“\xCD\xB9”（U+0379），这些字符没有画出");
    budget.Start();
    s.canvas.TextRect(box, 0, 0, "\xCD\xB8");
    EXPECT_EQ(ErrorChannel::records().size(), 2u);
    ErrorChannel::clear();
}

// A character only a face of colour bitmaps has (an emoji newer than the outline emoji font's) is
// drawn, measured and named as one no font has: that face goes into no text, so neither a PDF file
// (which cannot hold its bitmap glyphs) nor the shaping of every text holding it loads it. Where
// no colour emoji font is installed there is nothing to keep out.
TEST(Fonts, CharactersOnlyAColourFaceHasAreDrawnAsNoFontHasThem) {
    QString colourFace;
    for (const QString& family : QFontDatabase::families())
        if (!QRawFont::fromFont(QFont(family)).fontTable("CBLC").isEmpty())
            colourFace = family;
    if (colourFace.isEmpty())
        GTEST_SKIP() << "no colour emoji font is installed";
    // Emoji of Unicode 11 and later, past the outline emoji font the set-up installs.
    const QRawFont colour = QRawFont::fromFont(QFont(colourFace));
    std::string only;
    char32_t first = 0;
    for (const char32_t c : {U'\U0001F970', U'\U0001F97A', U'\U0001FAE0', U'\U0001F9CB'})
        if (colour.supportsCharacter(c)) {
            first = first ? first : c;
            LegacyText::AppendUtf8(only, c);
        }
    ASSERT_FALSE(only.empty()) << colourFace.toStdString();
    const FontSpec font = Font("宋体", -12);
    // Measured as a code point no font has, at its place in a text; the selector of an emoji's
    // colour form, which the colour face maps, still draws nothing.
    EXPECT_EQ(MeasureTextWidth(font, "a\xE2\x9D\xA4\xEF\xB8\x8F"
                                     "b"),
              MeasureTextWidth(font, "a\xE2\x9D\xA4"
                                     "b"));
    EXPECT_EQ(MeasureTextWidth(font, "a" + only.substr(0, 4) + "b"),
              MeasureTextWidth(font, "a\xF4\x8F\xBF\xBF"
                                     "b"));

    ErrorChannel::clear();
    RunBudget budget;
    budget.Start();
    QTemporaryDir dir;
    const QString path = dir.filePath("colour.pdf");
    {
        QPdfWriter writer(path);
        QPainter painter(&writer);
        Canvas canvas(&painter);
        canvas.SetBudget(&budget);
        canvas.SetFont(Font("宋体", -120));
        for (int i = 0; i < 3; ++i)
            canvas.TextRect(TRect(0, 0, 8000, 8000), 0, 200 * i, "ok \xF0\x9F\x93\xA6 " + only + " end");
    }
    ASSERT_EQ(ErrorChannel::records().size(), 1u);
    std::string code(16, '\0');
    code.resize(size_t(std::snprintf(code.data(), code.size(), "U+%04X", unsigned(first))));
    const std::string message = ErrorChannel::records().front().message;
    EXPECT_EQ(message.find("只有彩色位图字体有字符“" + only.substr(0, 4) + "”（" + code + "）"), 0u)
        << message;
    ErrorChannel::clear();
    if (std::system("command -v pdffonts > /dev/null 2>&1") == 0) {
        std::string listing;
        if (FILE* pipe = ::popen(("pdffonts '" + path.toStdString() + "' 2>&1").c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe))
                listing += buffer;
            ::pclose(pipe);
        }
        EXPECT_NE(listing.find("Symbola"), std::string::npos) << listing; // the outline emoji
        EXPECT_EQ(listing.find(QString(colourFace).remove(' ').toStdString()), std::string::npos) << listing;
    }
}

TEST(Fonts, DrawnTextKeepsToItsMeasureOnEveryScale) {
    // The same text drawn at 1 and at 8 device pixels per unit (as on a printer) ends where its
    // measure says, no glyph drifting; the cell holds its ink, descenders included.
    const std::string text = "Quilvane report 0123456789 gjpqy";
    for (const char* name : {"宋体", "Arial", "Times New Roman", "Courier New"}) {
        const FontSpec font = Font(name, -12);
        const int width = MeasureTextWidth(font, text);
        const FontMetrics cell = MeasureFont(font);
        for (int scale : {1, 8}) {
            QImage im = WhiteImage((width + 20) * scale, 40 * scale);
            QPainter painter(&im);
            painter.scale(scale, scale);
            Canvas canvas(&painter);
            canvas.SetFont(font);
            canvas.SetBrushStyle(bsClear);
            canvas.TextRect(TRect(0, 0, width + 20, 40), 10, 10, text);
            painter.end();
            const TRect ink = InkBox(im);
            // The last letter's ink ends a little before its advance does.
            EXPECT_LE(ink.Right / double(scale), 10 + width + 0.5) << name << " x" << scale;
            EXPECT_GE(ink.Right / double(scale), 10 + width - 2.5) << name << " x" << scale;
            EXPECT_GE(ink.Top / double(scale), 10 - 0.5) << name << " x" << scale;
            EXPECT_LE(ink.Bottom / double(scale), 10 + cell.Height + 1) << name << " x" << scale;
            EXPECT_GT(ink.Bottom / double(scale), 10 + cell.Ascent) << name << " x" << scale; // descenders
        }
    }
}

TEST(Fonts, PdfEmbedsTheMappedFonts) {
    if (std::system("command -v pdffonts > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdffonts is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("fonts.pdf");
    {
        QPdfWriter writer(path);
        QPainter painter(&writer);
        Canvas canvas(&painter);
        int y = 0;
        // Latin fonts lack the Chinese characters, which the fallback draws; here there are none.
        for (const char* name : {"宋体", "楷体", "黑体", "Arial", "Times New Roman", "Courier New"}) {
            canvas.SetFont(Font(name, -120));
            canvas.TextRect(TRect(0, 0, 8000, 8000), 0, y,
                            std::string("Report ") + (name[0] & 0x80 ? "报表" : ""));
            y += 200;
        }
    }
    const std::string command = "pdffonts '" + path.toStdString() + "' 2>&1";
    std::string listing;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            listing += buffer;
        ::pclose(pipe);
    }
    for (const char* embedded :
         {"UMing", "UKai", "ZenHei", "LiberationSans", "LiberationSerif", "LiberationMono"})
        EXPECT_NE(listing.find(embedded), std::string::npos) << embedded << " in:\n" << listing;
    EXPECT_EQ(listing.find("Noto"), std::string::npos) << listing;
}

namespace {

// The content streams of a PDF's pages from their first text on, uncompressed, in file order.
std::vector<QByteArray> PageStreams(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pdf = file.readAll();
    std::vector<QByteArray> streams;
    for (qsizetype at = pdf.indexOf("stream\n"); at >= 0; at = pdf.indexOf("stream\n", at + 1)) {
        if (at >= 3 && pdf.mid(at - 3, 3) == "end")
            continue;
        const qsizetype begin = at + 7, end = pdf.indexOf("endstream", begin);
        if (end < 0)
            break;
        // qUncompress takes the expected size first, big-endian; it grows past a short guess.
        QByteArray packed("\x00\x10\x00\x00", 4);
        packed += pdf.mid(begin, end - begin);
        const QByteArray plain = qUncompress(packed);
        // From the first text on: a page after the first sets the painter's state again first.
        if (const qsizetype text = plain.indexOf("BT\n"); text >= 0)
            streams.push_back(plain.mid(text));
    }
    return streams;
}

} // namespace

TEST(Fonts, TextsDrawnAgainOnPdfPagesWriteTheSamePage) {
    // Texts drawn again are drawn from their kept glyph runs where that writes the same page:
    // the first page draws every text for the first time, the second and third again.
    QTemporaryDir dir;
    const QString path = dir.filePath("again.pdf");
    const struct {
        const char* font;
        int style;
        const char* text;
    } texts[] = {
        {"宋体", 0, "第 1 页 共 9 页"}, {"宋体", 0, "123"},
        {"宋体", 0, "商品第12号"},      {"宋体", 0, "销售明细 Sales"},
        {"宋体", 0, "2026-12-15"},      {"宋体", 0, "合计 "},
        {"宋体", 1, "小计：12.50"},     {"Arial", 0, "Total 12"},
        {"Arial", 0, "序号 No."},       {"Arial", 4, "ABC"},
        {"黑体", 0, "（一）"},          {"宋体", 0, "a\tb"},
    };
    {
        QPdfWriter writer(path);
        writer.setResolution(1200);
        QPainter painter(&writer);
        painter.scale(1200 / 25.4 / 4, 1200 / 25.4 / 4);
        for (int page = 0; page < 3; ++page) {
            if (page > 0)
                writer.newPage();
            Canvas canvas(&painter);
            int y = 40;
            for (const auto& t : texts) {
                canvas.SetFont(Font(t.font, -16, t.style));
                canvas.TextRect(TRect(40, y, 400, y + 20), 42, y, t.text);
                // Twice on the page too, and clipped once.
                canvas.TextRect(TRect(40, y + 20, 400, y + 40), 42, y + 20, t.text);
                canvas.TextRect(TRect(40, y + 40, 60, y + 60), 42, y + 40, t.text);
                y += 60;
            }
        }
    }
    const std::vector<QByteArray> pages = PageStreams(path);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1], pages[0]);
    EXPECT_EQ(pages[2], pages[0]);
}

TEST(Fonts, TextsDrawnOnceOnPdfPagesWriteWhatDrawingThemAsTextWrites) {
    // The canvas composes a text met for the first time from the glyphs of its characters; the
    // page must be the one a painter drawing each text as text writes. Fonts alternate, so each
    // text also sets its font again; some texts are not composed (mixed scripts, other
    // characters, trailing blanks) and are drawn as text. Many values follow, past the first
    // texts of a font that the canvas compares with their layout. Bold asked of a face without
    // one is emboldened by the canvas rather than drawn as text, so bold here is Arial's.
    QTemporaryDir dir;
    const QString path = dir.filePath("once.pdf");
    struct Text {
        const char* font;
        int height, style;
        std::string text;
    };
    std::vector<Text> texts = {
        {"宋体", -16, 0, "第 1 页 共 9 页"},
        {"Arial", -16, 0, "Total 12.50"},
        {"Arial", -16, 1, "Subtotal 12.50"},
        {"宋体", -12, 2, "2026-12-15 08:30:00"},
        {"Arial", -16, 0, "合计金额"},
        {"黑体", -20, 0, "（一）销售，明细。"},
        {"楷体", -16, 0, "Ｆｕｌｌ　ｗｉｄｔｈ１２"},
        {"宋体", -16, 0, "销售明细 Sales"},
        {"宋体", -16, 0, "合计 "},
        {"宋体", -16, 0, "a\tb"},
        {"宋体", -16, 0, "Ünïcödé ½"},
        {"Courier New", -16, 0, "fi ff AV To"},
        {"Times New Roman", -24, 3, "office AWAY 1/2"},
        {"宋体", -16, 0, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
    };
    for (int i = 0; i < 150; ++i) {
        texts.push_back({"宋体", -16, 0, "商品第" + std::to_string(i * 7919) + "号"});
        texts.push_back({"Arial", -16, 0, "No. " + std::to_string(i * 31) + " AV-Wa"});
    }
    texts.push_back(texts.back()); // again: from the glyph run kept for it
    auto place = [](size_t i) { return QPoint(42 + int(i % 4) * 180, 40 + int(i / 4) * 12); };
    {
        QPdfWriter writer(path);
        writer.setResolution(1200);
        QPainter painter(&writer);
        painter.scale(1200 / 25.4 / 4, 1200 / 25.4 / 4);
        {
            Canvas canvas(&painter);
            canvas.SetBrushStyle(bsClear);
            for (size_t i = 0; i < texts.size(); ++i) {
                const QPoint at = place(i);
                canvas.SetFont(Font(texts[i].font, texts[i].height, texts[i].style));
                canvas.TextRect(TRect(0, 0, 4000, 4000), at.x(), at.y(), texts[i].text);
            }
        }
        writer.newPage();
        for (size_t i = 0; i < texts.size(); ++i) {
            const QPoint at = place(i);
            const FontSpec spec = Font(texts[i].font, texts[i].height, texts[i].style);
            painter.setFont(MakeQFont(spec));
            painter.setPen(QPen(MakeQColor(spec.Color)));
            // A text with a character not drawn alone (a tab) is clipped to its box, whose ink
            // only shaping would tell.
            const QString text = QString::fromStdString(texts[i].text);
            const bool clipped =
                std::any_of(text.begin(), text.end(), [](QChar c) { return !DrawnAlone(c.unicode()); });
            if (clipped) {
                painter.save();
                painter.setClipRect(QRect(0, 0, 4000, 4000), Qt::IntersectClip);
            }
            painter.drawText(QPointF(at.x(), at.y() + MeasureFont(spec).Ascent), text);
            if (clipped)
                painter.restore();
        }
    }
    const std::vector<QByteArray> pages = PageStreams(path);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].toStdString(), pages[1].toStdString());
}

// What the canvas keeps to draw a text again on PDF pages (from its second drawing) is counted
// in the memory budget of the run painting through it; when it would pass the budget the text
// is drawn as text and nothing is kept.
TEST(FontPdf, TextsKeptForDrawingAgainCountInTheRunsBudget) {
    QTemporaryDir dir;
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room" : "no room");
        RunBudget budget;
        budget.SetLimits(1, 0);
        budget.Start();
        // A text of its own for each case (the kept texts live as long as the process's fonts),
        // with a character that text layout shapes with its neighbours.
        std::string text(3000, room ? 'r' : 'n');
        text += "\xC3\xA9";
        // No room: what the shaper holds while it draws the text fits, its kept run does not.
        if (!room)
            budget.Keep((int64_t(1) << 20) - 100 - int64_t(text.size()) * RunBudget::ShapingBytesPerByte);
        const int64_t before = budget.KeptBytes();
        QPdfWriter writer(dir.filePath(room ? "room.pdf" : "none.pdf"));
        QPainter painter(&writer);
        Canvas canvas(&painter);
        canvas.SetBudget(&budget);
        canvas.SetFont(Font("Arial", -12));
        for (int i = 0; i < 3; ++i)
            canvas.TextRect(TRect(0, 0, 8000, 8000), 0, 100 * i, text);
        if (room)
            EXPECT_GE(budget.KeptBytes() - before, int64_t(text.size()));
        else
            EXPECT_EQ(budget.KeptBytes(), before);
        EXPECT_FALSE(budget.Passed());
    }
}

// Past the fonts its fixed allowance holds, a font a run uses counts its work in the run's budget
// once, whatever the process holds: specs that make the same font (names mapped alike, heights
// past the largest size) count once, and a scaled page uses the size it shows too.
TEST(FontBudget, AFontMadeForARunCountsInItsBudget) {
    RunBudget budget;
    budget.SetLimits(0, 1, 100 * RunBudget::FontSteps);
    budget.Start();
    const auto fill = [&] {
        for (int i = 0; i < int(RunBudget::FontsKept); ++i) // the fonts the fixed allowance holds
            MeasureFont(Font("宋体", -(8000 + i)), &budget);
    };
    fill();
    ASSERT_EQ(budget.Steps(), 0);
    struct Case {
        FontSpec font;
        int64_t made; // fonts the run pays for by measuring it, after the cases before
    };
    const std::vector<Case> cases = {
        {Font("宋体", -1731), 1},
        {Font("SimSun", -1731), 0},
        {Font("No such font", -1731), 0},
        {Font("宋体", -1731, fsBold), 1},
        {Font("Arial", -1731), 1},
        {Font("Helvetica", -1731), 0},
        {Font("宋体", -30001, fsItalic), 1},
        {Font("宋体", -40001, fsItalic), 0},
        {Font("宋体", -1733), 1},
    };
    int64_t steps = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font.Name + " " + std::to_string(c.font.Height));
        MeasureFont(c.font, &budget);
        MeasureTextWidth(c.font, "Ab", &budget);
        steps += c.made * RunBudget::FontSteps;
        EXPECT_EQ(budget.Steps(), steps);
    }
    EXPECT_EQ(budget.KeptBytes(), 0); // the memory a font holds counts while it is made

    // What a run pays depends on the run alone: another run of the same fonts pays the same,
    // though the process holds them now.
    const int64_t first = budget.Steps();
    budget.Start();
    fill();
    for (const Case& c : cases)
        MeasureFont(c.font, &budget);
    EXPECT_EQ(budget.Steps(), first);

    // On a page shown at half size the size shown is made as well.
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.scale(0.5, 0.5);
    Canvas canvas(&painter);
    canvas.SetBudget(&budget);
    canvas.SetFont(Font("宋体", -1735));
    // Each drawing of the text is charged its shaping beside.
    const int64_t shaping = ShapingSteps("Ab");
    canvas.TextRect(TRect(0, 0, 800, 600), 0, 0, "Ab");
    EXPECT_EQ(budget.Steps(), steps + 2 * RunBudget::FontSteps + shaping);
    canvas.TextRect(TRect(0, 0, 800, 600), 0, 100, "Ab");
    EXPECT_EQ(budget.Steps(), steps + 2 * RunBudget::FontSteps + 2 * shaping);
    EXPECT_FALSE(budget.Passed());
}

// A run whose allowance cannot pay for another font stops with the work budget's message; a
// font it used before is still measured.
TEST(FontBudget, AFontPastTheAllowanceStopsTheRun) {
    RunBudget budget;
    budget.SetLimits(0, 1, RunBudget::FontSteps + RunBudget::FontSteps / 2);
    budget.Start();
    for (int i = 0; i < int(RunBudget::FontsKept); ++i)
        MeasureFont(Font("宋体", -(8000 + i)), &budget);
    EXPECT_EQ(MeasureFont(Font("宋体", -1741), &budget).Height, 1741);
    try {
        MeasureFont(Font("宋体", -1742), &budget);
        ADD_FAILURE() << "no message";
    } catch (const RunBudgetExceeded& e) {
        EXPECT_EQ(e.what(), budget.WorkMessage());
    }
    EXPECT_TRUE(budget.Passed());
    EXPECT_EQ(MeasureFont(Font("宋体", -1741), &budget).Height, 1741);
}

// A font made for one spec answers for every spec that makes the same font exactly as that spec's
// own font made afresh: measured after its twin, and again once the process made so many other
// fonts that it let both go.
TEST(FontBudget, AFontSharedBySpecsMeasuresAsItsOwn) {
    const std::vector<std::pair<FontSpec, FontSpec>> twins = {
        {Font("宋体", -1751), Font("Unknown name", -1751)},
        {Font("Arial", -1752, fsBold), Font("helvetica", -1752, fsBold)},
        {Font("宋体", -20000, fsUnderline), Font("宋体", -2000000, fsUnderline)},
    };
    const std::vector<std::string> texts = {"Ab", "A quick line 123", "中文 mixed", ""};
    auto measures = [&](const FontSpec& font) {
        std::vector<int> out{MeasureFont(font).Ascent, MeasureFont(font).Descent};
        for (const std::string& text : texts)
            out.push_back(MeasureTextWidth(font, text));
        return out;
    };
    for (const auto& [first, twin] : twins) {
        SCOPED_TRACE(twin.Name + " " + std::to_string(twin.Height));
        measures(first);
        const std::vector<int> warm = measures(twin);
        for (int i = 0; i < 300; ++i) // past what the process keeps
            MeasureFont(Font("宋体", -(3000 + i)));
        EXPECT_EQ(measures(twin), warm);
    }
}

namespace {

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The objects of a PDF file by number: their dictionaries, and their streams inflated.
struct PdfObjects {
    std::map<int, QByteArray> dictionaries, streams;
    explicit PdfObjects(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray pdf = file.readAll();
        static const QRegularExpression object("(\\d+) 0 obj\\b");
        // Latin-1, so that places in the text are places in the file.
        for (auto it = object.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
            const auto match = it.next();
            const qsizetype begin = match.capturedEnd(), end = pdf.indexOf("endobj", begin);
            const QByteArray body = pdf.mid(begin, end - begin);
            const int number = match.captured(1).toInt();
            const qsizetype stream = body.indexOf("stream\n");
            dictionaries[number] = stream < 0 ? body : body.left(stream);
            if (stream < 0)
                continue;
            QByteArray data = body.mid(stream + 7, body.lastIndexOf("endstream") - stream - 7);
            // qUncompress takes the expected size first, big-endian; it grows past a short guess.
            if (body.left(stream).contains("/FlateDecode"))
                data = qUncompress(QByteArray("\x00\x10\x00\x00", 4) + data);
            streams[number] = data;
        }
    }
    // The number of the object a dictionary names after key ("/Contents 8 0 R"); 0 when none.
    static int Reference(const QByteArray& dictionary, const QByteArray& key) {
        const QRegularExpression named(QRegularExpression::escape(QString::fromLatin1(key)) +
                                       "\\s+(\\d+) 0 R");
        const auto match = named.match(QString::fromLatin1(dictionary));
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
};

// A font's ToUnicode map: character codes to the characters they stand for.
std::map<int, std::u32string> ToUnicode(const QByteArray& cmap) {
    std::map<int, std::u32string> codes;
    // UTF-16, big-endian.
    auto text = [](const QString& hex) {
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        std::u16string units;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            units += char16_t((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1]));
        return QString::fromStdU16String(units).toStdU32String();
    };
    const QString map = QString::fromLatin1(cmap);
    static const QRegularExpression range(
        "<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(\\[[^\\]]*\\]|<[0-9A-Fa-f]*>)");
    for (const QString& section : map.split("beginbfrange").mid(1)) {
        for (auto it = range.globalMatch(section.left(section.indexOf("endbfrange"))); it.hasNext();) {
            const auto m = it.next();
            const int low = m.captured(1).toInt(nullptr, 16), high = m.captured(2).toInt(nullptr, 16);
            const QString to = m.captured(3);
            if (to.startsWith('[')) {
                const QStringList each =
                    to.mid(1, to.size() - 2).split(QRegularExpression("[<>\\s]+"), Qt::SkipEmptyParts);
                for (int code = low; code <= high && code - low < each.size(); ++code)
                    codes[code] = text(each[code - low]);
            } else {
                std::u32string first = text(to.mid(1, to.size() - 2));
                for (int code = low; code <= high && !first.empty(); ++code, ++first.back())
                    codes[code] = first;
            }
        }
    }
    static const QRegularExpression single("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]*)>");
    for (const QString& section : map.split("beginbfchar").mid(1))
        for (auto it = single.globalMatch(section.left(section.indexOf("endbfchar"))); it.hasNext();) {
            const auto m = it.next();
            codes[m.captured(1).toInt(nullptr, 16)] = text(m.captured(2));
        }
    return codes;
}

// The text of a PDF file as a reader that keeps overlapping text reads it: every string its
// pages show (Tj and TJ) outside a span whose ActualText is empty, each code read through its
// font's ToUnicode map, in the order written.
std::u32string ReadPdfText(const QString& path) {
    const PdfObjects pdf(path);
    std::u32string read;
    for (const auto& [number, page] : pdf.dictionaries) {
        if (!page.contains("/Type /Page\n"))
            continue;
        const QByteArray resources = pdf.dictionaries.count(PdfObjects::Reference(page, "/Resources"))
                                         ? pdf.dictionaries.at(PdfObjects::Reference(page, "/Resources"))
                                         : QByteArray();
        std::map<QByteArray, std::map<int, std::u32string>> fonts;
        static const QRegularExpression fontName("/(F\\d+)\\s+(\\d+) 0 R");
        for (auto it = fontName.globalMatch(QString::fromLatin1(resources)); it.hasNext();) {
            const auto m = it.next();
            const auto font = pdf.dictionaries.find(m.captured(2).toInt());
            if (font == pdf.dictionaries.end())
                continue;
            const auto cmap = pdf.streams.find(PdfObjects::Reference(font->second, "/ToUnicode"));
            if (cmap != pdf.streams.end())
                fonts[m.captured(1).toLatin1()] = ToUnicode(cmap->second);
        }
        const auto content = pdf.streams.find(PdfObjects::Reference(page, "/Contents"));
        if (content == pdf.streams.end())
            continue;
        // Tokens one by one: the operands since the last operator, the spans open and whether each
        // hides its text.
        const QByteArray& c = content->second;
        std::vector<QByteArray> operands;
        std::vector<bool> spans;
        const std::map<int, std::u32string>* font = nullptr;
        auto hidden = [&] { return std::find(spans.begin(), spans.end(), true) != spans.end(); };
        auto show = [&](const QByteArray& hex) {
            const QByteArray bytes = QByteArray::fromHex(hex.mid(1, hex.size() - 2));
            for (qsizetype i = 0; font && i + 1 < bytes.size(); i += 2) {
                const auto it = font->find((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1]));
                read += it == font->end() ? std::u32string(U"\uFFFD") : it->second;
            }
        };
        for (qsizetype i = 0; i < c.size();) {
            const char ch = c[i];
            if (std::isspace(static_cast<unsigned char>(ch))) {
                ++i;
            } else if (c.mid(i, 2) == "<<" || c.mid(i, 2) == ">>") {
                operands.push_back(c.mid(i, 2));
                i += 2;
            } else if (ch == '<') {
                const qsizetype end = c.indexOf('>', i);
                operands.push_back(c.mid(i, end - i + 1));
                i = end + 1;
            } else if (ch == '[' || ch == ']') {
                operands.push_back(QByteArray(1, ch));
                ++i;
            } else {
                qsizetype end = i + 1;
                while (end < c.size() && !std::isspace(static_cast<unsigned char>(c[end])) &&
                       !QByteArray("<>[]/").contains(c[end]))
                    ++end;
                const QByteArray token = c.mid(i, end - i);
                i = end;
                if (token.startsWith('/') || token.startsWith('-') || token.startsWith('.') ||
                    std::isdigit(static_cast<unsigned char>(token[0]))) {
                    operands.push_back(token);
                    continue;
                }
                if (token == "Tf" && operands.size() >= 2) {
                    const auto it = fonts.find(operands[operands.size() - 2].mid(1));
                    font = it == fonts.end() ? nullptr : &it->second;
                } else if (token == "BDC" || token == "BMC") {
                    const auto actual = std::find(operands.begin(), operands.end(), "/ActualText");
                    spans.push_back(actual != operands.end() && actual + 1 != operands.end() &&
                                    actual[1] == "<>");
                } else if (token == "EMC" && !spans.empty()) {
                    spans.pop_back();
                } else if ((token == "Tj" || token == "TJ") && !hidden()) {
                    for (const QByteArray& operand : operands)
                        if (operand.startsWith('<') && operand != "<<")
                            show(operand);
                }
                operands.clear();
            }
        }
    }
    return read;
}

// The ink of a box: the darkness of its pixels summed, a black pixel counting 1.
double Ink(const QImage& im, QRect box) {
    double ink = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (im.rect().contains(x, y))
                ink += (255 - qGray(im.pixel(x, y))) / 255.0;
    return ink;
}

} // namespace

TEST(Fonts, BoldIsDrawnBoldOnEveryDeviceWhereTheFallbackFaceHasNone) {
    // A Times New Roman bold field holding Chinese, which falls back to the 宋体 mapping (a face
    // without bold), and Latin, which has a bold face. Drawn on a screen image at 100 % and as
    // the preview at 50 %, on a printer and into a PDF; the two PDF files rasterised by pdftoppm
    // at the same pixel size. Every device shows the Chinese glyphs as heavy as the others do and
    // clearly heavier than in the regular field, at sizes below and above the one from which the
    // screen drew outlines without any bold; and a reader of either PDF file reads each character
    // once.
    if (std::system("command -v pdftoppm > /dev/null 2>&1 && command -v pdffonts > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "poppler-utils is not installed";
    const std::string chinese = "报表合计", text = chinese + " Total 2026";
    const int sizes[] = {20, 72};
    // Fields in quarter millimetres, 1 unit a pixel on the screen and in the rasters at 100 %.
    auto fieldTop = [](int row) { return 40 + 110 * row; };
    auto draw = [&](QPainter& painter) {
        Canvas canvas(&painter);
        canvas.SetBrushStyle(bsClear);
        for (int i = 0; i < 2; ++i)
            for (int bold = 0; bold < 2; ++bold) {
                const int top = fieldTop(i * 2 + bold);
                canvas.SetFont(Font("Times New Roman", -sizes[i], bold ? fsBold : 0));
                canvas.TextRect(TRect(0, top, 700, top + 100), 40, top, text);
            }
    };
    const QSize page(760, 40 + 110 * 4);
    QTemporaryDir dir;
    const std::string pdfPath = dir.filePath("bold.pdf").toStdString();
    const std::string printerPath = dir.filePath("printer.pdf").toStdString();
    {
        QPdfWriter writer(QString::fromStdString(pdfPath));
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QSizeF(page.width() / 4.0, page.height() / 4.0), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.scale(1200 / 25.4 / 4, 1200 / 25.4 / 4);
        draw(painter);
    }
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(printerPath));
        printer.setPageSize(
            QPageSize(QSizeF(page.width() / 4.0, page.height() / 4.0), QPageSize::Millimeter));
        printer.setFullPage(true);
        QPainter painter(&printer);
        ASSERT_EQ(painter.device()->devType(), QInternal::Printer);
        const double k = printer.resolution() / 25.4 / 4;
        painter.scale(k, k);
        draw(painter);
    }
    // One face for each font asked for: the Chinese of both fields in the 宋体 mapping's one face.
    for (const std::string& pdf : {pdfPath, printerPath}) {
        const std::string fonts = Output("pdffonts '" + pdf + "'");
        std::vector<std::string> names;
        size_t line = fonts.find('\n', fonts.find("---"));
        while (line != std::string::npos && line + 1 < fonts.size()) {
            const size_t end = fonts.find('\n', line + 1);
            const std::string row = fonts.substr(line + 1, end - line - 1);
            names.push_back(row.substr(0, row.find(' ')));
            line = end;
        }
        std::sort(names.begin(), names.end());
        ASSERT_EQ(names.size(), 3u) << fonts;
        EXPECT_NE(names[0].find("LiberationSerif"), std::string::npos) << fonts;
        EXPECT_EQ(names[0].find("Bold"), std::string::npos) << fonts;
        EXPECT_NE(names[1].find("LiberationSerif-Bold"), std::string::npos) << fonts;
        EXPECT_NE(names[2].find("UMingCN"), std::string::npos) << fonts;
        // Read as a reader that keeps overlapping text reads it, every character of the four
        // fields once, bold or not (blanks aside: a font's blank glyph reads as its first
        // character, a tab).
        std::u32string read = ReadPdfText(QString::fromStdString(pdf)), drawn;
        std::erase_if(read, [](char32_t c) { return c <= U' '; });
        for (int field = 0; field < 4; ++field)
            drawn += QString::fromStdString(text).remove(' ').toStdU32String();
        std::sort(read.begin(), read.end());
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(QString::fromStdU32String(read).toStdString(),
                  QString::fromStdU32String(drawn).toStdString())
            << pdf;
    }
    const char* shots = std::getenv("QV_SHOTS");
    struct Raster {
        const char* name;
        QImage image;
        double scale;
    };
    std::vector<Raster> rasters;
    for (const double scale : {1.0, 0.5}) {
        QImage screen = WhiteImage(int(page.width() * scale), int(page.height() * scale));
        {
            QPainter painter(&screen);
            painter.scale(scale, scale);
            draw(painter);
        }
        rasters.push_back({scale == 1 ? "screen" : "preview 50 %", screen, scale});
        const std::string resolution = scale == 1 ? "101.6" : "50.8";
        for (const std::string& pdf : {pdfPath, printerPath}) {
            const std::string png = pdf + (scale == 1 ? "-100" : "-50");
            Output("pdftoppm -r " + resolution + " -gray -png -singlefile '" + pdf + "' '" + png + "'");
            rasters.push_back(
                {pdf == pdfPath ? "pdf" : "printer", QImage(QString::fromStdString(png + ".png")), scale});
            ASSERT_FALSE(rasters.back().image.isNull()) << png;
        }
    }
    for (const Raster& r : rasters) {
        if (shots)
            r.image.save(QString("%1/boldfall-canvas-%2-%3.png")
                             .arg(shots, QString(r.name).section(' ', 0, 0))
                             .arg(int(r.scale * 100)));
        for (int i = 0; i < 2; ++i) {
            const FontSpec font = Font("Times New Roman", -sizes[i]);
            const int width = MeasureTextWidth(font, chinese) + MeasureTextWidth(font, " ") / 2;
            double ink[2];
            for (int bold = 0; bold < 2; ++bold) {
                const QRectF box(40 - 4, fieldTop(i * 2 + bold), width + 4, MeasureFont(font).Height);
                const QRectF shown(box.topLeft() * r.scale, box.size() * r.scale);
                ink[bold] = Ink(r.image, shown.toAlignedRect());
            }
            const double screenBold = [&] {
                for (const Raster& s : rasters)
                    if (s.scale == r.scale) {
                        const QRectF box(40 - 4, fieldTop(i * 2 + 1), width + 4, MeasureFont(font).Height);
                        return Ink(s.image,
                                   QRectF(box.topLeft() * r.scale, box.size() * r.scale).toAlignedRect());
                    }
                return 0.0;
            }();
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.scale) + " at " +
                         std::to_string(sizes[i]) + " px: bold ink " + std::to_string(ink[1]) + ", regular " +
                         std::to_string(ink[0]) + ", screen's bold " + std::to_string(screenBold));
            EXPECT_GT(ink[1], 1.25 * ink[0]);
            // Within 12 %: the preview hints glyphs from 12 shown pixels on, which a PDF viewer does not.
            EXPECT_NEAR(ink[1] / screenBold, 1.0, 0.12);
        }
    }
}

TEST(Fonts, ShapedLinesShowOnPdfPagesWhatDrawingThemAsTextShows) {
    // Lines the canvas cannot place glyph by glyph are shaped once, to be drawn, and clipped to
    // their box rather than shaped a second time to find their ink: a page of them, in boxes that
    // hold them and in boxes too narrow, shows and reads as a page of the texts drawn as text,
    // each clipped to its box.
    if (std::system("command -v pdftoppm > /dev/null 2>&1 && command -v pdftotext > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "poppler-utils is not installed";
    const char* texts[] = {
        "#12 يسرد التقرير الفصلي كل طلب ",
        "הדוח הרבעוני מפרט כל הזמנה, עם 42 ",
        "Order 42 — 订单￥12.50, café, заказ, طلب, הזמנה, คำสั่ง, आदेश … ",
        "รายงานรายไตรมาสแสดงคำสั่งซื้อ",
        "त्रैमासिक रिपोर्ट में उत्तरी",
        "طلب\tהזמנה 42",
    };
    const FontSpec spec = Font("宋体", -16);
    auto box = [](size_t i, bool narrow) {
        const int top = 40 + int(i) * 40 + (narrow ? 240 : 0);
        return TRect(40, top - 10, narrow ? 120 : 700, top + 26);
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("shaped.pdf");
    {
        QPdfWriter writer(path);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QSizeF(190, 130), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        painter.scale(1200 / 25.4 / 4, 1200 / 25.4 / 4);
        {
            Canvas canvas(&painter);
            canvas.SetBrushStyle(bsClear);
            canvas.SetFont(spec);
            for (size_t i = 0; i < std::size(texts); ++i)
                for (const bool narrow : {false, true}) {
                    const TRect r = box(i, narrow);
                    canvas.TextRect(r, r.Left + 2, r.Top + 10, texts[i]);
                }
        }
        writer.newPage();
        painter.setFont(MakeQFont(spec));
        painter.setPen(QPen(MakeQColor(spec.Color)));
        for (size_t i = 0; i < std::size(texts); ++i)
            for (const bool narrow : {false, true}) {
                const TRect r = box(i, narrow);
                painter.save();
                painter.setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()));
                painter.drawText(QPointF(r.Left + 2, r.Top + 10 + MeasureFont(spec).Ascent),
                                 QString::fromUtf8(texts[i]));
                painter.restore();
            }
    }
    const std::string pdf = path.toStdString();
    QImage pages[2];
    for (int page = 0; page < 2; ++page) {
        const std::string png = pdf + "-" + std::to_string(page + 1);
        Output("pdftoppm -r 200 -gray -png -singlefile -f " + std::to_string(page + 1) + " -l " +
               std::to_string(page + 1) + " '" + pdf + "' '" + png + "'");
        pages[page] = QImage(QString::fromStdString(png + ".png"));
        ASSERT_FALSE(pages[page].isNull()) << png;
    }
    EXPECT_GT(Ink(pages[0], pages[0].rect()), 1000);
    ASSERT_EQ(pages[0].size(), pages[1].size());
    int differ = 0;
    for (int y = 0; y < pages[0].height(); ++y)
        for (int x = 0; x < pages[0].width(); ++x)
            differ += pages[0].pixel(x, y) != pages[1].pixel(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(Output("pdftotext -f 1 -l 1 '" + pdf + "' -"), Output("pdftotext -f 2 -l 2 '" + pdf + "' -"));
}
