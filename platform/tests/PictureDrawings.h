// The ways the picture tests draw a picture of kDrawnPictureWidth by kDrawnPictureHeight pixels,
// comparing the picture read here with the one Qt's reader decoded: whole at its own size, whole
// sampled small, a part into a window of a larger drawing, and one pixel of it.
#pragma once

#include "platform/Canvas.h"

#include <array>

inline constexpr int kDrawnPictureWidth = 37, kDrawnPictureHeight = 23;

struct PictureDrawing {
    TRect part;        // of the picture
    int width, height; // of the drawing
    TRect window;      // of the drawing, where the part goes
};

inline std::array<PictureDrawing, 4> PictureDrawings() {
    constexpr int w = kDrawnPictureWidth, h = kDrawnPictureHeight;
    return {{{TRect(0, 0, w, h), w, h, TRect(0, 0, w, h)},
             {TRect(0, 0, w, h), 9, 5, TRect(0, 0, 9, 5)},
             {TRect(3, 2, 30, 21), 20, 11, TRect(4, 1, 17, 9)},
             {TRect(5, 6, 6, 7), 1, 1, TRect(0, 0, 1, 1)}}};
}
