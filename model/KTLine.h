// A straight line through the control's bounds: a diagonal, the top edge or the left edge, drawn
// in the control's colour with a pen style and width of its own.
#pragma once

#include <string>

#include "model/KTControl.h"

class TKTLine : public TKTControl {
public:
    TKTLine(void* owner, TKTReport* report);
    ~TKTLine() override;

    std::string ClassName() const override { return "TKTLine"; }
    bool IsClass(const std::string& name) const override;
    void Paint(Canvas* canvas) override;
    // In the designer a line drawn with the mouse takes the diagonal it was drawn along.
    void SetBoundsRect(TRect r) override;

    virtual int DoGetBias() { return Bias; }
    virtual void DoSetBias(int value) { Bias = value; }
    virtual int DoGetLineStyle() { return LineStyle; }
    virtual void DoSetLineStyle(int value) { LineStyle = value; }
    virtual int DoGetLineWidth() { return LineWidth; }
    virtual void DoSetLineWidth(int value) { LineWidth = value; }

    int GetBias() { return DoGetBias(); }
    void SetBias(int value);
    int GetLineStyle() { return DoGetLineStyle(); }
    void SetLineStyle(int value);
    int GetLineWidth() { return DoGetLineWidth(); }
    void SetLineWidth(int value);

    void PaintTo(Canvas* canvas, TRect bounds);

protected:
    void DefineProperties() override;

    int Bias = 0; // 0 "\", 1 "/", 2 top edge, 3 left edge; others draw nothing
    int LineStyle = 0;
    int LineWidth = 1;
};
