// A control that owns a picture and paints a picture into its bounds: clipped at the top-left,
// centred or stretched, over an optional background and inside the common frame.
#pragma once

#include <string>

#include "model/KTControl.h"

class TKTCustomImage : public TKTFramedControl {
public:
    TKTCustomImage(void* owner, TKTReport* report);
    ~TKTCustomImage() override;

    std::string ClassName() const override { return "TKTCustomImage"; }
    bool IsClass(const std::string& name) const override;
    void Paint(Canvas* canvas) override;

    virtual bool DoGetTransparent() { return Transparent; }
    virtual void DoSetTransparent(bool value) { Transparent = value; }
    virtual bool DoGetStretch() { return Stretch; }
    virtual void DoSetStretch(bool value) { Stretch = value; }
    virtual bool DoGetAutoSize() { return AutoSize; }
    virtual void DoSetAutoSize(bool value) { AutoSize = value; }
    virtual bool DoGetCenter() { return Center; }
    virtual void DoSetCenter(bool value) { Center = value; }
    // With AutoSize the picture's size plus the frame, in mm; else (Width, Height).
    virtual TPoint GetPictureSize();

    bool GetTransparent() { return DoGetTransparent(); }
    void SetTransparent(bool value);
    bool GetStretch() { return DoGetStretch(); }
    void SetStretch(bool value);
    bool GetAutoSize() { return DoGetAutoSize(); }
    void SetAutoSize(bool value);
    bool GetCenter() { return DoGetCenter(); }
    void SetCenter(bool value);

    // Paints picture (may be null) into bounds (mm) with this control's settings.
    void PaintTo(Canvas* canvas, const Bitmap* picture, TRect bounds);

    Bitmap Picture; // owned, empty at first

protected:
    void DefineProperties() override;

    bool Transparent = false;
    bool Stretch = false;
    bool AutoSize = false;
    bool Center = false;
};
