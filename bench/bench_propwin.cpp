// The property window on many selected labels: refill it for the selection, set Color on all
// of them through the window, and undo that; at 200 and at 2,000 labels, so the growth shows
// whether the cost stays proportional to the selection. The steps take well under a
// millisecond each, so one process's figure swings with where the machine puts it: several
// child processes measure, and the medians of their figures are printed. The steps are timed in
// the processor time of the measuring thread. A child measures on each processor it may use in
// turn, the two sizes taking turns sample by sample, and its growth is the least over those
// processors of the best large sample over the best small one: on a shared machine a neighbour
// on the same physical core slows the larger selection more (its data leaves the shared caches),
// and a child's growth went from 1.1 to 1.8 with the processor it happened to run on.
#include <QApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/BenchTime.h"
#include "bench/OneCore.h"
#include "designer/QVReport.h"
#include "designer/forms/FrmPropertys.h"
#include "model/QVProperty.h"

namespace {

using bench::Median;

constexpr int kPairs = 40; // on each processor
constexpr int kChildren = 5;

// Milliseconds of processor time the calling thread has used.
double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Timing {
    double refill = 1e300;
    double applyUndo = 1e300;
};

// A report of `labels` labels in the detail band, all selected.
struct Selection {
    TQVReport report;
    int batch; // steps per sample, so the samples of both sizes last about as long
    Timing best;

    Selection(int labels, int steps) : batch(steps) {
        report.SetDetail(true);
        report.GetDetail()->Select(true);
        for (int i = 0; i < labels; ++i)
            report.AddControl(report.GetDetail(), 17,
                              TRect(i % 150, (i / 150) * 6, i % 150 + 20, (i / 150) * 6 + 5));
        for (int i = 0; i < report.Controls().Count(); ++i)
            report.SelectControl(report.Controls().Get(i), true);
        if (report.Selection().Count() != labels) {
            std::fprintf(stderr, "the selection has %d labels\n", report.Selection().Count());
            std::exit(1);
        }
    }

    // One sample of each step, the window showing this report first; the sample's time of both.
    double Sample(TFrmPropertys& window, int r) {
        window.SetReport(&report);
        double start = ThreadMs();
        for (int b = 0; b < batch; ++b)
            window.SetReport(&report);
        const double refill = ThreadMs() - start;
        best.refill = std::min(best.refill, refill);

        int row = -1;
        for (int i = 0; i < window.QVPropertysList->rowCount() && row < 0; ++i)
            if (window.RowProperty(i)->Key == "Color")
                row = i;
        window.QVPropertysList->setCurrentCell(row, 1);
        start = ThreadMs();
        for (int b = 0; b < batch; ++b) {
            window.QVEditorList->SetEditText((r + b) % 2 ? "clRed" : "clBlue");
            window.QVEditorListListCloseUp();
            report.Undo();
        }
        const double applyUndo = ThreadMs() - start;
        best.applyUndo = std::min(best.applyUndo, applyUndo);
        return refill + applyUndo;
    }
};

// One child's figures, in the order the child prints them.
constexpr const char* kFigures[] = {"propwin_refill_10x200_ms", "propwin_apply_undo_10x200_ms",
                                    "propwin_refill_2000_ms", "propwin_apply_undo_2000_ms", "propwin_growth"};
constexpr size_t kFigureCount = std::size(kFigures);

int Child();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "child")
        return Child();
    std::vector<double> figures[kFigureCount];
    for (int c = 0; c < kChildren; ++c) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("child")});
        double f[kFigureCount] = {};
        if (!child.waitForFinished(600000) || child.exitCode() != 0 ||
            std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %lf %lf %lf", &f[0], &f[1], &f[2],
                        &f[3], &f[4]) != int(kFigureCount)) {
            std::fprintf(stderr, "a child failed: %s\n", child.readAllStandardError().constData());
            return 1;
        }
        for (size_t i = 0; i < kFigureCount; ++i)
            figures[i].push_back(f[i]);
    }
    for (size_t i = 0; i < kFigureCount; ++i)
        std::printf("%s: %.2f\n", kFigures[i], Median(figures[i]));
    return 0;
}

namespace {

int Child() {
    QVRegisterDesignerWindows();
    Selection small(200, 10); // ten times 200
    Selection large(2000, 1);
    large.report.ShowPropertyWindow();
    auto* window = dynamic_cast<TFrmPropertys*>(TQVToolWindows::Find(TQVToolWindow::PropertyWindow));
    if (!window) {
        std::fprintf(stderr, "no property window\n");
        return 1;
    }
    // Each size first in every other pair, so that both meet the same conditions of the machine
    // (a neighbour may start part way through).
    const std::vector<int> allowed = bench::AllowedCores();
    if (allowed.empty()) {
        std::perror("sched_getaffinity");
        return 1;
    }
    double leastGrowth = 1e300;
    for (int cpu : allowed) {
        if (!bench::PinTo({cpu}))
            continue;             // taken away meanwhile
        small.Sample(*window, 0); // the caches of this processor
        large.Sample(*window, 0);
        double s = 1e300, l = 1e300;
        for (int pair = 0; pair < kPairs; ++pair) {
            if (pair % 2) {
                s = std::min(s, small.Sample(*window, pair));
                l = std::min(l, large.Sample(*window, pair));
            } else {
                l = std::min(l, large.Sample(*window, pair));
                s = std::min(s, small.Sample(*window, pair));
            }
        }
        leastGrowth = std::min(leastGrowth, l / s);
    }
    bench::PinTo(allowed);
    TQVToolWindows::Reset();
    if (leastGrowth > 1e299) {
        std::fprintf(stderr, "no processor to measure on\n");
        return 1;
    }
    std::printf("%.4f %.4f %.4f %.4f %.4f\n", small.best.refill, small.best.applyUndo, large.best.refill,
                large.best.applyUndo, leastGrowth);
    return 0;
}

} // namespace
