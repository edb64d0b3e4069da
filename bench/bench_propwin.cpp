// The property window on many selected labels: refill it for the selection, set Color on all
// of them through the window, and undo that; at 200 and at 2,000 labels, so the growth shows
// whether the cost stays proportional to the selection.
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "designer/QVReport.h"
#include "designer/forms/FrmPropertys.h"
#include "model/QVProperty.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 15;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Timing {
    double refill = 1e300;
    double applyUndo = 1e300;
};

// Each sample runs the step `batch` times, so the samples of both sizes last about as long and
// meet the same interruptions.
Timing Measure(int labels, int batch) {
    TQVReport report;
    report.SetDetail(true);
    report.GetDetail()->Select(true);
    for (int i = 0; i < labels; ++i)
        report.AddControl(report.GetDetail(), 17,
                          TRect(i % 150, (i / 150) * 6, i % 150 + 20, (i / 150) * 6 + 5));
    for (int i = 0; i < report.Controls().Count(); ++i)
        report.SelectControl(report.Controls().Get(i), true);
    report.ShowPropertyWindow();
    auto* window = dynamic_cast<TFrmPropertys*>(TQVToolWindows::Find(TQVToolWindow::PropertyWindow));
    if (!window || report.Selection().Count() != labels) {
        std::fprintf(stderr, "no property window or selection\n");
        std::exit(1);
    }
    Timing t;
    for (int r = 0; r < kRepeats; ++r) {
        const auto start = Clock::now();
        for (int b = 0; b < batch; ++b)
            window->SetReport(&report);
        t.refill = std::min(t.refill, Ms(Clock::now() - start));
    }
    for (int r = 0; r < kRepeats; ++r) {
        int row = -1;
        for (int i = 0; i < window->QVPropertysList->rowCount() && row < 0; ++i)
            if (window->RowProperty(i)->Key == "Color")
                row = i;
        window->QVPropertysList->setCurrentCell(row, 1);
        const auto start = Clock::now();
        for (int b = 0; b < batch; ++b) {
            window->QVEditorList->SetEditText((r + b) % 2 ? "clRed" : "clBlue");
            window->QVEditorListListCloseUp();
            report.Undo();
        }
        t.applyUndo = std::min(t.applyUndo, Ms(Clock::now() - start));
    }
    TQVToolWindows::Reset();
    return t;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QVRegisterDesignerWindows();
    const Timing small = Measure(200, 10); // ten times 200
    const Timing large = Measure(2000, 1);
    std::printf("propwin_refill_2000_ms: %.2f\n", large.refill);
    std::printf("propwin_apply_undo_2000_ms: %.2f\n", large.applyUndo);
    std::printf("propwin_growth: %.2f\n",
                (large.refill + large.applyUndo) / (small.refill + small.applyUndo));
    return 0;
}
