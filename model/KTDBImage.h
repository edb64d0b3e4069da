// The data-bound picture: the print engine paints the picture read from Field for each record.
#pragma once

#include <string>

#include "model/KTCustomImage.h"

class TKTDBImage : public TKTCustomImage {
public:
    TKTDBImage(void* owner, TKTReport* report);
    ~TKTDBImage() override;

    std::string ClassName() const override { return "TKTDBImage"; }
    bool IsClass(const std::string& name) const override;
    int64_t TextBytes() const override { return TKTCustomImage::TextBytes() + int64_t(Field.size()); }

    virtual std::string DoGetField() { return Field; }
    virtual void DoSetField(const std::string& value) { Field = value; }
    std::string GetField() { return DoGetField(); }
    void SetField(const std::string& value);

protected:
    void DefineProperties() override;

    std::string Field;
};
