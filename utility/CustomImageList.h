// A list of equally sized images, filled with file-type icons by NVLoadAllIcon.
#pragma once

#include "platform/Export.h"

#include <QImage>

#include <vector>

class QV_EXPORT TCustomImageList {
public:
    int Width = 16;
    int Height = 16;
    std::vector<QImage> Images;

    int Count() const { return static_cast<int>(Images.size()); }
    void Clear() { Images.clear(); }
    void Add(const QImage& image) { Images.push_back(image); }
};
