// Helpers shared by the designer's tests: a fresh document as the design frame makes it, the
// report text of a document, fixture files and a temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "platform/ErrorChannel.h"
#include "platform/tests/GuiTestEnvironment.h"

namespace qvtest {

// A document as the design frame makes it: one detail band, relaid out.
inline std::unique_ptr<TQVReport> NewDesign() {
    auto report = std::make_unique<TQVReport>();
    report->SetDetail(true);
    report->Relayout();
    return report;
}

inline std::string Text(TQVReport& report) {
    return report.GetReportStruct();
}

inline std::string FixturePath(const std::string& name) {
    return std::string(QV_DESIGNER_FIXTURES) + "/" + name;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The messages recorded since the last clear.
inline std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const ErrorRecord& r : ErrorChannel::records())
        out.push_back(r.message);
    return out;
}

// Names of the controls in z-order.
inline std::vector<std::string> ZOrder(TQVReport& report) {
    std::vector<std::string> out;
    for (int i = 0; i < report.Controls().Count(); ++i)
        out.push_back(report.Controls().Get(i)->GetModel()->GetName());
    return out;
}

inline std::vector<std::string> SelectionNames(TQVReport& report) {
    std::vector<std::string> out;
    for (int i = 0; i < report.Selection().Count(); ++i)
        out.push_back(report.Selection().Get(i)->GetModel()->GetName());
    return out;
}

// Class names of the bands in band order.
inline std::vector<std::string> BandOrder(TQVReport& report) {
    std::vector<std::string> out;
    for (int i = 0; i < report.Bands().Count(); ++i)
        out.push_back(report.Bands().Get(i)->ClassName());
    return out;
}

struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qv_designer_" + std::to_string(::getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
};

// Option.ini holding the given lines of section "Setting" while the scope lasts.
// A stand-in for the report size limit while it lives.
struct ReportTextLimit {
    explicit ReportTextLimit(int64_t bytes) { QVReportTextLimitForTests = bytes; }
    ~ReportTextLimit() { QVReportTextLimitForTests = 0; }
    ReportTextLimit(const ReportTextLimit&) = delete;
    ReportTextLimit& operator=(const ReportTextLimit&) = delete;
};

struct OptionIni {
    std::string path = testing::TempDir() + "quilvane-designer-" + std::to_string(::getpid()) + ".ini";
    explicit OptionIni(const std::string& lines) {
        std::ofstream(path, std::ios::trunc) << "[Setting]\n" << lines << "\n";
        setenv("QUILVANE_CONFIG", path.c_str(), 1);
    }
    ~OptionIni() {
        unsetenv("QUILVANE_CONFIG");
        std::remove(path.c_str());
    }
};

// Clears the error channel around each test.
class DesignerTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorChannel::clear(); }
    void TearDown() override { ErrorChannel::clear(); }
};

} // namespace qvtest
