// The common base of the controls that show text: the text, its font, alignment and frame, and
// the layout of the text into lines that painting and the print engine use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/KTControl.h"
#include "platform/Types.h"

class RunBudget;

class TKTCustomText : public TKTFramedControl {
public:
    TKTCustomText(void* owner, TKTReport* report);
    ~TKTCustomText() override;

    std::string ClassName() const override { return "TKTCustomText"; }
    bool IsClass(const std::string& name) const override;
    int64_t TextBytes() const override {
        return TKTFramedControl::TextBytes() +
               int64_t(Text.size() + Font.size() + Lines.size() * sizeof(TLineSpan));
    }
    bool PropertyChanged(const std::string& key) override;
    void Paint(Canvas* canvas) override;

    virtual bool DoGetTransparent() { return Transparent; }
    virtual void DoSetTransparent(bool value) { Transparent = value; }
    virtual bool DoGetWordWrap() { return WordWrap; }
    virtual void DoSetWordWrap(bool value) { WordWrap = value; }
    virtual bool DoGetAutoSize() { return AutoSize; }
    virtual void DoSetAutoSize(bool value) { AutoSize = value; }
    virtual const std::string& DoGetFont() { return Font; }
    virtual void DoSetFont(const std::string& value) { Font = value; }
    virtual int DoGetAlignment() { return Alignment; }
    virtual void DoSetAlignment(int value) { Alignment = value; }
    virtual int DoGetLayout() { return Layout; }
    virtual void DoSetLayout(int value) { Layout = value; }
    virtual const std::string& DoGetText() { return Text; }
    virtual void DoSetText(std::string_view value) {
        // The lines are places in the text: they go with it.
        Lines.clear();
        Text = value; // before the shared text goes: value may lie in it
        FSharedText.reset();
        FLayout.Valid = false;
    }

    bool GetTransparent() { return DoGetTransparent(); }
    void SetTransparent(bool value);
    const std::string& GetFont() { return DoGetFont(); }
    void SetFont(const std::string& value);
    bool GetWordWrap() { return DoGetWordWrap(); }
    void SetWordWrap(bool value);
    bool GetAutoSize() { return DoGetAutoSize(); }
    void SetAutoSize(bool value);
    int GetAlignment() { return DoGetAlignment(); }
    void SetAlignment(int value);
    int GetLayout() { return DoGetLayout(); }
    void SetLayout(int value);
    std::string GetText() { return std::string(LayoutSource()); }
    void SetText(const std::string& value);
    // The text the print engine lays out and paints for one print control: stored and laid
    // out, with no change told and no new stamp (expressions read the print control's text).
    void SetLayoutText(std::string_view value);
    // The same for a long text kept elsewhere, laid out where it is and held rather than copied.
    void SetSharedLayoutText(std::shared_ptr<const std::string> value);

    // Paints the control into bounds (mm); the print engine passes its own rectangle.
    void PaintTo(Canvas* canvas, TRect bounds);
    // Lays the text out into Lines for the model's own width, wrapping when asked.
    void RebuildLines();
    // The size in mm that the text needs.
    TPoint GetTextExtent();
    TPoint GetPreferredSize();

    // The lines laid out: places in the text, so a long text is never copied line by line.
    size_t LineCount() const { return Lines.size(); }
    std::string_view Line(size_t i) const { return LayoutSource().substr(Lines[i].Start, Lines[i].Size); }
    TStrings GetLines() const;
    // Texts laid out by measuring (RebuildLines that did the work, not kept from before).
    int64_t LayoutCount() const { return FLayoutCount; }

    static constexpr const char* DefaultFont = "宋体;-2147483640;-12;0;";

protected:
    void DefineProperties() override;

    bool Transparent = false;
    bool WordWrap = false;
    bool AutoSize = false;
    std::string Font = DefaultFont;
    int Alignment = 0;
    int Layout = 0;
    std::string Text;
    // A long text the print engine shares for laying out, in place of Text; null when Text is it.
    std::shared_ptr<const std::string> FSharedText;
    std::string_view LayoutSource() const {
        return FSharedText ? std::string_view(*FSharedText) : std::string_view(Text);
    }
    // A line: where it starts in the text laid out and its length in bytes.
    struct TLineSpan {
        size_t Start;
        size_t Size;
    };
    std::vector<TLineSpan> Lines; // rebuilt, never saved

private:
    // Lines from the text: measured and wrapped while printing, split at line breaks otherwise.
    void LayOutText();
    // The wrap width in quarter millimetres that RebuildLines measures against.
    int64_t WrapWidth();
    TPoint MeasureExtent();

    // What Lines were laid out from, beside the text (a new text clears Valid), and the
    // extent measured from them: a print control laid out again with the same text, font,
    // width and frame takes them as they are. A 64 MB text is measured once, not at every
    // paint.
    struct TLayoutKey {
        bool Valid = false;
        bool Wrap = false;
        int64_t Width = 0;
        std::string Font;   // of a wrapped layout
        int64_t Widest = 0; // of a wrapped layout: its widest line, measured as it was laid out
        bool HasExtent = false;
        std::string ExtentFont;
        int FrameWidth = 0;
        TPoint Extent;
    } FLayout;
    int64_t FLayoutCount = 0;
    // The line list's room as counted in the run's budget (16 bytes a line: a box 1 mm wide wraps a
    // 64 MB text into a line a character), and the run that counted it.
    int64_t FLineRoomBytes = 0;
    uint64_t FLineRoomRun = 0;
    void CountLineRoom(size_t capacity);
    // Appends a line, its room counted before the list grows; raises the memory message when the
    // budget cannot take it.
    void AddLine(size_t start, size_t size);
    // Spends the layout of that many bytes from the print run's work budget; raises its message
    // once the run's allowance is spent.
    void SpendLayout(size_t bytes);
    // The budget of the print run this control belongs to, or null outside one: fonts made to
    // measure its text count in it.
    RunBudget* RunBudgetOf();
};

// The text split at its line breaks (CR, LF or CR LF), as a string list takes a text: no line
// for an empty text, none for a final line break.
TStrings SplitTextLines(std::string_view text);
