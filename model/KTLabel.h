// Static text: the label's Caption is its text, saved under that name.
#pragma once

#include "model/KTCustomText.h"

class TKTLabel : public TKTCustomText {
public:
    TKTLabel(void* owner, TKTReport* report);
    ~TKTLabel() override;

    std::string ClassName() const override { return "TKTLabel"; }
    bool IsClass(const std::string& name) const override;
    bool EndLoad() override;
    bool PropertyChanged(const std::string& key) override;

protected:
    void DefineProperties() override;
};
