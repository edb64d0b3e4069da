// A small report for expression tests: data-source fields, one control, one band and a record
// set of three rows; helpers that show tokens, messages and values as short texts.
#pragma once

#include "expr/QVCompileExp.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "model/KTBand.h"
#include "model/KTControl.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"
#include "platform/Variant.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

// A control with one text and two integer properties; "Secret" is hidden from expressions.
class TestControl : public TKTControl {
public:
    // The control is built on the given report and takes its name at once, since expressions find
    // controls by name.
    TestControl(TKTReport* report, const std::string& name) : TKTControl(nullptr, report) { SetName(name); }
    void DefineProperties() override {
        TKTControl::DefineProperties();
        AddStringProperty(
            "", "Text", "文本", [this](const std::string& v) { FText = v; }, [this] { return FText; });
        AddIntProperty(
            0, "Value", "值", [this](int v) { FValue = v; }, [this] { return FValue; });
        TQVProperty_Int* secret = AddIntProperty(
            0, "Secret", "秘密", [this](int v) { FSecret = v; }, [this] { return FSecret; });
        // Clearing pfInExpressions keeps Secret out of property lists and out of evaluation, while
        // the other two properties stay reachable.
        secret->Flags &= ~pfInExpressions;
    }
    void Paint(Canvas*) override {}

    std::string FText;
    int FValue = 0;
    int FSecret = 0;
};

// Messages are joined with "|", so tests compare a whole list as one text such as "a|b"; an empty
// list gives "".
inline std::string Messages(const TStrings& list) {
    std::string out;
    for (const std::string& m : list)
        out += (out.empty() ? "" : "|") + m;
    return out;
}

inline std::string Errors() {
    return Messages(TQVCompileExp::GetErrors());
}
inline std::string Warnings() {
    return Messages(TQVCompileExp::GetWarnings());
}

// "int:5", "double:2.5", "bool:true", "str:a", "date:1.5", "empty", "error", "pending".
inline std::string Show(const Variant& v) {
    // Numbers go through the stream's default format of six significant digits, so large or long
    // doubles show rounded, as in "double:5.88305e+08". A Null shows as "null", and a type not
    // listed shows as "type<n>:" followed by its text.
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
        out << "date:" << v.toDouble();
        break;
    case varString:
    case varOleStr:
        out << "str:" << v.toString();
        break;
    default:
        out << "type" << v.type() << ":" << v.asString();
        break;
    }
    return out.str();
}

class ExprFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Both message stores are cleared first, so each test's Errors and Warnings start empty.
        ErrorChannel::clear();
        TQVCompileExp::ClearMessages();
        report = std::make_unique<TKTReport>();
        // The order of these fields fixes their indexes 0–7, which SetValue below and the tests
        // that call Fields->Get rely on.
        AddField("Qty", fdtInteger);
        AddField("Price", fdtFloat);
        AddField("Name", fdtString);
        AddField("Date", fdtDateTime);
        AddField("Count", fdtInteger);
        AddField("Flag", fdtBoolean);
        AddField("单价", fdtFloat);
        // Odd gets the raw data type 9 rather than a named constant, and ManagersTest expects the
        // check to reject that type.
        AddField("Odd", 9);
        // The label and the band are created on the report, and the report's trees list them under
        // its controls and bands.
        label = new TestControl(report.get(), "Label1");
        label->FText = "hello";
        label->FValue = 41;
        band = new TKTDetail(report.get());
        band->SetName("Detail1");

        // The record set gets one column per field and three rows, and each column is named after
        // its field so that values are found by field name.
        TQVRecordSet& records = *report->RecordSet;
        records.SetSize(report->Fields->Count(), 3);
        for (int f = 0; f < report->Fields->Count(); ++f)
            records.SetFieldName(f, report->Fields->Get(f)->Name);
        records.ResetRowOrder();
        // Row 0 holds Qty 2 and Price 1.5. The fields Name, Date, Count and Flag are filled by
        // index, and 单价 is twice Price. Flag is true only in row 1, and column 7 (Odd) is never
        // filled.
        const int qty[] = {2, 5, 10};
        const double price[] = {1.5, 2.0, 0.25};
        const char* names[] = {"a\"b", "x", "y"};
        for (int row = 0; row < 3; ++row) {
            records.SetCursor(row);
            records.SetValue(0, Variant(qty[row]));
            records.SetValue(1, Variant(price[row]));
            records.SetValue(2, Variant(names[row]));
            records.SetValue(3, Variant(TDateTime(45000.0 + row)));
            records.SetValue(4, Variant(100 + row));
            records.SetValue(5, Variant(row == 1));
            records.SetValue(6, Variant(price[row] * 2));
        }
        // The cursor goes back to row 0, which is the row most tests read.
        records.First();
    }

    void TearDown() override {
        // The label is deleted, and the print build's manager freed, before the report, since both
        // refer to the report.
        delete label; // leaves the report's control list
        label = nullptr;
#ifdef QV_PRINT_BUILD
        manager.reset();
#endif
        report.reset();
        ErrorChannel::clear();
    }

    void AddField(const std::string& name, int dataType) {
        auto* field = new _QVFieldXch;
        field->Name = name;
        field->DataType = dataType;
        report->Fields->Add(field);
    }

#ifndef QV_PRINT_BUILD
    TQVExpManager& Manager() {
        return *report->ExpManager;
    }
#else
    // The print build's report has no manager of its own: the tests give it the designer's kind.
    TQVExpManager& Manager() {
        // The manager is created on first use and then kept, so every Check and Eval in a test
        // shares it.
        if (!manager)
            manager = std::make_unique<TQVExpManager>(report.get());
        return *manager;
    }
#endif

    ELEMENT_STRUNCT Check(const std::string& text) {
        // Each call makes a fresh parser over the shared manager, so parser state does not carry
        // over between calls; manager settings and messages do.
        TQVExpresstion parser(&Manager());
        return parser.CheckExpression(text);
    }

    std::string Eval(const std::string& text) {
        TQVExpresstion parser(&Manager());
        return Show(parser.Evaluate(text));
    }

    std::unique_ptr<TKTReport> report;
#ifdef QV_PRINT_BUILD
    std::unique_ptr<TQVExpManager> manager; // freed before the report
#endif
    TestControl* label = nullptr; // deleted before the report
    TKTBand* band = nullptr;      // owned by the report
};
