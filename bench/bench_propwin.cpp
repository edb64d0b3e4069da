// The property window on many selected labels: refill it for the selection, set Color on all
// of them through the window, and undo that; at 200 and at 2,000 labels, so the growth shows
// whether the cost stays proportional to the selection. The steps take well under a
// millisecond each, so one process's figure swings with where the machine puts it: several
// child processes measure, and the medians of their figures are printed.
#include <QApplication>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "designer/QVReport.h"
#include "designer/forms/FrmPropertys.h"
#include "model/QVProperty.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
constexpr int kRun = 5;
constexpr int kChildren = 5;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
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

    // One sample of each step, the window showing this report first.
    void Sample(TFrmPropertys& window, int r) {
        window.SetReport(&report);
        auto start = Clock::now();
        for (int b = 0; b < batch; ++b)
            window.SetReport(&report);
        best.refill = std::min(best.refill, Ms(Clock::now() - start));

        int row = -1;
        for (int i = 0; i < window.QVPropertysList->rowCount() && row < 0; ++i)
            if (window.RowProperty(i)->Key == "Color")
                row = i;
        window.QVPropertysList->setCurrentCell(row, 1);
        start = Clock::now();
        for (int b = 0; b < batch; ++b) {
            window.QVEditorList->SetEditText((r + b) % 2 ? "clRed" : "clBlue");
            window.QVEditorListListCloseUp();
            report.Undo();
        }
        best.applyUndo = std::min(best.applyUndo, Ms(Clock::now() - start));
    }
};

// One child's figures, in the order the child prints them.
constexpr const char* kFigures[] = {"propwin_refill_10x200_ms", "propwin_apply_undo_10x200_ms",
                                    "propwin_refill_2000_ms", "propwin_apply_undo_2000_ms", "propwin_growth"};
constexpr size_t kFigureCount = std::size(kFigures);

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
    // The sizes take turns in runs of samples: a run of one size keeps its data in the caches,
    // and the turns let both sizes meet the same conditions of the machine (a process may be
    // moved to a slower processor part way through).
    for (int round = 0; round < kRounds; ++round) {
        for (int r = 0; r < kRun; ++r)
            small.Sample(*window, r);
        for (int r = 0; r < kRun; ++r)
            large.Sample(*window, r);
    }
    TQVToolWindows::Reset();
    std::printf("%.4f %.4f %.4f %.4f %.4f\n", small.best.refill, small.best.applyUndo, large.best.refill,
                large.best.applyUndo,
                (large.best.refill + large.best.applyUndo) / (small.best.refill + small.best.applyUndo));
    return 0;
}

} // namespace
