#include "platform/Swatch.h"

namespace {

// A stored colour (0x00BBGGRR) from an RGB value.
TColor FromRgb(uint32_t rgb) {
    return static_cast<TColor>(((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu));
}

} // namespace

uint32_t SwatchBorderColor(uint32_t rgb, bool selected) {
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    if (r > 192 || g > 192 || b > 192)
        return 0x000000;
    return selected ? 0xFFFFFF : rgb & 0xFFFFFF;
}

void DrawColorSwatchItem(Canvas& canvas, const TRect& rect, TColor swatchColor, const std::string& text,
                         bool selected) {
    const TColor brush = canvas.BrushColor();
    const int brushStyle = canvas.BrushStyle();
    canvas.SetBrushStyle(bsSolid);
    canvas.FillRect(rect);

    const TRect swatch(rect.Left + 1, rect.Top + 1, rect.Left + rect.Height() - 1, rect.Bottom - 1);
    const uint32_t rgb = ColorToRgb(swatchColor);
    // The frame is one pixel wide: the swatch in the frame colour, its inside in the colour.
    canvas.SetBrushColor(FromRgb(SwatchBorderColor(rgb, selected)));
    canvas.FillRect(swatch);
    canvas.SetBrushColor(FromRgb(rgb));
    canvas.FillRect(TRect(swatch.Left + 1, swatch.Top + 1, swatch.Right - 1, swatch.Bottom - 1));

    canvas.SetBrushColor(brush);
    canvas.SetBrushStyle(bsClear);
    // A row's name is a control's text of its own: each row has the whole shaping allowance.
    canvas.StartControlText();
    const int x = rect.Left + rect.Height() + 5;
    const int y = rect.Top + (rect.Height() - canvas.TextHeight(text)) / 2;
    canvas.TextRect(TRect(x, rect.Top, rect.Right, rect.Bottom), x, y, text);
    canvas.SetBrushStyle(brushStyle);
}
