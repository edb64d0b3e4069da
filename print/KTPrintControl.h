// One occurrence of a report control on a page: its rectangle in millimetres, the value computed
// for its band instance (text, check mark, picture) and whether that value is known yet. The
// print controls paint through their source control's model, so a control looks the same in the
// designer and on paper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "model/KTObject.h"
#include "platform/Canvas.h"
#include "platform/Variant.h"
#include "print/PrintPool.h"
#include "print/QVControlTable.h"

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

// The kinds of print control. A print control carries its kind in its tag rather than a
// virtual table, and names its source by number rather than by pointer: they are made by the
// million, and a field's print control takes 28 bytes.
enum TKTPrintKind : uint32_t {
    pkText,
    pkDBText,
    pkCheckBox,
    pkImage,
    pkDBImage,
    pkLine,
    pkRectangle,
    pkBandRectangle,
};

class TKTPrintControl {
public:
    static void* operator new(size_t size) { return QVPrintAllocate(size); }
    // Deleting any print control destroys it as its kind and gives back its kind's size.
    static void operator delete(TKTPrintControl* item, std::destroying_delete_t) noexcept;
    // For a constructor that throws.
    static void operator delete(void* item, size_t size) noexcept { QVPrintRelease(item, size); }

    TKTPrintControl(TQVControl* source, TKTPrintKind kind);
    ~TKTPrintControl();

    TKTPrintControl(const TKTPrintControl&) = delete;
    TKTPrintControl& operator=(const TKTPrintControl&) = delete;

    TKTPrintKind Kind() const { return TKTPrintKind((FTag >> StateBits) & ((1u << KindBits) - 1)); }

    // What these do is the kind's: each calls its kind's own.
    void Paint(Canvas* canvas);
    // "Left", "Top", "Width" and "Height" are the print control's own; any other key is read
    // from the source model's property of that type. False for a type outside the four.
    void GetPropertyValue(TQVProperty* property, Variant& out);
    // The height in mm that the content needs (the text kinds only; 0 otherwise).
    int NeededHeight();
    bool CanGrow();
    // What the page dump shows as the painted text of this control.
    std::string DumpText();
    // The kind's name in a page dump.
    const char* DumpKind() const;

    void SetBounds(TRect bounds);
    TRect GetBounds() const;
    int GetBottom() const { return Top + Height; }
    void SetBottom(int value);
    int GetRight() const { return Left + Width; }
    void SetRight(int value);
    int GetModelHeight() const;
    int GetModelWidth() const;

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
    // The control it was made from; null for band backgrounds.
    TQVControl* Source() const { return TQVControlTable::At(FSource); }

    // The tag holds the state's bits, then the kind, then the band instance's number.
    static constexpr unsigned StateBits = 3;
    static constexpr unsigned KindBits = 3;

protected:
    // The base's share of GetPropertyValue, for the kinds that add keys of their own.
    void GetOwnPropertyValue(TQVProperty* property, Variant& out);

private:
    uint32_t FSource = 0; // the source's number in TQVControlTable
    uint32_t FTag = 0;
};

// A label: the model's own text.
class TKTPrintText : public TKTPrintControl {
public:
    explicit TKTPrintText(TQVControl* source, TKTPrintKind kind = pkText) : TKTPrintControl(source, kind) {}
    void Paint(Canvas* canvas);
    int NeededHeight();
    std::string DumpText();
    const char* DumpKind() const { return "Text"; }
};

// A field box: the text computed for its row.
class TKTPrintDBText : public TKTPrintText {
public:
    static constexpr TKTPrintKind OwnKind = pkDBText;
    explicit TKTPrintDBText(TQVControl* source) : TKTPrintText(source, pkDBText) {}
    void Paint(Canvas* canvas);
    void GetPropertyValue(TQVProperty* property, Variant& out);
    int NeededHeight();
    bool CanGrow();
    std::string DumpText() { return std::string(Text()); }
    const char* DumpKind() const { return "DBText"; }

    // The computed text, kept once among the report's printed texts (a text that repeats row
    // after row, a group name or a page total, costs its bytes once).
    std::string_view Text() const;
    void SetText(std::string_view text);
    // The same for a text the caller gives up: a long one is kept where it is, not copied.
    void TakeText(std::string&& text);

private:
    template <typename T> void StoreText(T&& text);

    // Puts the text into the shared model, which lays it out; false when the model is no text kind.
    bool LoadModelText();

    uint32_t FText = 0; // id among the report's printed texts; 0 is the empty text
};

class TKTPrintCheckBox : public TKTPrintControl {
public:
    static constexpr TKTPrintKind OwnKind = pkCheckBox;
    explicit TKTPrintCheckBox(TQVControl* source) : TKTPrintControl(source, pkCheckBox) {}
    void Paint(Canvas* canvas);
    void GetPropertyValue(TQVProperty* property, Variant& out);
    std::string DumpText();
    const char* DumpKind() const { return "CheckBox"; }

    bool Checked = false;
};

class TKTPrintImage : public TKTPrintControl {
public:
    explicit TKTPrintImage(TQVControl* source, TKTPrintKind kind = pkImage) : TKTPrintControl(source, kind) {}
    void Paint(Canvas* canvas);
    const char* DumpKind() const { return "Image"; }
};

class TKTPrintDBImage : public TKTPrintImage {
public:
    static constexpr TKTPrintKind OwnKind = pkDBImage;
    explicit TKTPrintDBImage(TQVControl* source) : TKTPrintImage(source, pkDBImage) {}
    void Paint(Canvas* canvas);
    const char* DumpKind() const { return "DBImage"; }

    Bitmap Picture;
};

class TKTPrintLine : public TKTPrintControl {
public:
    explicit TKTPrintLine(TQVControl* source) : TKTPrintControl(source, pkLine) {}
    void Paint(Canvas* canvas);
    const char* DumpKind() const { return "Line"; }
};

class TKTPrintRectangle : public TKTPrintControl {
public:
    explicit TKTPrintRectangle(TQVControl* source, TKTPrintKind kind = pkRectangle)
        : TKTPrintControl(source, kind) {}
    void Paint(Canvas* canvas);
    const char* DumpKind() const { return "Rectangle"; }
};

// A band's background colour behind the part of the band on one page.
class TKTPrintBandRectangle : public TKTPrintRectangle {
public:
    explicit TKTPrintBandRectangle(TColor color)
        : TKTPrintRectangle(nullptr, pkBandRectangle), Color(color) {}
    void Paint(Canvas* canvas);
    std::string DumpText();
    const char* DumpKind() const { return "Band"; }

    TColor Color;
};

// The print control as its kind: f called with a pointer to the kind's class.
template <class F> decltype(auto) QVWithPrintKind(TKTPrintControl* pc, F&& f) {
    switch (pc->Kind()) {
    case pkDBText:
        return f(static_cast<TKTPrintDBText*>(pc));
    case pkCheckBox:
        return f(static_cast<TKTPrintCheckBox*>(pc));
    case pkImage:
        return f(static_cast<TKTPrintImage*>(pc));
    case pkDBImage:
        return f(static_cast<TKTPrintDBImage*>(pc));
    case pkLine:
        return f(static_cast<TKTPrintLine*>(pc));
    case pkRectangle:
        return f(static_cast<TKTPrintRectangle*>(pc));
    case pkBandRectangle:
        return f(static_cast<TKTPrintBandRectangle*>(pc));
    case pkText:
        break;
    }
    return f(static_cast<TKTPrintText*>(pc));
}

// pc as the kind K, or null when it is of another kind.
template <class K> K* QVPrintAs(TKTPrintControl* pc) {
    return pc && pc->Kind() == K::OwnKind ? static_cast<K*>(pc) : nullptr;
}
