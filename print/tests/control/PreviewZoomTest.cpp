// The preview at zoom, checked by pixels on the sample report against what a PDF viewer shows:
// each amount of every page at 50 %, 75 % and fit, and each character of it, and the rule under
// the header and the frames beside the numbers and dates, beside poppler's raster of the same page
// at the same pixel size.
#include "print/tests/control/ControlTestSupport.h"

#include "print/FramPrint.h"
#include "print/QVPageDump.h"
#include "print/QVReportClient.h"
#include "print/QVReportPrinter.h"
#include "utility/NVReportFile.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>

namespace qvtest {
namespace {

// The rows the program puts in its sample table on first start.
Table SampleRows() {
    const char* const regions[] = {"华北", "华东", "华南", "西南"};
    const char* const products[] = {"绿茶", "红茶", "乌龙茶", "普洱茶", "茉莉花茶", "白茶"};
    Table t{{"id", "region", "product", "sale_date", "amount"},
            {ftInteger, ftString, ftString, ftString, ftFloat},
            {}};
    for (int n = 0; n < 300; ++n) {
        const int r = n / 75;
        char date[16];
        std::snprintf(date, sizeof date, "2026-%02d-%02d", (n * 37) % 360 / 30 + 1, (n * 37) % 30 + 1);
        t.rows.push_back({Variant(n + 1), Variant(std::string(regions[r])),
                          Variant(std::string(products[(n * 7 + r) % 6])), Variant(std::string(date)),
                          Variant(double((n * 7919) % 90000 + 1000) / 100.0)});
    }
    return t;
}

int Grey(const QImage& im, int x, int y) {
    return im.rect().contains(x, y) ? qGray(im.pixel(x, y)) : 255;
}

// How far an amount as shown differs from the PDF viewer's: the grey levels of the pixels of its
// box, summed as absolute differences and divided by the ink of the viewer's box (the darkness of
// its pixels, summed), at the best alignment of the two within a pixel each way, since the sheet
// may start a fraction of a pixel into the canvas. 0 is the same picture; each unit is as much
// ink again as the viewer shows, put where it has none or missing where it has some.
double InkDifference(const QImage& shown, QRect box, const QImage& viewer, QRect viewerBox) {
    double best = 1e9;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            long difference = 0, ink = 0;
            for (int y = 0; y < box.height(); ++y)
                for (int x = 0; x < box.width(); ++x) {
                    const int v = Grey(viewer, viewerBox.left() + x + dx, viewerBox.top() + y + dy);
                    difference += std::abs(Grey(shown, box.left() + x, box.top() + y) - v);
                    ink += 255 - v;
                }
            if (ink > 0)
                best = std::min(best, double(difference) / ink);
        }
    return best;
}

// A character's cell cut from a picture: its grey levels, with a pixel of its surroundings on
// every side.
struct Cell {
    int width = 0, height = 0;
    std::vector<uint8_t> grey; // (width + 2) x (height + 2), row by row
    // The row y (-1 to height) from its pixel x = 0: x runs from -1 to width.
    const uint8_t* Row(int y) const { return grey.data() + (y + 1) * (width + 2) + 1; }
};

Cell CutCell(const QImage& im, QRect box) {
    Cell cell{box.width(), box.height(), {}};
    for (int y = -1; y <= box.height(); ++y)
        for (int x = -1; x <= box.width(); ++x)
            cell.grey.push_back(uint8_t(Grey(im, box.left() + x, box.top() + y)));
    return cell;
}

// How far two cells differ, in pixels of full ink: the grey levels of the first cell's pixels and
// those of the second's at the same place, summed as absolute differences and divided by 255, at
// the best alignment of the two within a pixel each way (white past the second's surroundings).
// An alignment is left as soon as its sum reaches stopAt: the answer is exact below stopAt and
// stopAt or more otherwise, which is all a search for the nearest cell needs. Test arithmetic over
// vectors it has just sized, run millions of times: left out of the sanitizers' and the fuzzer's
// instrumentation, which made it most of this test's time there.
#if defined(__clang__)
#define QV_UNINSTRUMENTED __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define QV_UNINSTRUMENTED
#endif
QV_UNINSTRUMENTED double CellDistance(const Cell& a, const Cell& b, double stopAt = 1e9) {
    const long long limit = static_cast<long long>(std::ceil(stopAt * 255));
    long long best = limit;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            long long difference = 0;
            for (int y = 0; y < a.height && difference < best; ++y) {
                const uint8_t* rowA = a.Row(y);
                const int by = y + dy;
                const uint8_t* rowB = by >= -1 && by <= b.height ? b.Row(by) : nullptr;
                for (int x = 0; x < a.width; ++x) {
                    const int bx = x + dx;
                    const int v = rowB && bx >= -1 && bx <= b.width ? rowB[bx] : 255;
                    const int d = rowA[x] - v;
                    difference += d < 0 ? -d : d;
                }
            }
            best = std::min(best, difference);
        }
    return best / 255.0;
}
#undef QV_UNINSTRUMENTED

// A line across a page (a rule, or the top or bottom of a frame): its row and its ends, in units.
struct Rule {
    int y, left, right;
};

// How a rule shows in a picture whose page starts at origin, drawn at zoom z: at each pixel
// along it, five pixels in from its ends, the darkest pixel within a pixel of its row and the
// darkness of those three summed (its width in pixels of full ink). A place with ink two or three
// pixels off the row in either picture (a character beside the rule) is left out.
struct RuleShown {
    double darkest = 0, width = 0; // means over the places compared
    int places = 0;
};

void CompareRule(const QImage& shown, QPointF sheet, const QImage& viewer, QPointF onViewer, const Rule& r,
                 double z, RuleShown& a, RuleShown& b) {
    // The line runs half a unit below its row's top.
    const int rowShown = int(std::floor(sheet.y() + (r.y + 0.5) * z));
    const int rowViewer = int(std::floor(onViewer.y() + (r.y + 0.5) * z));
    const int from = int(std::ceil(r.left * z)) + 5, to = int(std::floor(r.right * z)) - 5;
    double darkA = 0, darkB = 0, widthA = 0, widthB = 0;
    int places = 0;
    for (int along = from; along <= to; ++along) {
        const int xa = int(std::floor(sheet.x())) + along, xb = int(std::floor(onViewer.x())) + along;
        bool clear = true;
        for (int off : {-3, -2, 2, 3})
            clear =
                clear && Grey(shown, xa, rowShown + off) == 255 && Grey(viewer, xb, rowViewer + off) == 255;
        if (!clear)
            continue;
        int darkestA = 255, darkestB = 255;
        double inkA = 0, inkB = 0;
        for (int off = -1; off <= 1; ++off) {
            darkestA = std::min(darkestA, Grey(shown, xa, rowShown + off));
            darkestB = std::min(darkestB, Grey(viewer, xb, rowViewer + off));
            inkA += (255 - Grey(shown, xa, rowShown + off)) / 255.0;
            inkB += (255 - Grey(viewer, xb, rowViewer + off)) / 255.0;
        }
        darkA += darkestA;
        darkB += darkestB;
        widthA += inkA;
        widthB += inkB;
        ++places;
    }
    if (places == 0)
        return;
    a = {darkA / places, widthA / places, places};
    b = {darkB / places, widthB / places, places};
}

TEST(PreviewZoom, AmountsReadAsAPdfViewerShowsThemAtEveryZoomBelowOneHundredPercent) {
    TNVReportFile file;
    ASSERT_TRUE(file.LoadFromFile(QV_SAMPLE_REPORT)) << Errors();
    RecordingUi ui;
    TFramPrint frame;
    const Table table = SampleRows();
    frame.Report()->OnGetRecordSet = [&table](TQVReport* r) {
        TableSource source(table);
        r->RecordSet()->LoadFromRowSource(&source);
    };
    // The sample with frames of one unit around its numbers and dates, beside their digits.
    std::string text = file.Report.GetMsgFieldsStr();
    for (const char* framed : {"Id", "SaleDate"}) {
        const std::string clear = "<Name='" + std::string(framed) + "'/><FrameStyle='5'/>";
        const size_t at = text.find(clear);
        ASSERT_NE(at, std::string::npos) << framed;
        text.replace(at, clear.size(), "<Name='" + std::string(framed) + "'/><FrameStyle='0'/>");
    }
    frame.Report()->LoadStructText(text);
    frame.resize(900, 700);
    frame.show();
    ASSERT_TRUE(frame.Preview()) << Errors();
    TQVReport& report = *frame.Report();
    QTemporaryDir dir;
    const std::string pdf = dir.filePath("sample.pdf").toStdString();
    ASSERT_TRUE(TQVReportPrinter(&report).PrintToPdf(pdf, 0, 0)) << Errors();
    const QString shots = qEnvironmentVariable("QV_PREVIEW_SHOTS"); // where to keep the images
    if (!shots.isEmpty())
        QDir().mkpath(shots);

    // The amounts of each page, with the cells of their characters, in page units, placed as the
    // text control places right-aligned text (inside a one-unit frame, two units in).
    const FontSpec font; // the sample's fields use the default font
    struct Amount {
        QRect box;
        std::vector<std::pair<char, QRect>> characters;
    };
    const auto pages = QVDumpPages(report);
    ASSERT_GT(pages.size(), 1u);
    std::vector<std::vector<Amount>> amounts(pages.size());
    // The rule under the page header and the tops and bottoms of the frames, in units.
    std::vector<std::vector<Rule>> rules(pages.size());
    std::string seen;
    for (size_t i = 0; i < pages.size(); ++i)
        for (const TQVDumpControl& c : pages[i].Controls) {
            const TRect units(c.Bounds.Left * 4, c.Bounds.Top * 4, c.Bounds.Right * 4, c.Bounds.Bottom * 4);
            if (c.Name == "HeadLine")
                rules[i].push_back({units.Top, units.Left, units.Right});
            if (c.Name == "Id" || c.Name == "SaleDate")
                for (const int y : {units.Top, units.Bottom})
                    rules[i].push_back({y, units.Left, units.Right});
            if (c.Name != "Amount" && c.Name != "Subtotal" && c.Name != "Total")
                continue;
            Amount a{QRect(c.Bounds.Left * 4, c.Bounds.Top * 4, c.Bounds.Width() * 4, c.Bounds.Height() * 4),
                     {}};
            ASSERT_NE(c.Text.find('.'), std::string::npos) << c.Text;
            const int x = a.box.right() - 1 - MeasureTextWidth(font, c.Text) - 2 + 1;
            for (size_t at = 0; at < c.Text.size(); ++at) {
                const int left = x + MeasureTextWidth(font, c.Text.substr(0, at));
                const int right = x + MeasureTextWidth(font, c.Text.substr(0, at + 1));
                a.characters.emplace_back(
                    c.Text[at], QRect(left, a.box.top() + 3, right - left, MeasureFont(font).Height));
                if (seen.find(c.Text[at]) == std::string::npos)
                    seen += c.Text[at];
            }
            amounts[i].push_back(std::move(a));
        }
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen, ",.0123456789"); // every digit, the point and the thousands comma

    for (const char* zoom : {"50", "75", "适当"}) {
        const std::string zoomName = zoom == std::string("适当") ? "fit" : zoom;
        frame.ApplyZoomText(zoom);
        const double z = std::fabs(frame.View()->Client()->GetZoom());
        ASSERT_LT(z, 0.9) << zoom;
        std::vector<double> differences;
        // Over the rules and frames: how much lighter their darkest pixels are than the viewer's
        // (grey levels), how far their width differs (pixels), and the thinnest.
        int ruleCount = 0;
        double worstDarker = -255, worstWidth = 0, thinnest = 1e9;
        // Each character as shown with the same character as the viewer shows it, and the viewer's
        // characters by their pixels (one of each different picture).
        std::vector<QImage> shownPages, viewerPages;
        std::vector<std::tuple<char, Cell, Cell>> characters;
        std::map<std::pair<char, std::vector<uint8_t>>, Cell> viewerCharacters;
        for (size_t i = 0; i < pages.size(); ++i) {
            report.SetCurrentPage(int(i) + 1);
            shownPages.push_back(
                frame.View()->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32));
            // The sheet's corner on the canvas, as the canvas places it: ten units in, at a whole
            // pixel, less the scroll.
            const QPointF sheet(std::round(10 * z) - int(report.GetHorzScroll() * z),
                                std::round(10 * z) - int(report.GetVertScroll() * z));
            const std::string stem =
                dir.filePath(QString("page-%1-%2").arg(zoomName.c_str()).arg(i + 1)).toStdString();
            char resolution[32];
            std::snprintf(resolution, sizeof resolution, "%.6f", 101.6 * z);
            qvtest::Run("pdftoppm -r " + std::string(resolution) + " -f " + std::to_string(i + 1) + " -l " +
                        std::to_string(i + 1) + " -gray -png -singlefile '" + pdf + "' '" + stem + "'");
            viewerPages.emplace_back(QString::fromStdString(stem + ".png"));
            ASSERT_FALSE(viewerPages.back().isNull()) << stem;
        }
        for (size_t i = 0; i < pages.size(); ++i) {
            const QImage& shown = shownPages[i];
            const QImage& viewer = viewerPages[i];
            report.SetCurrentPage(int(i) + 1);
            const QPointF sheet(std::round(10 * z) - int(report.GetHorzScroll() * z),
                                std::round(10 * z) - int(report.GetVertScroll() * z));
            if (!shots.isEmpty()) {
                shown.save(QString("%1/preview-%2-page%3.png").arg(shots, zoomName.c_str()).arg(i + 1));
                viewer.save(QString("%1/pdftoppm-%2-page%3.png").arg(shots, zoomName.c_str()).arg(i + 1));
            }
            // A box in page units: in the canvas (whole pixels around it) and in the viewer's page.
            auto around = [&](const QRect& r, QPointF at) {
                return QRect(
                    QPoint(int(std::floor(at.x() + r.left() * z)), int(std::floor(at.y() + r.top() * z))),
                    QPoint(int(std::ceil(at.x() + (r.right() + 1) * z)) - 1,
                           int(std::ceil(at.y() + (r.bottom() + 1) * z)) - 1));
            };
            const QPointF onViewer(sheet.x() - std::floor(sheet.x()), sheet.y() - std::floor(sheet.y()));
            for (const Rule& r : rules[i]) {
                RuleShown a, b;
                CompareRule(shown, sheet, viewer, onViewer, r, z, a, b);
                if (a.places < 10 ||
                    !shown.rect().contains(QPoint(int(sheet.x() + r.right * z), int(sheet.y() + r.y * z))))
                    continue;
                ++ruleCount;
                worstDarker = std::max(worstDarker, a.darkest - b.darkest);
                worstWidth = std::max(worstWidth, std::fabs(a.width - b.width));
                thinnest = std::min(thinnest, a.width);
            }
            for (const Amount& a : amounts[i]) {
                const QRect box = around(a.box, sheet);
                if (!shown.rect().contains(box))
                    continue;
                differences.push_back(InkDifference(shown, box, viewer, around(a.box, onViewer)));
                for (const auto& [c, r] : a.characters) {
                    Cell fromViewer = CutCell(viewer, around(r, onViewer));
                    viewerCharacters.emplace(std::make_pair(c, fromViewer.grey), fromViewer);
                    characters.emplace_back(c, CutCell(shown, around(r, sheet)), std::move(fromViewer));
                }
            }
        }
        // Lines a pixel wide at least and as dark as the viewer draws them (a hairline there is a
        // black pixel; drawn at its width, it was grey: 128 at 50 %, 77 at fit).
        std::printf(
            "preview zoom %s: %d rules and frame edges, lighter than the viewer's by %.1f grey levels "
            "at most, width off by %.2f pixels at most, the thinnest %.2f pixels\n",
            zoomName.c_str(), ruleCount, worstDarker, worstWidth, thinnest);
        EXPECT_GT(ruleCount, 20) << zoom;
        EXPECT_LT(worstDarker, 16) << zoom;
        EXPECT_LT(worstWidth, 0.35) << zoom;
        EXPECT_GE(thinnest, 0.9) << zoom;
        ASSERT_GT(differences.size(), 20u) << zoom;
        std::sort(differences.begin(), differences.end());
        const double median = differences[differences.size() / 2];
        const double worst = differences.back();
        // Each character as shown is nearer to the same character as the viewer shows it than to
        // any other character the viewer shows: a digit by a quarter pixel of full ink at least (the
        // viewer's own 0 and 6 differ by half a pixel at 50 %), a point or a comma, whose few pixels
        // differ from each other's by a sixth of one at 50 %, by a tenth.
        double nearestDigit = 1e9, nearestMark = 1e9;
        std::map<char, int> count;
        std::map<std::string, int> misread;
        // The nearest other character depends only on the character and its picture as shown, and
        // most characters are shown alike many times: found once for each.
        std::map<std::tuple<char, int, std::vector<uint8_t>>, std::pair<double, char>> nearestOther;
        for (const auto& [c, shownCell, viewerCell] : characters) {
            const double same = CellDistance(shownCell, viewerCell);
            auto [found, isNew] = nearestOther.try_emplace({c, shownCell.width, shownCell.grey}, 1e9, '\0');
            if (isNew)
                for (const auto& [key, cell] : viewerCharacters)
                    if (key.first != c) {
                        const double distance = CellDistance(shownCell, cell, found->second.first);
                        if (distance < found->second.first)
                            found->second = {distance, key.first};
                    }
            const auto [other, as] = found->second;
            const bool digit = c >= '0' && c <= '9';
            double& nearest = digit ? nearestDigit : nearestMark;
            nearest = std::min(nearest, other - same);
            if (other < same + (digit ? 0.25 : 0.1))
                ++misread[std::string(1, c) + " as " + as];
            ++count[c];
        }
        for (const auto& [what, times] : misread)
            ADD_FAILURE() << zoomName << ": " << times << " times a " << what;
        EXPECT_EQ(count.size(), 12u) << zoomName;
        std::printf(
            "preview zoom %s: %zu amounts, ink difference from the PDF viewer median %.3f worst %.3f; "
            "%zu characters, the nearest other character further than their own by %.2f pixels "
            "(digits), %.2f (points and commas)\n",
            zoomName.c_str(), differences.size(), median, worst, characters.size(), nearestDigit,
            nearestMark);
        // Drawn as the viewer rasterises them, amounts differ by about 0.01 (rounding of coverage).
        // Drawn at 100 % and reduced, they were off by a median of 2.9 at 50 %, 3.0 at 75 % and 3.8
        // at fit; hinted with their coverage raised, by 1.3, 0.93 and 1.5.
        EXPECT_LT(median, 0.1) << zoom;
        EXPECT_LT(worst, 0.2) << zoom;
    }
}

} // namespace
} // namespace qvtest
