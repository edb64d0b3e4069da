// The designer's side of bench_hostile: loads reports of the given numbers of groups into the
// designer's document (after "unnamed": groups whose headers have no name), in turns, five
// times each, and prints the median seconds of one load of each on one line. Both sizes are
// measured in one process so that how fast the process happens to run (virtual machines give
// whole processes fast and slow turns) cancels in their ratio.
#include "bench/HostileReports.h"
#include "bench/ProcStatus.h"
#include "designer/QVReport.h"
#include "platform/ErrorChannel.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A hostile shape loaded into the designer's document (see bench_hostile); prints how it ended.
int RunShape(const std::string& name) {
    std::string text;
    if (name == "design_groups_header_labels")
        text = hostile::ManyGroups(10000);
    else if (name == "design_large_pictures")
        text = hostile::LargePictures(64);
    else
        return 1;
    TQVReport report;
    report.SetDetail(true);
    report.Relayout();
    report.SetReportStruct(text);
    const std::vector<ErrorRecord> records = ErrorChannel::records();
    std::printf("%s\n", records.empty() ? "finished" : records.front().message.substr(0, 200).c_str());
    childpeak::Print();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A first argument "unnamed" loads groups whose headers the text gives no name.
    const bool unnamed = argc > 1 && std::string(argv[1]) == "unnamed";
    if (argc > 2 && std::string(argv[1]) == "--shape")
        return RunShape(argv[2]);
    std::vector<int> sizes;
    for (int i = unnamed ? 2 : 1; i < argc; ++i)
        sizes.push_back(std::stoi(argv[i]));
    if (sizes.empty())
        sizes.push_back(300);
    std::vector<std::string> texts;
    for (int groups : sizes)
        texts.push_back(unnamed ? hostile::UnnamedGroupHeaders(groups) : hostile::ManyGroups(groups));
    std::vector<std::vector<double>> samples(sizes.size());
    for (int round = 0; round < 5; ++round)
        for (size_t s = 0; s < sizes.size(); ++s) {
            TQVReport report;
            report.SetDetail(true);
            report.Relayout();
            const auto start = std::chrono::steady_clock::now();
            if (!report.SetReportStruct(texts[s])) {
                std::fprintf(stderr, "hostile_design_probe: the report did not load\n");
                return 1;
            }
            samples[s].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ErrorChannel::clear();
        }
    for (size_t s = 0; s < sizes.size(); ++s) {
        std::sort(samples[s].begin(), samples[s].end());
        std::printf("%s%.6f", s ? " " : "", samples[s][samples[s].size() / 2]);
    }
    std::printf("\n");
    return 0;
}
