// A check box with a caption: the mark beside the caption, drawn checked or not.
#pragma once

#include <string>

#include "model/KTControl.h"

class TKTCustomCheckBox : public TKTFramedControl {
public:
    TKTCustomCheckBox(void* owner, TKTReport* report);
    ~TKTCustomCheckBox() override;

    std::string ClassName() const override { return "TKTCustomCheckBox"; }
    bool IsClass(const std::string& name) const override;
    int64_t TextBytes() const override { return TKTFramedControl::TextBytes() + int64_t(Caption.size()); }
    void Paint(Canvas* canvas) override;

    virtual bool DoGetTransparent() { return Transparent; }
    virtual void DoSetTransparent(bool value) { Transparent = value; }
    virtual std::string DoGetFont() { return Font; }
    virtual void DoSetFont(const std::string& value) { Font = value; }
    virtual int DoGetAlignment() { return Alignment; }
    virtual void DoSetAlignment(int value) { Alignment = value; }
    virtual std::string DoGetCaption() { return Caption; }
    virtual void DoSetCaption(const std::string& value) { Caption = value; }
    virtual bool DoGetChecked() { return Checked; }
    virtual void DoSetChecked(bool value) { Checked = value; }

    bool GetTransparent() { return DoGetTransparent(); }
    void SetTransparent(bool value);
    std::string GetFont() { return DoGetFont(); }
    void SetFont(const std::string& value);
    int GetAlignment() { return DoGetAlignment(); }
    void SetAlignment(int value);
    std::string GetCaption() { return DoGetCaption(); }
    void SetCaption(const std::string& value);
    bool GetChecked() { return DoGetChecked(); }
    void SetChecked(bool value);

    // Paints into bounds (mm) with the given state; Checked is not read.
    void PaintTo(Canvas* canvas, bool checked, TRect bounds);

    static constexpr int BoxSize = 13; // units

protected:
    void DefineProperties() override;

    bool Transparent = false;
    std::string Font = "宋体;-2147483640;-12;0;"; // the default font text
    int Alignment = 0;                            // 0 box left of the caption, else right
    std::string Caption;
    bool Checked = false;
};
