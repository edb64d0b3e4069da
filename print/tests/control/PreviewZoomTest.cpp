// The preview at zoom, checked by pixels on the sample report against what a PDF viewer shows:
// each amount of every page at 50 %, 75 % and fit, beside poppler's raster of the same page at
// the same pixel size.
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
#include <cmath>
#include <cstdio>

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
    frame.Report()->LoadStructText(file.Report.GetMsgFieldsStr());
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

    // The amounts of each page, with the cells of their decimal points and thousands commas, in
    // page units, placed as the text control places right-aligned text (inside a one-unit frame,
    // two units in).
    const FontSpec font; // the sample's fields use the default font
    struct Amount {
        QRect box;
        std::vector<QRect> marks;
    };
    const auto pages = QVDumpPages(report);
    ASSERT_GT(pages.size(), 1u);
    std::vector<std::vector<Amount>> amounts(pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        for (const TQVDumpControl& c : pages[i].Controls) {
            if (c.Name != "Amount" && c.Name != "Subtotal" && c.Name != "Total")
                continue;
            Amount a{QRect(c.Bounds.Left * 4, c.Bounds.Top * 4, c.Bounds.Width() * 4, c.Bounds.Height() * 4),
                     {}};
            ASSERT_NE(c.Text.find('.'), std::string::npos) << c.Text;
            const int x = a.box.right() - 1 - MeasureTextWidth(font, c.Text) - 2 + 1;
            for (size_t at = 0; at < c.Text.size(); ++at)
                if (c.Text[at] == '.' || c.Text[at] == ',') {
                    const int left = x + MeasureTextWidth(font, c.Text.substr(0, at));
                    const int right = x + MeasureTextWidth(font, c.Text.substr(0, at + 1));
                    a.marks.push_back(QRect(left, a.box.top() + 3, right - left, MeasureFont(font).Height));
                }
            amounts[i].push_back(std::move(a));
        }

    for (const char* zoom : {"50", "75", "适当"}) {
        const std::string zoomName = zoom == std::string("适当") ? "fit" : zoom;
        frame.ApplyZoomText(zoom);
        const double z = std::fabs(frame.View()->Client()->GetZoom());
        ASSERT_LT(z, 0.9) << zoom;
        std::vector<double> differences;
        int marks = 0;
        for (size_t i = 0; i < pages.size(); ++i) {
            report.SetCurrentPage(int(i) + 1);
            const QImage shown =
                frame.View()->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The sheet's corner on the canvas, as the canvas places it: ten units in, less the scroll.
            const QPointF sheet(10 * z - int(report.GetHorzScroll() * z),
                                10 * z - int(report.GetVertScroll() * z));
            const std::string stem =
                dir.filePath(QString("page-%1-%2").arg(zoomName.c_str()).arg(i + 1)).toStdString();
            char resolution[32];
            std::snprintf(resolution, sizeof resolution, "%.6f", 101.6 * z);
            qvtest::Run("pdftoppm -r " + std::string(resolution) + " -f " + std::to_string(i + 1) + " -l " +
                        std::to_string(i + 1) + " -gray -png -singlefile '" + pdf + "' '" + stem + "'");
            const QImage viewer(QString::fromStdString(stem + ".png"));
            ASSERT_FALSE(viewer.isNull()) << stem;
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
            auto inside = [&](const QRect& r) {
                return QRect(
                    QPoint(int(std::ceil(sheet.x() + r.left() * z)), int(std::ceil(sheet.y() + r.top() * z))),
                    QPoint(int(std::floor(sheet.x() + (r.right() + 1) * z)) - 1,
                           int(std::floor(sheet.y() + (r.bottom() + 1) * z)) - 1));
            };
            for (const Amount& a : amounts[i]) {
                const QRect box = around(a.box, sheet);
                if (!shown.rect().contains(box))
                    continue;
                const QRect onViewer =
                    around(a.box, {sheet.x() - std::floor(sheet.x()), sheet.y() - std::floor(sheet.y())});
                differences.push_back(InkDifference(shown, box, viewer, onViewer));
                if (zoomName != "50")
                    continue;
                // Every decimal point and thousands comma keeps ink of its own, darker than grey 112
                // of 255 (smoothed at their size without more, they fade to about 157).
                for (const QRect& mark : a.marks) {
                    const QRect cell = inside(mark);
                    int darkest = 255;
                    for (int y = cell.top(); y <= cell.bottom(); ++y)
                        for (int x = cell.left(); x <= cell.right(); ++x)
                            darkest = std::min(darkest, Grey(shown, x, y));
                    EXPECT_LT(darkest, 112) << "page " << i + 1 << " mark at " << cell.x() << "," << cell.y();
                    ++marks;
                }
            }
        }
        ASSERT_GT(differences.size(), 20u) << zoom;
        std::sort(differences.begin(), differences.end());
        const double median = differences[differences.size() / 2];
        const double worst = differences.back();
        std::printf(
            "preview zoom %s: %zu amounts, ink difference from the PDF viewer median %.3f worst %.3f\n",
            zoomName.c_str(), differences.size(), median, worst);
        // Drawn at 100 % and reduced, amounts were two to four times as far off (median 2.9 at 50 %,
        // 3.0 at 75 %, 3.8 at fit). Hinting and the raised coverage of small text keep them
        // somewhat darker and crisper than the viewer's.
        EXPECT_LT(median, 1.6) << zoom;
        EXPECT_LT(worst, 2) << zoom;
        if (zoomName == "50") {
            EXPECT_GT(marks, 40);
        }
    }
}

} // namespace
} // namespace qvtest
