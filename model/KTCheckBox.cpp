/*
 * A data-bound check box: it adds a Field property naming the data it reads, with a picker over
 * the report's fields. Checked is flagged not to be stored, so its state comes from the data.
 * Field is kept out of expressions and out of format copies.
 */
#include "model/KTCheckBox.h"

#include "model/QVPropertyContain.h"

namespace {
// Source tag handed with a number to ChangeFlags and AddNoFormatCopy.
const char* const kSource = "KTCheckBox";
}

TKTCheckBox::TKTCheckBox(void* owner, TKTReport* report) : TKTCustomCheckBox(owner, report) {
    SetField(std::string());
}

void TKTCheckBox::DefineProperties() {
    TKTCustomCheckBox::DefineProperties();
    AddStringProperty(
        std::string(), "Field", "数据来源", [this](const std::string& v) { SetField(v); },
        [this] { return GetField(); },
        QV_ATTR(new TQVPropertyContain::TQVFieldProPickBoxAndButton(GetReport())));
    // As AddNoFormatCopy's call shows, the flags to add come second and the flags to clear third.
    // Here pfStored is cleared from Checked and pfInExpressions from Field.
    ChangeFlags("Checked", 0, pfStored, kSource, 17);
    ChangeFlags("Field", 0, pfInExpressions, kSource, 18);
    AddNoFormatCopy("Field", kSource, 19);
}

TKTCheckBox::~TKTCheckBox() = default;

bool TKTCheckBox::IsClass(const std::string& name) const {
    return name == "TKTCheckBox" || TKTCustomCheckBox::IsClass(name);
}

void TKTCheckBox::SetField(const std::string& value) {
    ChangeProperty("Field", Variant(value), [&] { DoSetField(value); });
}
