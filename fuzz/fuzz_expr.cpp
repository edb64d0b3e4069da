// Expression texts checked and evaluated over a small report: its fields, a control and a record
// set of three rows. Built once against each build of the core.
#include "expr/QVCompileExp.h"
#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzRows.h"
#include "model/KTLabel.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"

#include <memory>

namespace {

struct Fixture {
    Fixture() {
        FuzzRows rows;
        report->RecordSet->LoadFromRowSource(&rows);
        report->RecordSet->ResetRowOrder(); // the window on every row
        for (int i = 0; i < rows.FieldCount(); ++i) {
            auto* field = new _QVFieldXch;
            field->Name = rows.FieldName(i);
            field->DataType = i == 1 ? fdtString : fdtInteger;
            report->Fields->Add(field);
        }
        label = std::make_unique<TKTLabel>(nullptr, report.get());
        label->SetName("Label1");
        report->RecordSet->First();
    }
    ~Fixture() { label.reset(); }
    std::unique_ptr<TKTReport> report = std::make_unique<TKTReport>();
    std::unique_ptr<TKTLabel> label;
    TQVExpManager manager{report.get()};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* fixture = new Fixture;
    const std::string text = FuzzText(data, size);
    {
        TQVExpresstion parser(&fixture->manager);
        parser.CheckExpression(text);
    }
    TQVCompileExp::ClearMessages();
    {
        TQVExpresstion parser(&fixture->manager);
        parser.Evaluate(text);
    }
    TQVCompileExp::ClearMessages();
    ErrorChannel::clear();
    return 0;
}
