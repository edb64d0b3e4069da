// A white QImage with a painter and a canvas on it, and pixel readers, for drawing tests.
#pragma once

#include "platform/Canvas.h"
#include "platform/tests/GuiTestEnvironment.h"

#include <QImage>
#include <QPainter>

inline QImage WhiteImage(int w, int h) {
    QImage im(w, h, QImage::Format_RGB32);
    im.fill(Qt::white);
    return im;
}

struct PaintSurface {
    QImage image;
    QPainter painter;
    Canvas canvas;
    explicit PaintSurface(int w = 40, int h = 40)
        : image(WhiteImage(w, h)), painter(&image), canvas(&painter) {}
    QImage done() {
        painter.end();
        return image;
    }
};

// 0xRRGGBB of a pixel.
inline uint32_t PixelRgb(const QImage& im, int x, int y) {
    return im.pixel(x, y) & 0xFFFFFF;
}
inline bool PixelDark(const QImage& im, int x, int y, int threshold = 128) {
    return qGray(im.pixel(x, y)) < threshold;
}
