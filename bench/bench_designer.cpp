// The design surface with 2,000 labels in five bands. The peer paints the same control models
// straight onto an image as large as the report client (plain_paint_ms); the designer renders
// its whole report client (designer_repaint_ms) and moves the whole selection one grid step
// with the mouse until the surface is repainted (designer_move_all_ms); the 2,000 are pasted into
// the same report through the context menu, every name taken (designer_paste_ms).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/BenchTime.h"
#include "designer/QVBand.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "designer/surface/QVPopupMenu.h"
#include "designer/surface/QVReportClient.h"
#include "designer/surface/QVSurfaceTools.h"
#include "platform/Canvas.h"

namespace {

using bench::Clock;
using bench::Milliseconds;

constexpr int kRepeats = 9;
constexpr int kLabels = 2000;

template <class Step> double Best(Step step) {
    double best = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        const auto start = Clock::now();
        step(r);
        best = std::min(best, Milliseconds(start));
    }
    return best;
}

// Five bands of 400 labels each: 20 columns of 9 mm by 20 rows of 5 mm.
void Fill(TQVReport& report) {
    report.SetPageHeader(true);
    report.SetReportHeader(true);
    report.SetReportFooter(true);
    report.SetPageFooter(true);
    TQVBand* bands[] = {report.GetPageHeader(), report.GetReportHeader(), report.GetDetail(),
                        report.GetReportFooter(), report.GetPageFooter()};
    for (int i = 0; i < kLabels; ++i) {
        const int k = i % 400;
        const int x = (k % 20) * 9, y = (k / 20) * 5;
        report.AddControl(bands[i / 400], 17, TRect(x, y, x + 8, y + 4));
    }
    report.Relayout();
}

// The peer: every band's background and controls painted onto one image, band by band.
void PlainPaint(TQVReport& report, QImage& image) {
    QPainter painter(&image);
    Canvas canvas(&painter);
    for (const TQVBandLayout& b : report.GetLayout().Bands) {
        painter.save();
        painter.translate(b.Client.Left, b.Client.Top);
        painter.setClipRect(0, 0, b.Client.Width(), b.Client.Height());
        b.Band->PaintBackground(&canvas);
        auto& controls = report.Controls();
        for (int i = 0; i < controls.Count(); ++i)
            if (controls.Get(i)->GetBand() == b.Band)
                controls.Get(i)->GetModel()->Paint(&canvas);
        painter.restore();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    TQVReport report;
    report.SetTools(std::make_unique<TQVOp_Select>(&report), std::make_unique<TQVOp_NewControl>(&report));
    report.SetDetail(true);
    Fill(report);
    report.ClearSelection();
    if (report.Controls().Count() != kLabels) {
        std::fprintf(stderr, "expected %d labels, have %d\n", kLabels, report.Controls().Count());
        return 1;
    }

    TQVReportClient client(&report);
    const TQVLayout& layout = report.GetLayout();
    client.resize(layout.ClientWidth + 16, layout.ClientHeight + 16);
    client.show();
    QApplication::processEvents();
    QImage image(client.Canvas()->size(), QImage::Format_ARGB32_Premultiplied);

    const double plain = Best([&](int) { PlainPaint(report, image); });
    const double repaint = Best([&](int) { client.Canvas()->render(&image); });

    // Everything selected (the selection spans five bands, so it moves sideways), dragged one
    // grid step on the detail's client, released, and the surface rendered again.
    report.SelectAll();
    TQVBandClient* detail = client.BandClient(report.GetDetail());
    const TQVControl* first = report.Controls().Get(800);
    const TRect before = first->GetModel()->GetBoundsRect();
    const double move = Best([&](int r) {
        const QPoint from(4 * 2 + 2, 4 * 2); // inside the detail's first label
        const QPoint to = from + QPoint(r % 2 ? -40 : 40, 0);
        QTest::mousePress(detail, Qt::LeftButton, {}, r % 2 ? from + QPoint(40, 0) : from);
        QTest::mouseMove(detail, to);
        QTest::mouseRelease(detail, Qt::LeftButton, {}, r % 2 ? from : to);
        client.Canvas()->render(&image);
    });
    const TRect after = first->GetModel()->GetBoundsRect();
    if (after.Left - before.Left != (kRepeats % 2 ? 10 : 0)) {
        std::fprintf(stderr, "the selection did not move (%d -> %d)\n", before.Left, after.Left);
        return 1;
    }

    // The 2,000 labels copied and pasted through the context menu into the detail, where every
    // name is already taken: the command from the clipboard's text to the clipboard's next text
    // (the surface repaints later, as designer_repaint_ms measures); undone between samples.
    TQVPopupMenu menu(&report);
    const std::string copied = report.CopyText();
    report.GetDetail()->Select(true);
    double paste = 1e300;
    for (int r = 0; r < kRepeats; ++r) {
        TQVPopupMenu::SetClipboardText(copied);
        const auto start = Clock::now();
        menu.Paste();
        paste = std::min(paste, Milliseconds(start));
        if (report.Selection().Count() != kLabels || report.Controls().Count() != 2 * kLabels) {
            std::fprintf(stderr, "the paste made %d controls\n", report.Selection().Count());
            return 1;
        }
        // A paste that grows the band is two steps: the growth, then the controls.
        while (report.Controls().Count() > kLabels && report.CanUndo())
            report.Undo();
        report.GetRedoUndo()->Clear();
    }

    std::printf("plain_paint_ms: %.3f\n", plain);
    std::printf("designer_repaint_ms: %.3f\n", repaint);
    std::printf("designer_repaint_ratio: %.3f\n", repaint / plain);
    std::printf("designer_move_all_ms: %.3f\n", move);
    std::printf("designer_move_all_ratio: %.3f\n", move / plain);
    std::printf("designer_paste_ms: %.3f\n", paste);
    std::printf("designer_paste_ratio: %.3f\n", paste / plain);
    return 0;
}
