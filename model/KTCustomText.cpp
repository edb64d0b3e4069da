#include "model/KTCustomText.h"

#include "model/KTReport.h"

#include <algorithm>

#include "model/QVPropertyContain.h"

namespace {

const char* const kSource = "KTCustomText";

// Calls add(start, size) for each line of text between its line breaks (CR, LF or CR LF): none
// for an empty text, none for a final line break.
template <typename Add> void ForEachTextLine(std::string_view text, Add&& add) {
    const size_t size = text.size();
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        add(start, end - start);
        if (end == size)
            break;
        start = end + ((text[end] == '\r' && end + 1 < size && text[end + 1] == '\n') ? 2 : 1);
    }
}

} // namespace

TStrings SplitTextLines(std::string_view text) {
    TStrings lines;
    ForEachTextLine(text, [&](size_t start, size_t size) { lines.emplace_back(text.substr(start, size)); });
    return lines;
}

TKTCustomText::TKTCustomText(void* owner, TKTReport* report) : TKTFramedControl(owner, report) {
    SetTransparent(false);
    SetFont(DefaultFont);
    SetWordWrap(false);
    SetAutoSize(false);
    SetAlignment(0);
    SetLayout(0);
    InitFrame();
    SetText(std::string());

    SetWidth(20);
    SetHeight(5);
}

void TKTCustomText::DefineProperties() {
    TKTFramedControl::DefineProperties();
    AddBoolProperty(
        false, "Transparent", "透明", [this](bool v) { SetTransparent(v); },
        [this] { return GetTransparent(); });
    AddStringProperty(
        DefaultFont, "Font", "字体", [this](const std::string& v) { SetFont(v); },
        [this] { return GetFont(); }, QV_ATTR(new TQVPropertyContain::TQVFontProButton()));
    AddBoolProperty(
        false, "WordWrap", "自动换行", [this](bool v) { SetWordWrap(v); }, [this] { return GetWordWrap(); });
    AddBoolProperty(
        false, "AutoSize", "自动大小", [this](bool v) { SetAutoSize(v); }, [this] { return GetAutoSize(); });
    AddIntProperty(
        0, "Alignment", "左右对齐", [this](int v) { SetAlignment(v); }, [this] { return GetAlignment(); },
        QV_ATTR(new TQVPropertyContain::TQVAlignmentProPickBox()));
    AddIntProperty(
        0, "Layout", "上下对齐", [this](int v) { SetLayout(v); }, [this] { return GetLayout(); },
        QV_ATTR(new TQVPropertyContain::TQVLayOutProPickBox()));
    RegisterFrameProperties();
    AddStringProperty(
        std::string(), "Text", "文本", [this](const std::string& v) { SetText(v); },
        [this] { return GetText(); });
    SetIntDefault("Width", 20, kSource, 32);
    SetIntDefault("Height", 5, kSource, 33);
    AddNoFormatCopy("Text", kSource, 34);
}

TKTCustomText::~TKTCustomText() = default;

bool TKTCustomText::IsClass(const std::string& name) const {
    return name == "TKTCustomText" || TKTControl::IsClass(name);
}

void TKTCustomText::SetTransparent(bool value) {
    ChangeProperty("Transparent", Variant(value), [&] { DoSetTransparent(value); });
}
void TKTCustomText::SetFont(const std::string& value) {
    ChangeProperty("Font", Variant(value), [&] { DoSetFont(value); });
}
void TKTCustomText::SetWordWrap(bool value) {
    ChangeProperty("WordWrap", Variant(value), [&] { DoSetWordWrap(value); });
}
void TKTCustomText::SetAutoSize(bool value) {
    ChangeProperty("AutoSize", Variant(value), [&] { DoSetAutoSize(value); });
}
void TKTCustomText::SetAlignment(int value) {
    ChangeProperty("Alignment", Variant(value), [&] { DoSetAlignment(value); });
}
void TKTCustomText::SetLayout(int value) {
    ChangeProperty("Layout", Variant(value), [&] { DoSetLayout(value); });
}
void TKTCustomText::SetText(const std::string& value) {
    ChangeProperty("Text", Variant(value), [&] { DoSetText(value); });
}

void TKTCustomText::SetLayoutText(std::string_view value) {
    // The text laid out last (the same print control measured or painted again) keeps its
    // lines while the rest of what they were laid out from holds.
    if (FLayout.Valid && State.Contains(osPrinting) && LayoutSource() == value) {
        RebuildLines();
        return;
    }
    DoSetText(value);
    LayOutText();
}

void TKTCustomText::SetSharedLayoutText(std::shared_ptr<const std::string> value) {
    if (!value) {
        SetLayoutText(std::string_view());
        return;
    }
    if (FLayout.Valid && State.Contains(osPrinting) && (value == FSharedText || LayoutSource() == *value)) {
        RebuildLines();
        return;
    }
    Lines.clear();
    FSharedText = std::move(value);
    FLayout.Valid = false;
    LayOutText();
}

void TKTCustomText::LayOutText() {
    if (State.Contains(osPrinting)) {
        RebuildLines();
    } else {
        Lines.clear();
        ForEachTextLine(LayoutSource(), [this](size_t start, size_t size) { AddLine(start, size); });
        FLayout.Valid = false;
    }
}

TStrings TKTCustomText::GetLines() const {
    TStrings lines;
    lines.reserve(Lines.size());
    for (size_t i = 0; i < Lines.size(); ++i)
        lines.emplace_back(Line(i));
    return lines;
}

bool TKTCustomText::PropertyChanged(const std::string& key) {
    if (key == "Text")
        LayOutText();
    return TKTFramedControl::PropertyChanged(key);
}

RunBudget* TKTCustomText::RunBudgetOf() {
    TKTReport* report = GetReport();
    return report ? &report->Budget : nullptr;
}

void TKTCustomText::SpendLayout(size_t bytes) {
    // A print run counts the text laid out, measured or drawn as work of its own.
    if (TKTReport* report = GetReport())
        report->Budget.SpendLayout(int64_t(bytes));
}

void TKTCustomText::CountLineRoom(size_t capacity) {
    RunBudget* budget = RunBudgetOf();
    if (!budget)
        return;
    // What a run before counted went with it: the room the list keeps counts again in this one.
    const int64_t counted = FLineRoomRun == budget->Runs() ? FLineRoomBytes : 0;
    const int64_t bytes = int64_t(capacity * sizeof(TLineSpan));
    if (bytes > counted)
        budget->Keep(bytes - counted);
    FLineRoomBytes = std::max(bytes, counted);
    FLineRoomRun = budget->Runs();
}

void TKTCustomText::AddLine(size_t start, size_t size) {
    if (Lines.size() == Lines.capacity()) {
        const size_t grown = std::max<size_t>(16, Lines.capacity() * 2);
        CountLineRoom(grown);
        Lines.reserve(grown);
    }
    Lines.push_back({start, size});
}

int64_t TKTCustomText::WrapWidth() {
    TRect bounds = MultipliedRect(GetBoundsRect(), 4, 4);
    NormalizeRect(bounds);
    // Lines are painted inside the frame, so they are measured against the width left there;
    // the 4 units are the 2 left free on either side of a line. In 64 bits: a frame width read
    // from report text may be anything.
    return int64_t(bounds.Width()) - 2 * int64_t(GetFrameWidth()) - 4;
}

void TKTCustomText::RebuildLines() {
    const bool wrap = GetWordWrap();
    const int64_t width = wrap ? WrapWidth() : 0;
    if (FLayout.Valid && FLayout.Wrap == wrap && FLayout.Width == width &&
        (!wrap || FLayout.Font == GetFont()))
        return;
    SpendLayout(LayoutSource().size());
    ++FLayoutCount;
    FLayout = TLayoutKey();
    FLayout.Wrap = wrap;
    FLayout.Width = width;
    if (wrap)
        FLayout.Font = GetFont();
    Lines.clear();
    CountLineRoom(Lines.capacity());
    const std::string_view text = LayoutSource();
    if (!wrap) {
        ForEachTextLine(text, [this](size_t start, size_t size) { AddLine(start, size); });
        FLayout.Valid = true;
        return;
    }
    Canvas& canvas = Canvas::Measuring();
    CanvasFontScope font(&canvas, GetFont());
    // Each line of the text wraps on its own, so line breaks always end a line; a line ends
    // where the paragraph's script allows (see TextBreaks), never inside a character or a
    // cluster, and a cluster wider than the control stands alone on its line. The line is
    // measured as it grows, and the widest line is kept for the extent.
    TextLineMeasure measure(canvas.Font(), RunBudgetOf());
    int64_t widest = 0;
    ForEachTextLine(text, [&](size_t start, size_t size) {
        if (size == 0) {
            AddLine(start, 0);
            return;
        }
        const std::string_view paragraph = text.substr(start, size);
        const TextBreaks breaks(paragraph, RunBudgetOf());
        for (size_t at = 0; at < size;) {
            measure.Clear();
            const size_t taken = measure.AppendFitting(paragraph, at, width, breaks);
            widest = std::max<int64_t>(widest, measure.Width());
            AddLine(start + at, taken);
            at += taken;
        }
    });
    FLayout.Widest = widest;
    FLayout.Valid = true;
}

TPoint TKTCustomText::GetTextExtent() {
    // Measured from the kept lines once, while neither they nor the font or frame changed.
    const bool kept = FLayout.Valid && State.Contains(osPrinting);
    if (kept && FLayout.HasExtent && FLayout.ExtentFont == GetFont() && FLayout.FrameWidth == GetFrameWidth())
        return FLayout.Extent;
    const TPoint extent = MeasureExtent();
    if (kept) {
        FLayout.ExtentFont = GetFont();
        FLayout.FrameWidth = GetFrameWidth();
        FLayout.Extent = extent;
        FLayout.HasExtent = true;
    }
    return extent;
}

TPoint TKTCustomText::MeasureExtent() {
    Canvas& canvas = Canvas::Measuring();
    CanvasFontScope font(&canvas, GetFont());
    CanvasBudgetScope budget(&canvas, RunBudgetOf());
    // In 64 bits: a frame width read from report text may be anything.
    int64_t w = 2 * int64_t(GetFrameWidth());
    int64_t h = w;
    if (!Lines.empty()) {
        const int64_t lineHeight = canvas.TextHeight("ABC");
        const int64_t n = static_cast<int64_t>(Lines.size());
        h = n * lineHeight + 2 * (n + 1);
        // Wrapped lines were measured as they were laid out, in this font: the widest is known.
        if (FLayout.Valid && FLayout.Wrap && FLayout.Font == GetFont()) {
            w = std::max<int64_t>(w, FLayout.Widest + 4);
        } else {
            size_t bytes = 0;
            for (const TLineSpan& line : Lines)
                bytes += line.Size;
            SpendLayout(bytes);
            for (size_t i = 0; i < Lines.size(); ++i)
                w = std::max<int64_t>(w, canvas.TextWidth(Line(i)) + int64_t(4));
        }
    }
    return TPoint(ClampToInt((w + 3) / 4), ClampToInt((h + 3) / 4));
}

TPoint TKTCustomText::GetPreferredSize() {
    return GetAutoSize() ? GetTextExtent() : TPoint(GetWidth(), GetHeight());
}

void TKTCustomText::Paint(Canvas* canvas) {
    PaintTo(canvas, GetBoundsRect());
}

void TKTCustomText::PaintTo(Canvas* canvas, TRect bounds) {
    if (!canvas)
        return;
    CanvasBrushScope brush(canvas);
    CanvasFontScope font(canvas, GetFont());
    TRect outer = MultipliedRect(bounds, 4, 4);
    NormalizeRect(outer);
    TRect inner = outer;
    DeflateRect(inner, GetFrameWidth());
    NormalizeRect(inner);
    if (!GetTransparent())
        FillRectColor(outer, canvas, GetColor());
    canvas->StartControlText();
    if (!Lines.empty()) {
        canvas->SetBrushStyle(bsClear);
        // In 64 bits, so that a long text in a large font cannot overflow.
        const int64_t h = canvas->TextHeight("ABC");
        const int64_t n = static_cast<int64_t>(Lines.size());
        int64_t y;
        switch (GetLayout()) {
        case 0:
            y = inner.Top + int64_t(2);
            break;
        case 1:
            y = inner.Top + (inner.Height() - n * h - 2 * (n - 1)) / 2;
            break;
        default:
            y = inner.Bottom - n * (h + 2);
            break;
        }
        const int alignment = GetAlignment();
        // Lines are clipped to the inner rectangle, and only what lies on the canvas's shown
        // area (the page) can show: those a line's height or more outside both show nothing
        // and are not drawn (a long text in a small box painted page after page, or a box of
        // a million lines grown far past its page).
        const TRect& shown = canvas->ShownArea();
        const int64_t top = std::max<int64_t>(inner.Top, std::min(shown.Top, shown.Bottom));
        const int64_t bottom = std::min<int64_t>(inner.Bottom, std::max(shown.Top, shown.Bottom));
        const int64_t step = h + 2;
        size_t first = 0;
        if (step > 0 && y + 2 * h < top)
            first = static_cast<size_t>(std::min<int64_t>(n, (top - y - 2 * h) / step));
        y += static_cast<int64_t>(first) * step;
        for (size_t i = first; i < Lines.size(); ++i) {
            if (step > 0 && y > bottom + h)
                break;
            const std::string_view line = Line(i);
            SpendLayout(line.size());
            int64_t x;
            if (alignment == 0)
                x = inner.Left + int64_t(2);
            else if (alignment == 2)
                x = inner.Left + (int64_t(inner.Width()) - canvas->TextWidth(line)) / 2;
            else
                x = inner.Right - int64_t(canvas->TextWidth(line)) - 2;
            canvas->TextRect(inner, ClampToInt(x), ClampToInt(y), line);
            y += h + 2;
        }
    }
    DrawFrame(canvas, outer);
}
