// The preview at zoom, checked by pixels on the sample report: below 100 % text stays legible,
// close to the page drawn at 100 % and scaled down smoothly.
#include "print/tests/control/ControlTestSupport.h"

#include "print/FramPrint.h"
#include "print/QVPageDump.h"
#include "print/QVReportClient.h"
#include "utility/NVReportFile.h"

#include <QImage>
#include <QPainter>

#include <cmath>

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
    return qGray(im.pixel(x, y));
}

TEST(PreviewZoom, AmountsStayLegibleBelowOneHundredPercent) {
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

    // The amounts of page 1 and the cells of their decimal points, in page units, placed as the
    // text control places right-aligned text (inside a one-unit frame, two units in).
    const FontSpec font; // the sample's fields use the default font
    struct Amount {
        QRect box, point;
    };
    std::vector<Amount> amounts;
    const auto pages = QVDumpPages(report);
    for (const TQVDumpControl& c : pages.at(0).Controls) {
        if (c.Name != "Amount")
            continue;
        const QRect box(c.Bounds.Left * 4, c.Bounds.Top * 4, c.Bounds.Width() * 4, c.Bounds.Height() * 4);
        const size_t dot = c.Text.find('.');
        ASSERT_NE(dot, std::string::npos) << c.Text;
        const int x = box.right() - 1 - MeasureTextWidth(font, c.Text) - 2 + 1;
        const int left = x + MeasureTextWidth(font, c.Text.substr(0, dot));
        const int right = x + MeasureTextWidth(font, c.Text.substr(0, dot + 1));
        amounts.push_back({box, QRect(left, box.top() + 3, right - left, MeasureFont(font).Height)});
    }
    ASSERT_GT(amounts.size(), 20u);

    // The page as drawn at 100 %, with the preview's gap before it.
    const QImage page = QVRenderPage(report, 0, 1.0, true);
    for (const char* zoom : {"50", "75", "适当"}) {
        frame.ApplyZoomText(zoom);
        const double z = std::fabs(frame.View()->Client()->GetZoom());
        ASSERT_LT(z, 0.9) << zoom;
        const QImage shown = frame.View()->Client()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Where the canvas shows the page: its first white pixel on the workspace colour.
        const QPoint sheet = SheetOrigin(shown);
        ASSERT_GE(sheet.y(), 0) << zoom;
        const QPointF origin(sheet.x() / z, sheet.y() / z);
        QImage smooth(shown.size(), QImage::Format_RGB32);
        smooth.fill(QVWorkSpaceColor());
        {
            QPainter p(&smooth);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.scale(z, z);
            p.drawImage(origin, page);
        }
        shown.save(QString("/tmp/qv-preview-zoom-%1.png").arg(zoom == std::string("适当") ? "fit" : zoom));
        // A box in page units, in the pixels of the shown canvas (whole pixels inside it).
        auto pixels = [&](const QRect& r) {
            return QRect(QPoint(int(std::ceil((r.left() + origin.x()) * z)),
                                int(std::ceil((r.top() + origin.y()) * z))),
                         QPoint(int(std::floor((r.right() + 1 + origin.x()) * z)) - 1,
                                int(std::floor((r.bottom() + 1 + origin.y()) * z)) - 1));
        };
        int checked = 0;
        for (const Amount& a : amounts) {
            const QRect box = pixels(a.box), point = pixels(a.point);
            if (!shown.rect().contains(box))
                continue;
            ++checked;
            long difference = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    difference += std::abs(Grey(shown, x, y) - Grey(smooth, x, y));
            EXPECT_LE(difference / double(box.width() * box.height()), 40) << zoom << " box " << box.y();
            int darkest = 255;
            for (int y = point.top(); y <= point.bottom(); ++y)
                for (int x = point.left(); x <= point.right(); ++x)
                    darkest = std::min(darkest, Grey(shown, x, y));
            EXPECT_LT(darkest, 128) << zoom << " decimal point at " << point.x() << "," << point.y();
        }
        EXPECT_GT(checked, 10) << zoom;
    }
}

} // namespace
} // namespace qvtest
