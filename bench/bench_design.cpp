// The designer's document: writing and reading the report text of a large design against the
// utility library parsing the same text, growth of loading with the design's size, undoing a
// move of every control against writing the design, and long histories undone and redone.
#include "bench/BenchTime.h"
#include "designer/QVOp.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "utility/NVMsgFields.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::Milliseconds;

template <class Fn> double TimeMs(Fn&& fn) {
    const auto t0 = Clock::now();
    fn();
    return Milliseconds(t0);
}

std::unique_ptr<TQVReport> NewDesign() {
    auto report = std::make_unique<TQVReport>();
    report->SetDetail(true);
    return report;
}

// Seven bands and four groups with header and footer; the controls of every kind spread over
// all of them, each kept inside its band.
std::unique_ptr<TQVReport> Design(int controls) {
    auto report = NewDesign();
    report->SetPageHeader(true);
    report->SetPageFooter(true);
    report->SetReportHeader(true);
    report->SetReportFooter(true);
    report->SetDetailHeader(true);
    report->SetDetailFooter(true);
    for (int g = 0; g < 4; ++g) {
        TQVGroup* group = report->AddGroup();
        group->GetModel()->Field = "[field" + std::to_string(g) + "]";
        group->SetHeaderVisible(true);
        group->SetFooterVisible(true);
    }
    const int codes[] = {1, 3, 4, 17, 18, 20, 21};
    const int bands = report->Bands().Count();
    for (int i = 0; i < controls; ++i) {
        TQVBand* band = report->Bands().Get(i % bands);
        const int left = (i * 7) % 150, top = (i / bands) % 18;
        report->GetSelectOp()->CreateControl(band, codes[i % 7], TRect(left, top, left + 20, top + 5),
                                             "C" + std::to_string(i), i % 7 == 0 ? "[amount]" : "");
    }
    report->GetRedoUndo()->Clear();
    report->ClearSelection();
    return report;
}

// Reads every field of every level, so that the lazy parser has parsed them all.
int Walk(TNVMsgFields* fields) {
    int n = fields->GetFieldCount();
    for (int i = 0; i < fields->GetFieldCount(); ++i) {
        TNVMsgField* f = fields->GetFields(i);
        if (f->GetHasChildField())
            n += Walk(f->GetChildFields());
    }
    return n;
}

double LoadMs(const std::string& text) {
    auto report = NewDesign();
    return TimeMs([&] { report->SetReportStruct(text); });
}

// Selections of 1 to all controls, sizes spread evenly on a log scale.
void SelectSome(TQVReport& report, std::mt19937& rng) {
    const int n = report.Controls().Count();
    const double logSize = std::uniform_real_distribution<double>(0, std::log(std::min(n, 2000)))(rng);
    const int size = std::max(1, static_cast<int>(std::exp(logSize)));
    const int start = static_cast<int>(rng() % static_cast<unsigned>(n));
    // As a click does: the band of the first control becomes current (the property edits go to
    // the selection only then).
    report.SetCurrentBand(report.Controls().Get(start)->GetBand());
    report.ClearSelection();
    for (int i = 0; i < size; ++i)
        report.SelectControl(report.Controls().Get((start + i * 7) % n), true);
}

// Records the given number of mixed steps, then times undoing and redoing them all; returns
// milliseconds per replayed step.
double HistoryMsPerStep(int steps) {
    auto report = Design(2000);
    std::mt19937 rng(7);
    for (int s = 0; s < steps; ++s) {
        SelectSome(*report, rng);
        switch (s % 6) {
        case 0:
            report->MoveSelection(TPoint(1, 0));
            break;
        case 1:
            report->SetProperty("Color", std::to_string(s % 256));
            break;
        case 2:
            report->ResizeSelection(7, TPoint(1, 0));
            break;
        case 3:
            report->BringSelectionToFront();
            break;
        case 4:
            report->SetBandHeight(report->Bands().Get(s % report->Bands().Count()), 20 + s % 7);
            break;
        default:
            report->SendSelectionToBack();
            break;
        }
    }
    const int recorded = report->GetRedoUndo()->UndoCount();
    const double ms = TimeMs([&] {
        while (report->CanUndo())
            report->Undo();
        while (report->CanRedo())
            report->Redo();
    });
    return ms / (2.0 * recorded);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    auto design = Design(2000);
    const std::string text = design->GetReportStruct();
    std::vector<double> save, load, parse;
    for (int run = 0; run < 10; ++run) {
        save.push_back(TimeMs([&] {
            volatile size_t n = design->GetReportStruct().size();
            (void)n;
        }));
        load.push_back(LoadMs(text));
        parse.push_back(TimeMs([&] {
            TNVMsgFields fields(text);
            volatile int n = Walk(&fields);
            (void)n;
        }));
    }
    const double saveMs = Median(save), loadMs = Median(load), parseMs = Median(parse);
    std::printf("design_save_ms: %.3f\n", saveMs);
    std::printf("design_load_ms: %.3f\n", loadMs);
    std::printf("design_parse_ms: %.3f\n", parseMs);
    std::printf("design_roundtrip_ratio_vs_parse: %.3f\n", (saveMs + loadMs) / parseMs);

    const std::string big = Design(20000)->GetReportStruct();
    std::vector<double> small, large;
    for (int run = 0; run < 5; ++run) {
        small.push_back(LoadMs(text) / 2000);
        large.push_back(LoadMs(big) / 20000);
    }
    std::printf("design_load_growth: %.3f\n", Median(large) / Median(small));

    std::vector<double> undo, saveSame;
    for (int run = 0; run < 5; ++run) {
        design->SelectAll();
        design->MoveSelection(TPoint(1, 0));
        undo.push_back(TimeMs([&] { design->Undo(); }));
        saveSame.push_back(TimeMs([&] {
            volatile size_t n = design->GetReportStruct().size();
            (void)n;
        }));
    }
    std::printf("undo_selectall_move_ratio_vs_save: %.3f\n", Median(undo) / Median(saveSame));

    const double perStep10k = HistoryMsPerStep(10000);
    const double perStep1k = HistoryMsPerStep(1000);
    std::printf("undo_steps_per_s: %.1f\n", 1000.0 / perStep10k);
    std::printf("undo_step_growth: %.3f\n", perStep10k / perStep1k);
    return 0;
}
