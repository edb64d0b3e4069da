// A white QImage with a painter and a canvas on it, and pixel readers, for drawing tests.
#pragma once

#include "platform/Canvas.h"
#include "platform/tests/GuiTestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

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

// A PDF page of w x h mm written into a byte array at 1,200 dots an inch, with a painter that paints
// as the printer does (a unit a quarter of a millimetre).
struct PdfSurface {
    QByteArray pdf;
    QBuffer buffer{&pdf};
    QPdfWriter writer{&buffer};
    QPainter painter;
    PdfSurface(double w, double h) {
        buffer.open(QIODevice::WriteOnly);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QSizeF(w, h), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        painter.begin(&writer);
        painter.scale(1200 / 25.4 / 4, 1200 / 25.4 / 4);
    }
    // The file, its pages ended.
    const QByteArray& done() {
        painter.end();
        return pdf;
    }
};

// 0xRRGGBB of a pixel.
inline uint32_t PixelRgb(const QImage& im, int x, int y) {
    return im.pixel(x, y) & 0xFFFFFF;
}
inline bool PixelDark(const QImage& im, int x, int y, int threshold = 128) {
    return qGray(im.pixel(x, y)) < threshold;
}
