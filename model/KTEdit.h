// A data-bound text field: Field names a field of the data source; in the designer its text is
// only a placeholder that shows the binding, and the text itself is never saved.
#pragma once

#include "model/KTCustomText.h"

class TKTEdit : public TKTCustomText {
public:
    TKTEdit(void* owner, TKTReport* report);
    ~TKTEdit() override;

    std::string ClassName() const override { return "TKTEdit"; }
    bool IsClass(const std::string& name) const override;
    int64_t TextBytes() const override {
        return TKTCustomText::TextBytes() + int64_t(Field.size() + PasswordChar.size());
    }
    bool PropertyChanged(const std::string& key) override;
    // An auto-sized edit always wraps.
    bool DoGetWordWrap() override { return WordWrap || GetAutoSize(); }

    virtual std::string DoGetPasswordChar() { return PasswordChar; }
    virtual void DoSetPasswordChar(const std::string& value) { PasswordChar = value; }
    virtual int DoGetCharCase() { return CharCase; }
    virtual void DoSetCharCase(int value) { CharCase = value; }
    virtual std::string DoGetField() { return Field; }
    virtual void DoSetField(const std::string& value) { Field = value; }

    std::string GetPasswordChar() { return DoGetPasswordChar(); }
    void SetPasswordChar(const std::string& value);
    int GetCharCase() { return DoGetCharCase(); }
    void SetCharCase(int value);
    std::string GetField() { return DoGetField(); }
    void SetField(const std::string& value);

protected:
    void DefineProperties() override;

    std::string PasswordChar;
    int CharCase = 0; // 0 unchanged, 1 upper case, 2 lower case
    std::string Field;
};
