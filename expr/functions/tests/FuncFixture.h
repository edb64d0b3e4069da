// A report with a few data fields and rows for the function tests, evaluated through a print
// engine stand-in whose page number is unknown on chosen rows.
#pragma once

#include "expr/QVCompileExp.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "expr/QVRunTime.h"
#include "model/KTReport.h"
#include "model/QVExchange.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Answers the run-time queries from the report. CurrentPageIndex reports failure, leaving index
// untouched, on any row listed in PendingRows. The other answers are fixed: three pages, group
// counter 0, the value 7 for any parameter, and an error for any control property.
class FuncRunTime : public TQVRunTime {
public:
    explicit FuncRunTime(TKTReport* report) : FReport(report) {}

    // Keyed on the record set's cursor, so the answer changes as the row being evaluated moves.
    bool CurrentPageIndex(int& index) override {
        if (PendingRows.count(FReport->RecordSet->Cursor()))
            return false;
        index = 0;
        return true;
    }
    int PageCount() override { return 3; }
    bool Formatted() override { return FReport->State.Contains(rsFormatted); }
    int RowCursor() override { return FReport->RecordSet->Cursor(); }
    int WindowFirstRow() override { return FReport->RecordSet->FirstRow(); }
    int GroupCounter() override { return 0; }
    // Every parameter name succeeds with 7, whatever the name is.
    bool RequestParaValue(const std::string&, Variant& value) override {
        value = Variant(7);
        return true;
    }
    Variant EvalControlProperty(TKTControl*, TQVExpresstion&) override { return Variant::error(); }

    // Empty by default, so every row's page is known until a test inserts rows here.
    std::set<int> PendingRows; // rows whose page is not known yet
private:
    TKTReport* FReport;
};

// "int:5", "double:2.5", "bool:true", "str:a", "date:1.5", "word:3", "empty", "error", ...
inline std::string Show(const Variant& v) {
    // The type prefix keeps equal numbers of different types apart: 2 as an int shows "int:2", as
    // a double "double:2".
    std::ostringstream out;
    switch (v.type()) {
    case varEmpty:
        return "empty";
    case varNull:
        return "null";
    case varExpError:
        return "error";
    case varExpPending:
        return "pending";
    case varInteger:
        out << "int:" << v.toInt();
        break;
    case varDouble:
        out << "double:" << v.toDouble();
        break;
    case varSingle:
        out << "single:" << v.toDouble();
        break;
    case varBoolean:
        out << "bool:" << (v.toBool() ? "true" : "false");
        break;
    case varDate:
        // Twelve significant digits keep a date's time of day visible. With the stream's default
        // of six, 36892.75 would show as 36892.8.
        out.precision(12);
        out << "date:" << v.toDouble();
        break;
    case varByte:
        out << "byte:" << v.toInt();
        break;
    case varWord:
        out << "word:" << v.toInt();
        break;
    case varString:
        out << "str:" << v.toString();
        break;
    case varOleStr:
        out << "ole:" << v.toString();
        break;
    default:
        // Any other type shows "type", its numeric code and asString, so an unexpected type fails
        // a comparison visibly instead of matching a known form.
        out << "type" << v.type() << ":" << v.asString();
        break;
    }
    return out.str();
}

// Each test gets a fresh report, run time and manager, built in that order because the run time
// needs the report and the manager needs both. The members are declared in the same order, so
// destruction runs manager first and report last, keeping the raw pointers valid. Four fields,
// Amt, Grp, Name and Day, are added before any rows are set.
class FuncFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Removes records left by an earlier test, so checks on ErrorChannel::records() see only
        // this test's.
        ErrorChannel::clear();
        report = std::make_unique<TKTReport>();
        runTime = std::make_unique<FuncRunTime>(report.get());
        manager = std::make_unique<TQVExpManager>(report.get(), runTime.get());
        for (const char* name : {"Amt", "Grp", "Name", "Day"}) {
            auto* field = new _QVFieldXch;
            field->Name = name;
            field->DataType = 2;
            report->Fields->Add(field);
        }
    }
    void TearDown() override { ErrorChannel::clear(); }

    // Fills the record set with rows of (Amt, Grp, Name, Day) and puts the window on all rows.
    void SetRows(const std::vector<std::vector<Variant>>& rows) {
        TQVRecordSet& rs = *report->RecordSet;
        // Four columns, one for each field added in SetUp, and one row per entry.
        rs.SetSize(4, static_cast<int>(rows.size()));
        for (int f = 0; f < 4; ++f)
            rs.SetFieldName(f, report->Fields->Get(f)->Name);
        rs.ResetRowOrder();
        for (size_t r = 0; r < rows.size(); ++r) {
            rs.SetCursor(static_cast<int>(r));
            // A row with fewer than four values leaves its remaining columns unset.
            for (size_t f = 0; f < rows[r].size(); ++f)
                rs.SetValue(static_cast<int>(f), rows[r][f]);
        }
        rs.First();
    }

    Variant Value(const std::string& text) {
        // A new parser for each call on the shared manager, so no parser state carries from one
        // case to the next.
        TQVExpresstion parser(manager.get());
        return parser.Evaluate(text);
    }
    std::string Eval(const std::string& text) { return Show(Value(text)); }
    ELEMENT_STRUNCT Check(const std::string& text) {
        TQVExpresstion parser(manager.get());
        return parser.CheckExpression(text);
    }
    // Joins the compile errors with "|" in the order they were recorded, or returns "" when there
    // are none. Two messages give, for instance, "缺少 ( |缺少 ) ".
    static std::string Errors() {
        std::string out;
        for (const std::string& m : TQVCompileExp::GetErrors())
            out += (out.empty() ? "" : "|") + m;
        return out;
    }

    std::unique_ptr<TKTReport> report;
    std::unique_ptr<FuncRunTime> runTime;
    std::unique_ptr<TQVExpManager> manager;
};

// One row whose [Name] is Null and whose [Day] is Empty.
class OneRowFixture : public FuncFixture {
protected:
    void SetUp() override {
        // The base SetUp must run first because SetRows needs the report and its four fields.
        FuncFixture::SetUp();
        SetRows({{Variant(1.5), Variant(1), Variant::null(), Variant()}});
    }
};

// One expression, the value it shows, and the error list it leaves ("" for none).
struct EvalCase {
    const char* text;
    const char* value;
    // Defaulted so that cases expecting no errors may omit the field.
    const char* errors = "";
};

// Runs a table of cases on the fixture.
#define EXPECT_EVAL_CASES(cases)                                                                             \
    for (const EvalCase& c : cases) {                                                                        \
        EXPECT_EQ(Eval(c.text), c.value) << c.text;                                                          \
        EXPECT_EQ(Errors(), c.errors) << c.text;                                                             \
    }

// One check: the normalised text, the declared type and the error list it leaves.
struct CheckCase {
    const char* text;
    const char* normalised;
    int type;
    const char* errors = "";
};

// Compares the rewritten text, the type code and the error list that the check leaves for each
// case.
#define EXPECT_CHECK_CASES(cases)                                                                            \
    for (const CheckCase& c : cases) {                                                                       \
        const ELEMENT_STRUNCT result = Check(c.text);                                                        \
        EXPECT_EQ(result.Text, c.normalised) << c.text;                                                      \
        EXPECT_EQ(result.Type, c.type) << c.text;                                                            \
        EXPECT_EQ(Errors(), c.errors) << c.text;                                                             \
    }
