// One occurrence of a report control on a page: its rectangle in millimetres, the value computed
// for its band instance (text, check mark, picture) and whether that value is known yet. The
// print controls paint through their source control's model, so a control looks the same in the
// designer and on paper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/KTObject.h"
#include "platform/Canvas.h"
#include "platform/Variant.h"
#include "print/PrintPool.h"

class TQVControl;
class TQVProperty;
struct _KTBandData;

// Members of a print control's state.
enum TKTPrintStateItem : int {
    psEvaluating = 0, // its value is being computed
    psError = 1,      // the last computation failed
    psDeferred = 2,   // the value is computed when the page is painted
};
using TKTPrintState = TSmallSet<uint8_t, psEvaluating, psDeferred>;

// The state of one print control, changed in place (it shares a word with other fields).
class TKTPrintStateRef {
public:
    explicit TKTPrintStateRef(uint32_t& word) : FWord(word) {}
    bool Contains(TKTPrintStateItem item) const { return (FWord & (1u << item)) != 0; }
    void Include(TKTPrintStateItem item) { FWord |= 1u << item; }
    void Exclude(TKTPrintStateItem item) { FWord &= ~(1u << item); }

private:
    uint32_t& FWord;
};

class TKTPrintControl {
public:
    static void* operator new(size_t size) { return QVPrintAllocate(size); }
    static void operator delete(void* item, size_t size) noexcept { QVPrintRelease(item, size); }

    explicit TKTPrintControl(TQVControl* source);
    virtual ~TKTPrintControl();

    TKTPrintControl(const TKTPrintControl&) = delete;
    TKTPrintControl& operator=(const TKTPrintControl&) = delete;

    virtual void Paint(Canvas* canvas) = 0;
    // "Left", "Top", "Width" and "Height" are the print control's own; any other key is read
    // from the source model's property of that type. False for a type outside the four.
    virtual void GetPropertyValue(TQVProperty* property, Variant& out);
    virtual void SetBounds(TRect bounds);
    virtual TRect GetBounds() const;
    virtual int GetBottom() const { return Top + Height; }
    virtual void SetBottom(int value);
    virtual int GetRight() const { return Left + Width; }
    virtual void SetRight(int value);
    virtual int GetModelHeight() const;
    virtual int GetModelWidth() const;
    // The height in mm that the content needs (the text kinds only; 0 otherwise).
    virtual int NeededHeight() { return 0; }
    virtual bool CanGrow() { return false; }
    // What the page dump shows as the painted text of this control.
    virtual std::string DumpText() { return std::string(); }
    // The kind's name in a page dump.
    virtual const char* DumpKind() const = 0;

    void MoveBy(int dx, int dy);
    // Renews the stamp of the source's model: what the control's properties read from this
    // print control changed (aggregates keep results under that stamp). Every change of the
    // rectangle, the value or the state goes with it.
    void Changed();

    // The band instance it was made for (its number among its source band's); null for band
    // backgrounds.
    _KTBandData* BandData() const;
    void SetBandNumber(uint32_t number);
    TKTPrintStateRef State() { return TKTPrintStateRef(FTag); }
    bool InState(TKTPrintStateItem item) const { return (FTag & (1u << item)) != 0; }

    int Left = 0, Top = 0, Width = 0, Height = 0; // whole mm
    TQVControl* Source = nullptr;                 // null for band backgrounds

    // The state's bits lie below the band instance's number in one word: print controls are made
    // by the million, and the word keeps a field's print control at 40 bytes.
    static constexpr unsigned StateBits = 3;

private:
    uint32_t FTag = 0; // last, so a kind's own small field fills the padding after it
};

// A label: the model's own text.
class TKTPrintText : public TKTPrintControl {
public:
    using TKTPrintControl::TKTPrintControl;
    void Paint(Canvas* canvas) override;
    int NeededHeight() override;
    std::string DumpText() override;
    const char* DumpKind() const override { return "Text"; }
};

// A field box: the text computed for its row.
class TKTPrintDBText : public TKTPrintText {
public:
    using TKTPrintText::TKTPrintText;
    void Paint(Canvas* canvas) override;
    void GetPropertyValue(TQVProperty* property, Variant& out) override;
    int NeededHeight() override;
    bool CanGrow() override;
    std::string DumpText() override { return std::string(Text()); }
    const char* DumpKind() const override { return "DBText"; }

    // The computed text, kept once among the report's printed texts (a text that repeats row
    // after row, a group name or a page total, costs its bytes once).
    std::string_view Text() const;
    void SetText(std::string_view text);

private:
    // Puts the text into the shared model, which lays it out; false when the model is no text kind.
    bool LoadModelText();

    uint32_t FText = 0; // id among the report's printed texts; 0 is the empty text
};

class TKTPrintCheckBox : public TKTPrintControl {
public:
    using TKTPrintControl::TKTPrintControl;
    void Paint(Canvas* canvas) override;
    void GetPropertyValue(TQVProperty* property, Variant& out) override;
    std::string DumpText() override;
    const char* DumpKind() const override { return "CheckBox"; }

    bool Checked = false;
};

class TKTPrintImage : public TKTPrintControl {
public:
    using TKTPrintControl::TKTPrintControl;
    void Paint(Canvas* canvas) override;
    const char* DumpKind() const override { return "Image"; }
};

class TKTPrintDBImage : public TKTPrintImage {
public:
    using TKTPrintImage::TKTPrintImage;
    void Paint(Canvas* canvas) override;
    const char* DumpKind() const override { return "DBImage"; }

    Bitmap Picture;
};

class TKTPrintLine : public TKTPrintControl {
public:
    using TKTPrintControl::TKTPrintControl;
    void Paint(Canvas* canvas) override;
    const char* DumpKind() const override { return "Line"; }
};

class TKTPrintRectangle : public TKTPrintControl {
public:
    using TKTPrintControl::TKTPrintControl;
    void Paint(Canvas* canvas) override;
    const char* DumpKind() const override { return "Rectangle"; }
};

// A band's background colour behind the part of the band on one page.
class TKTPrintBandRectangle : public TKTPrintRectangle {
public:
    explicit TKTPrintBandRectangle(TColor color) : TKTPrintRectangle(nullptr), Color(color) {}
    void Paint(Canvas* canvas) override;
    std::string DumpText() override;
    const char* DumpKind() const override { return "Band"; }

    TColor Color;
};
