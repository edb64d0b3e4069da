/*
 * Defines the data-bound edit's properties and keeps its designer text in step with Field. Each
 * setter routes through ChangeProperty with the virtual DoSet as its store. When Field changes
 * while designing, PropertyChanged rewrites the text to show the binding, then passes the key on
 * to the text base.
 */
#include "model/KTEdit.h"

#include "model/QVPropertyContain.h"

namespace {
const char* const kSource = "KTEdit";
}

TKTEdit::TKTEdit(void* owner, TKTReport* report) : TKTCustomText(owner, report) {
    SetPasswordChar(std::string());
    SetCharCase(0);
    SetField(std::string());
}

void TKTEdit::DefineProperties() {
    TKTCustomText::DefineProperties();
    AddStringProperty(
        std::string(), "PasswordChar", "密码字符", [this](const std::string& v) { SetPasswordChar(v); },
        [this] { return GetPasswordChar(); });
    AddIntProperty(
        0, "CharCase", "大小写", [this](int v) { SetCharCase(v); }, [this] { return GetCharCase(); },
        QV_ATTR(new TQVPropertyContain::TQVCharCaseProPickBox()));
    AddStringProperty(
        std::string(), "Field", "数据来源", [this](const std::string& v) { SetField(v); },
        [this] { return GetField(); },
        QV_ATTR(new TQVPropertyContain::TQVFieldProPickBoxAndButton(GetReport())));
    ChangeFlags("Text", 0, pfStored, kSource, 19);
    ChangeFlags("Field", 0, pfInExpressions, kSource, 20);
    AddNoFormatCopy("Field", kSource, 22);
}

TKTEdit::~TKTEdit() = default;

bool TKTEdit::IsClass(const std::string& name) const {
    return name == "TKTEdit" || TKTCustomText::IsClass(name);
}

void TKTEdit::SetPasswordChar(const std::string& value) {
    ChangeProperty("PasswordChar", Variant(value), [&] { DoSetPasswordChar(value); });
}
void TKTEdit::SetCharCase(int value) {
    ChangeProperty("CharCase", Variant(value), [&] { DoSetCharCase(value); });
}
void TKTEdit::SetField(const std::string& value) {
    ChangeProperty("Field", Variant(value), [&] { DoSetField(value); });
}

bool TKTEdit::PropertyChanged(const std::string& key) {
    // In the designer the text shows the binding.
    if (State.Contains(osDesigning) && key == "Field") {
        const std::string field = GetField();
        // Example: Field "Name" gives the text "=(Name)", and an empty Field gives the no-binding
        // placeholder.
        SetText(field.empty() ? std::string("[没有绑定]") : "=(" + field + ")");
    }
    return TKTCustomText::PropertyChanged(key);
}
