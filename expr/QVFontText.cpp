/*
 * Wraps the font-text writer and reader, recording a failed read through NVError and returning
 * false instead of raising.
 */
#include "expr/QVFontText.h"

#include "platform/ErrorChannel.h"

std::string QVFontToStr(const FontSpec& font) {
    return WriteFontText(font);
}

bool QVStrToFont(const std::string& text, FontSpec& font) {
    std::string error;
    if (ReadFontText(text, font, error))
        return true;
    NVError(error, "QVFunctions", 420);
    return false;
}
