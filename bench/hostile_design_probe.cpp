// The designer's side of bench_hostile: loads a report of N groups into the designer's document
// five times and prints the median seconds of one load.
#include "bench/HostileReports.h"
#include "designer/QVReport.h"
#include "platform/ErrorChannel.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int groups = argc > 1 ? std::stoi(argv[1]) : 300;
    const std::string text = hostile::ManyGroups(groups);
    std::vector<double> samples;
    for (int i = 0; i < 5; ++i) {
        TQVReport report;
        report.SetDetail(true);
        report.Relayout();
        const auto start = std::chrono::steady_clock::now();
        if (!report.SetReportStruct(text)) {
            std::fprintf(stderr, "hostile_design_probe: the report did not load\n");
            return 1;
        }
        samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ErrorChannel::clear();
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%.6f\n", samples[samples.size() / 2]);
    return 0;
}
