// Picture bytes read as a report's BMP and painted, stretched, onto a page: a picture is
// refused with a message or every pixel it paints is defined.
#include "platform/Canvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bitmap picture;
    std::string error;
    if (!picture.LoadFromBytes(std::vector<uint8_t>(data, data + size), error))
        return 0;
    QImage page(64, 64, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        Canvas canvas(&painter);
        const int w = picture.Width(), h = picture.Height();
        canvas.CopyRect(TRect{0, 0, 64, 64}, picture, TRect{0, 0, w, h});
        canvas.CopyRect(TRect{8, 8, 12, 12}, picture, TRect{0, 0, w / 2 + 1, h / 2 + 1});
    }
    std::vector<uint8_t> back;
    picture.SaveToBytes(back, error);
    return 0;
}
