// A rectangle: its bounds filled with a brush style in the control's colour, inside the common
// frame of the framed kinds.
#pragma once

#include <string>

#include "model/KTControl.h"

class TKTRectangle : public TKTFramedControl {
public:
    TKTRectangle(void* owner, TKTReport* report);
    ~TKTRectangle() override;

    std::string ClassName() const override { return "TKTRectangle"; }
    bool IsClass(const std::string& name) const override;
    void Paint(Canvas* canvas) override;

    virtual int DoGetBackGround() { return BackGround; }
    virtual void DoSetBackGround(int value) { BackGround = value; }
    int GetBackGround() { return DoGetBackGround(); }
    void SetBackGround(int value);

    void PaintTo(Canvas* canvas, TRect bounds);

protected:
    void DefineProperties() override;

    int BackGround = 1; // brush style: 0 solid, 1 none, 2 to 7 hatches
};
