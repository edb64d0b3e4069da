// The model of every control a band holds: bounds in whole millimetres relative to the band, a
// colour, and the geometry the designer selects, moves and resizes with. Painting, grips and hit
// tests work at 4 units (pixels at 100 %) per millimetre. A control model lists itself in its
// report's control list for its whole life.
#pragma once

#include <string>

#include "model/KTObject.h"
#include "model/Typesex.h"

class TKTReport;

class TKTControl : public TKTObject {
public:
    TKTControl(void* owner, TKTReport* report);
    ~TKTControl() override; // leaves the report's control list

    std::string ClassName() const override { return "TKTControl"; }
    bool IsClass(const std::string& name) const override;

    virtual int DoGetWidth() { return Width; }
    virtual void DoSetWidth(int value) { Width = value; }
    virtual int DoGetTop() { return Top; }
    virtual void DoSetTop(int value) { Top = value; }
    virtual int DoGetLeft() { return Left; }
    virtual void DoSetLeft(int value) { Left = value; }
    virtual int DoGetHeight() { return Height; }
    virtual void DoSetHeight(int value) { Height = value; }
    virtual TColor DoGetColor() { return Color; }
    virtual void DoSetColor(TColor value) { Color = value; }
    // Each kind paints itself at its bounds times 4.
    virtual void Paint(Canvas* canvas) = 0;
    virtual void DrawGrips(Canvas* canvas, bool multiple);
    // XOR outline of the bounds moved by offset (units); drawing it twice erases it.
    virtual void DrawDragFrame(Canvas* canvas, TPoint offset);
    virtual TGripCode GripAt(int x, int y);
    virtual void ResizeByGrip(TGripCode grip, TPoint delta);
    virtual void SetRight(int value);
    virtual int GetRight();
    virtual void SetBottom(int value);
    virtual int GetBottom();
    virtual void SetBoundsRect(TRect r);
    virtual TRect GetBoundsRect();

    int GetLeft() { return DoGetLeft(); }
    int GetTop() { return DoGetTop(); }
    int GetWidth() { return DoGetWidth(); }
    int GetHeight() { return DoGetHeight(); }
    TColor GetColor() { return DoGetColor(); }
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    void SetColor(int value);

    TKTReport* GetReport() const { return FReport; }

protected:
    void DefineProperties() override;
    // Makes an inherited integer property default to value; records "非法属性或属性类型不对"
    // when there is no such integer property.
    void SetIntDefault(const std::string& key, int value, const char* source, int line);
    // Adds pfNoFormatCopy to a property; the print build leaves format copying out entirely.
    void AddNoFormatCopy(const std::string& key, const char* source, int line);

    int Width = 25;
    int Top = 0;
    int Left = 0;
    int Height = 5;
    TColor Color = 0xFFFFFF;

private:
    TKTReport* FReport = nullptr; // not owned
};

// The frame shared by the text, check-box, image and rectangle kinds. Not a class of the
// report text: it answers no class name of its own. While SpecialEffect is not 0 the frame
// width reads 2 and writes to it are ignored.
class TKTFramedControl : public TKTControl {
public:
    using TKTControl::TKTControl;

    virtual TColor DoGetFrameColor() { return FrameColor; }
    virtual void DoSetFrameColor(TColor value) { FrameColor = value; }
    virtual int DoGetFrameStyle() { return FrameStyle; }
    virtual void DoSetFrameStyle(int value) { FrameStyle = value; }
    virtual int DoGetSpecialEffect() { return SpecialEffect; }
    virtual void DoSetSpecialEffect(int value) { SpecialEffect = value; }
    virtual int DoGetFrameWidth() { return GetSpecialEffect() != 0 ? 2 : FrameWidth; }
    virtual void DoSetFrameWidth(int value) {
        if (GetSpecialEffect() == 0 && value != FrameWidth)
            FrameWidth = value;
    }

    TColor GetFrameColor() { return DoGetFrameColor(); }
    void SetFrameColor(int value);
    int GetFrameStyle() { return DoGetFrameStyle(); }
    void SetFrameStyle(int value);
    int GetSpecialEffect() { return DoGetSpecialEffect(); }
    void SetSpecialEffect(int value);
    int GetFrameWidth() { return DoGetFrameWidth(); }
    // Stores directly, without the change protocol.
    void SetFrameWidth(int value) { DoSetFrameWidth(value); }

protected:
    // FrameColor, FrameStyle, SpecialEffect and FrameWidth: their initial values (InitFrame,
    // in the constructor) and their registration in this order (from DefineProperties).
    void InitFrame();
    void RegisterFrameProperties();
    // The frame on r, after the content.
    void DrawFrame(Canvas* canvas, const TRect& r);

    TColor FrameColor = 0;
    int FrameStyle = 0;
    int SpecialEffect = 0;
    int FrameWidth = 1;
};
