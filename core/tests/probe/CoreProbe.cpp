/*
 * A report with one integer field Amt and a designer-kind expression manager over it is made once
 * per library, on first use, and shared by both entry points. SetRows fills the report's record
 * set from a row source, and Evaluate parses text against that report, writing the result or the
 * first error into the caller's buffer. Amt has rows only after SetRows.
 */
#include "core/tests/probe/CoreProbe.h"

#include "core/QVCore.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/Export.h"
#include "platform/RowSource.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

struct Probe {
    // manager takes report.get(), so report must stay declared before manager: members initialise
    // in declaration order.
    Probe() : report(std::make_unique<TKTReport>()), manager(report.get()) {
        auto* field = new _QVFieldXch;
        field->Name = "Amt";
        field->DataType = fdtInteger;
        report->Fields->Add(field);
    }
    std::unique_ptr<TKTReport> report;
    TQVExpManager manager; // the designer's kind, which both builds have
};

Probe& TheProbe() {
    static Probe probe;
    return probe;
}

// Copies at most capacity - 1 bytes and always ends with a terminator. For example, "12345" with
// capacity 4 becomes "123".
void Write(const std::string& text, char* out, int capacity) {
    if (!out || capacity <= 0)
        return;
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The amounts 1 to Rows in one integer column, read like a query.
class Amounts : public RowSource {
public:
    explicit Amounts(int rows) : rows_(rows) {}
    int FieldCount() const override { return 1; }
    std::string FieldName(int) const override { return "Amt"; }
    TFieldType FieldType(int) const override { return ftInteger; }
    int RecordCount() const override { return rows_; }
    bool First() override {
        row_ = 0;
        return true;
    }
    bool Next() override {
        ++row_;
        return true;
    }
    // With rows 3, Value gives 1, 2, 3 before Eof. With rows 0, Eof holds at once.
    bool Eof() const override { return row_ >= rows_; }
    bool Value(int, Variant& out) override {
        out = Variant(row_ + 1);
        return true;
    }
    std::string LastError() const override { return {}; }

private:
    int rows_;
    int row_ = 0;
};

void SetRows(int rows) {
    Amounts source(rows);
    TheProbe().report->RecordSet->LoadFromRowSource(&source);
    TheProbe().report->RecordSet->ResetRowOrder(); // the window on every row
    TheProbe().report->RecordSet->First();
}

bool Evaluate(const char* text, char* out, int capacity) {
    try {
        TQVExpresstion parser(&TheProbe().manager);
        const Variant value = parser.Evaluate(text ? text : "");
        // A value can come back without being an error while the compiler still holds errors, so
        // both are checked. The messages are cleared so the next call does not report them again.
        if (value.isError() || TQVCompileExp::ErrorCount() != 0) {
            const TStrings errors = TQVCompileExp::GetErrors();
            Write(errors.empty() ? std::string("error") : errors.front(), out, capacity);
            TQVCompileExp::ClearMessages();
            return false;
        }
        Write(value.asString(), out, capacity);
        return true;
    } catch (const std::exception& e) {
        Write(e.what(), out, capacity);
        return false;
    }
}

// The entry points handed out by the exported function, in the order TCoreProbe declares them.
const TCoreProbe kProbe = {&QVCoreFlavour, &SetRows, &Evaluate};

} // namespace

extern "C" QV_EXPORT const TCoreProbe* QV_PROBE_NAME() {
    return &kProbe;
}
