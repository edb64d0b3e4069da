// Pasting into the designer: 2,000 labels in five bands copied and pasted into the same report,
// every name already taken, until the report client has been drawn again; against the same
// labels painted straight onto an image as large as the report client.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "designer/QVBand.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "designer/surface/FramDesign.h"
#include "designer/surface/QVPopupMenu.h"
#include "platform/Canvas.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLabels = 2000;
constexpr int kRepeats = 5;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// 400 labels in each of five bands, in rows of eight.
void Fill(TQVReport& report) {
    report.SetPageHeader(true);
    report.SetReportHeader(true);
    report.SetReportFooter(true);
    report.SetPageFooter(true);
    TQVBand* bands[] = {report.GetPageHeader(), report.GetReportHeader(), report.GetDetail(),
                        report.GetReportFooter(), report.GetPageFooter()};
    for (int i = 0; i < kLabels; ++i) {
        const int k = i % (kLabels / 5);
        const int left = (k % 8) * 22, top = (k / 8) * 6;
        report.AddControl(bands[i / (kLabels / 5)], 17, TRect(left, top, left + 20, top + 5));
    }
    report.GetRedoUndo()->Clear();
    report.Relayout();
}

// The labels straight onto an image as large as the report client: each band's controls at its
// client's place.
double PlainPaint(TQVReport& report, QImage& image) {
    const auto start = Clock::now();
    image.fill(Qt::white);
    QPainter painter(&image);
    Canvas canvas(&painter);
    for (const TQVBandLayout& b : report.GetLayout().Bands) {
        painter.save();
        painter.translate(0, b.Client.Top);
        for (int i = 0; i < report.Controls().Count(); ++i)
            if (report.Controls().Get(i)->GetBand() == b.Band)
                report.Controls().Get(i)->GetModel()->Paint(&canvas);
        painter.restore();
    }
    painter.end();
    return Ms(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TFramDesign frame;
    frame.resize(1000, 700);
    frame.show();
    TQVReport* report = frame.GetReport();
    Fill(*report);
    QApplication::processEvents();

    QWidget* content = frame.GetReportClient()->Canvas();
    QImage image(content->size(), QImage::Format_ARGB32_Premultiplied);
    double plain = 1e300;
    for (int r = 0; r < kRepeats; ++r)
        plain = std::min(plain, PlainPaint(*report, image));

    report->SelectAll();
    const std::string copied = report->CopyText();
    report->GetDetail()->Select(true);
    double paste = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        TQVPopupMenu::SetClipboardText(copied);
        const auto start = Clock::now();
        frame.GetPopupMenu()->Paste();
        QApplication::processEvents();
        content->render(&image);
        paste = std::min(paste, Ms(Clock::now() - start));
        if (report->Selection().Count() != kLabels || report->Controls().Count() != 2 * kLabels) {
            std::fprintf(stderr, "paste made %d controls\n", report->Selection().Count());
            return 1;
        }
        report->Undo();
        report->GetRedoUndo()->Clear();
    }
    std::printf("plain_paint_ms: %.2f\n", plain);
    std::printf("designer_paste_ms: %.2f\n", paste);
    std::printf("designer_paste_ratio: %.2f\n", paste / plain);
    return 0;
}
