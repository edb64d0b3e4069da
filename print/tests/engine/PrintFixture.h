// Small report texts, in-memory rows and golden page dumps for the print engine's tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/KTBand.h"
#include "model/KTControl.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"
#include "platform/RowSource.h"
#include "platform/tests/GuiTestEnvironment.h"
#include "print/KTPrintControl.h"
#include "print/QVBand.h"
#include "print/QVControl.h"
#include "print/QVPageDump.h"
#include "print/QVPaper.h"
#include "print/QVReport.h"

namespace qvtest {

// One control record of the report text: class name and its property fields.
inline std::string Control(const std::string& cls, const std::string& props) {
    return "<" + cls + "=" + props + "/>";
}
inline std::string Label(const std::string& name, int left, int top, int width, int height,
                         const std::string& caption, const std::string& extra = "") {
    return Control("TKTLabel", "<Name='" + name + "'/><Left='" + std::to_string(left) + "'/><Top='" +
                                   std::to_string(top) + "'/><Width='" + std::to_string(width) +
                                   "'/><Height='" + std::to_string(height) + "'/><Caption='" + caption +
                                   "'/>" + extra);
}
inline std::string Edit(const std::string& name, int left, int top, int width, int height,
                        const std::string& field, const std::string& extra = "") {
    return Control("TKTEdit", "<Name='" + name + "'/><Left='" + std::to_string(left) + "'/><Top='" +
                                  std::to_string(top) + "'/><Width='" + std::to_string(width) +
                                  "'/><Height='" + std::to_string(height) + "'/><Field='" + field + "'/>" +
                                  extra);
}
// A band of the report text with its properties and controls.
inline std::string Band(const std::string& cls, const std::string& props, const std::string& controls) {
    return "<" + cls + "=<BandPropertys=" + props + "/><Controls=" + controls + "/>/>";
}
inline std::string Height(int mm) {
    return "<Height='" + std::to_string(mm) + "'/>";
}
inline std::string Group(const std::string& props, const std::string& header, const std::string& footer) {
    return "<TQVGroup=" + props + header + footer + "/>";
}
inline std::string GroupBand(const std::string& kind, const std::string& props, const std::string& controls) {
    return "<" + kind + "=<BandPropertys=" + props + "/><Controls=" + controls + "/>/>";
}
// A whole report text: the page settings and page header/footer kinds, then the bands.
inline std::string Report(const std::string& bands, const std::string& paper = "", int headerType = 0,
                          int footerType = 0) {
    std::string property;
    if (!paper.empty())
        property += "<PapeSet=" + paper + "/>";
    property += "<PageHeaderType='" + std::to_string(headerType) + "'/><PageFooterType='" +
                std::to_string(footerType) + "'/>";
    return "<ReportProperty=" + property + "/><ReportControl=" + bands + "/>";
}
// Page settings in mm: a paper of w by h with margins m.
inline std::string Paper(int w, int h, int m, int cols = 1, int layout = 0) {
    auto t = [](int mm) { return std::to_string(mm * 1000); };
    return "<Cols='" + std::to_string(cols) + "'/><Layout='" + std::to_string(layout) + "'/><PapeSize_cx='" +
           t(w) + "'/><PapeSize_cy='" + t(h) + "'/><PapeGap_Left='" + t(m) + "'/><PapeGap_Right='" + t(m) +
           "'/><PapeGap_Top='" + t(m) + "'/><PapeGap_Bottom='" + t(m) + "'/>";
}

// A 100 x 100 mm page with 10 mm margins: printable 10..90.
inline const std::string kSmall = Paper(100, 100, 10);

// Rows in memory, read like a database query.
struct Table {
    std::vector<std::string> names;
    std::vector<TFieldType> types;
    std::vector<std::vector<Variant>> rows;
};

class TableSource : public RowSource {
public:
    explicit TableSource(const Table& t) : t_(t) {}
    int FieldCount() const override { return static_cast<int>(t_.names.size()); }
    std::string FieldName(int i) const override { return t_.names[size_t(i)]; }
    TFieldType FieldType(int i) const override { return t_.types[size_t(i)]; }
    int RecordCount() const override { return static_cast<int>(t_.rows.size()); }
    bool First() override {
        row_ = 0;
        return true;
    }
    bool Next() override {
        ++row_;
        return true;
    }
    bool Eof() const override { return row_ >= t_.rows.size(); }
    bool Value(int i, Variant& out) override {
        out = t_.rows[row_][size_t(i)];
        return true;
    }
    std::string LastError() const override { return ""; }

private:
    const Table& t_;
    size_t row_ = 0;
};

// Rows 1..n of one integer column "n" and a text column "s" ("r1", "r2" ...).
inline Table Numbers(int n) {
    Table t{{"n", "s"}, {ftInteger, ftString}, {}};
    for (int i = 1; i <= n; ++i)
        t.rows.push_back({Variant(i), Variant("r" + std::to_string(i))});
    return t;
}

// A run-time report over a text and a table; the host hands the table over when asked.
struct Engine {
    TQVReport report;
    Table table;
    explicit Engine(const std::string& text, Table rows = Table()) : table(std::move(rows)) {
        ErrorChannel::clear();
        report.OnGetRecordSet = [this](TQVReport* r) {
            TableSource source(table);
            r->RecordSet()->LoadFromRowSource(&source);
        };
        report.LoadStructText(text);
    }
    std::string Dump() {
        report.Format();
        return QVDumpText(report);
    }
};

// Bytes as an embedded picture's hex text, two lowercase digits a byte.
inline std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Spends `ms` milliseconds of the calling thread's processor time, as no count sees.
inline void SpendProcessorTime(int ms) {
    const int64_t until = RunBudget::ThreadCpuNanoseconds() + int64_t(ms) * 1000000;
    volatile uint64_t sink = 1;
    while (RunBudget::ThreadCpuNanoseconds() < until)
        for (int i = 0; i < 10000; ++i)
            sink = sink * 6364136223846793005ULL + 1;
}

// The messages recorded since the channel was last cleared, one a line.
inline std::string Errors() {
    std::string out;
    for (const ErrorRecord& r : ErrorChannel::records())
        out += r.message + "\n";
    return out;
}

// Compares a dump with a golden file in the test data; QV_UPDATE_GOLDEN=1 writes it instead.
inline void ExpectGolden(const std::string& name, const std::string& dump) {
    const std::string path = std::string(QV_PRINT_TESTDATA) + "/" + name + ".txt";
    if (const char* update = std::getenv("QV_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << dump;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden file " << path << "; dump:\n" << dump;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), dump) << "golden " << name;
}

} // namespace qvtest
