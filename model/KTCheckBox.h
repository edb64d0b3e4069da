// The check box a report places: its state comes from the data at print time, so Checked is
// not stored; Field names the data.
#pragma once

#include "model/KTCustomCheckBox.h"

class TKTCheckBox : public TKTCustomCheckBox {
public:
    TKTCheckBox(void* owner, TKTReport* report);
    ~TKTCheckBox() override;

    std::string ClassName() const override { return "TKTCheckBox"; }
    bool IsClass(const std::string& name) const override;
    int64_t TextBytes() const override { return TKTCustomCheckBox::TextBytes() + int64_t(Field.size()); }

    virtual std::string DoGetField() { return Field; }
    virtual void DoSetField(const std::string& value) { Field = value; }
    std::string GetField() { return DoGetField(); }
    void SetField(const std::string& value);

protected:
    void DefineProperties() override;

    std::string Field;
};
