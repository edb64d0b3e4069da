// The bitmap reader: the BMP header and colour table, run-length data walked and decoded, and
// uncompressed data read a drawn pixel at a time; other layouts go to Qt's reader whole.

#include "platform/qt/canvas/CanvasInternal.h"

#include "platform/Limits.h"

#include <bit>
#include <cstring>

using namespace CanvasInternal;

namespace {

uint32_t readLE(const std::vector<uint8_t>& b, size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

bool readBmpInfo(const std::vector<uint8_t>& b, BmpInfo& out) {
    if (b.size() < 18)
        return false;
    const uint32_t headerSize = readLE(b, 14, 4);
    if (headerSize == 12) {
        // The oldest header: sizes of 16 bits, a colour table of three bytes an entry, every entry the
        // bits address (read where the file holds them all).
        if (b.size() < 26)
            return false;
        out.headerSize = headerSize;
        out.width = static_cast<int32_t>(readLE(b, 18, 2));
        out.height = static_cast<int32_t>(readLE(b, 20, 2));
        out.bitCount = static_cast<uint16_t>(readLE(b, 24, 2));
        out.dataOffset = readLE(b, 10, 4);
        if (out.bitCount <= 8 && 26 + 3ull * (1u << out.bitCount) <= b.size())
            for (uint32_t i = 0; i < (1u << out.bitCount); ++i) {
                const size_t at = 26 + 3 * size_t(i);
                out.colors.push_back(qRgb(b[at + 2], b[at + 1], b[at]));
            }
        return true;
    }
    if (headerSize < 40)
        return false;
    if (b.size() < 14 + uint64_t(headerSize))
        return false;
    out.info = true;
    out.headerSize = headerSize;
    out.colorsUsed = readLE(b, 46, 4);
    out.width = static_cast<int32_t>(readLE(b, 18, 4));
    out.height = static_cast<int32_t>(readLE(b, 22, 4));
    out.bitCount = static_cast<uint16_t>(readLE(b, 28, 2));
    out.compression = readLE(b, 30, 4);
    out.dataOffset = readLE(b, 10, 4);
    if (out.bitCount == 16 || out.bitCount == 32) {
        // Bit fields follow the first 40 bytes of the header (within it from 52 bytes on); an alpha
        // mask is taken from the headers of 108 bytes and more, with or without bit fields.
        if (out.compression == 3) {
            if (b.size() < 66)
                return false;
            out.masks = {readLE(b, 54, 4), readLE(b, 58, 4), readLE(b, 62, 4), 0};
        } else if (out.bitCount == 16) {
            out.masks = {0x7C00, 0x03E0, 0x001F, 0};
        } else {
            out.masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
        }
        if (headerSize >= 108)
            out.masks[3] = readLE(b, 66, 4);
    }
    if (out.bitCount <= 8) {
        const uint32_t full = 1u << out.bitCount;
        uint32_t used = readLE(b, 46, 4);
        if (used == 0 || used > full)
            used = full;
        const uint64_t tableAt = 14 + uint64_t(headerSize);
        if (tableAt + 4ull * used > b.size())
            return false;
        for (uint32_t i = 0; i < used; ++i) {
            const size_t at = static_cast<size_t>(tableAt + 4ull * i);
            out.colors.push_back(qRgb(b[at + 2], b[at + 1], b[at]));
        }
    }
    return true;
}

// Whether a bit field's mask is bits in a row, at most 8 of them, or none (the colour is 0): a
// field read here, scaled to 8 bits as Qt's reader scales it. Other masks are left to Qt's reader.
bool ReadableMask(uint32_t mask) {
    if (mask == 0)
        return true;
    const uint32_t field = mask >> std::countr_zero(mask);
    return (field & (field + 1)) == 0 && field <= 0xFF;
}

// A colour of a pixel of 16 or 32 bits: its field under the mask, widened to 8 bits by shifting
// it up (a field of 5 bits at 31 is 248, as Qt's reader makes it).
struct Field {
    uint32_t mask = 0;
    int shift = 0, up = 8;
    explicit Field(uint32_t m) : mask(m), shift(m ? std::countr_zero(m) : 0), up(8 - std::popcount(m)) {}
    int Of(uint32_t pixel) const { return int(((pixel & mask) >> shift) << up); }
};

// The index of pixel x of indices packed `bits` (8, 4 or 1) to the pixel, the high bits first: a
// line of indexed uncompressed data, an absolute stretch of run-length data.
inline uint8_t PackedIndex(const uint8_t* line, int64_t x, int bits) {
    if (bits == 8)
        return line[x];
    if (bits == 4)
        return x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 0x0F;
    return (line[x / 8] >> (7 - x % 8)) & 1;
}

// Walks RLE8 (bits 8) or RLE4 (bits 4) data as the format lays it out, handing on each stretch of
// pixels it writes as span(line, x, count, a, b, data): `count` pixels from column x of a line
// counted from the bottom, whose indices alternate a, b, or, given data, are the indices an
// absolute stretch holds from there (a byte each, or a half byte each, high half first). A run or
// a stretch is one call, so the walk costs what the data holds, whatever the picture's size.
// False when an index lies outside the colour table.
template <class Span> bool WalkRle(const std::vector<uint8_t>& b, const BmpInfo& info, Span&& span) {
    const bool four = info.bitCount == 4;
    const size_t colorCount = info.colors.size();
    const int64_t width = info.width, height = info.height;
    int64_t x = 0, y = 0; // wide: deltas may carry x far past the line over 64 MB of data
    auto put = [&](int64_t count, uint8_t first, uint8_t second) {
        if (x >= width)
            return true;
        const int64_t n = std::min(count, width - x);
        if (first >= colorCount || (n > 1 && second >= colorCount))
            return false;
        span(y, x, n, first, second, nullptr);
        x += n;
        return true;
    };
    size_t i = info.dataOffset;
    while (i + 1 < b.size() && y < height) {
        const uint8_t count = b[i], value = b[i + 1];
        i += 2;
        if (count > 0) {
            // A run: one index, or two alternating 4-bit indices.
            if (!put(count, four ? value >> 4 : value, four ? value & 0x0F : value))
                return false;
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (i + 1 >= b.size())
                break;
            x += b[i];
            y += b[i + 1];
            i += 2;
        } else { // absolute: value indices, padded to an even number of bytes
            const size_t bytes = four ? (value + 1u) / 2 : value;
            if (i + bytes > b.size())
                break;
            if (x < width) {
                const int64_t n = std::min<int64_t>(value, width - x);
                for (int64_t k = 0; k < n; ++k)
                    if (PackedIndex(b.data() + i, k, info.bitCount) >= colorCount)
                        return false;
                span(y, x, n, 0, 0, b.data() + i);
                x += n;
            }
            i += bytes + (bytes % 2);
        }
    }
    return true;
}

// Bytes of a line of uncompressed data, padded to 32 bits.
int64_t StoredLineBytes(const BmpInfo& info) {
    return (int64_t(info.width) * info.bitCount + 31) / 32 * 4;
}

// Whether every pixel of an indexed image names an entry of its colour table.
bool indicesInTable(const QImage& image) {
    const int colors = image.colorCount();
    if (image.format() == QImage::Format_Indexed8) {
        for (int y = 0; y < image.height(); ++y) {
            const uchar* line = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                if (line[x] >= colors)
                    return false;
        }
    } else if ((image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) &&
               colors < 2) {
        // Of one colour every pixel's bit is clear (a byte at a time); of none there is no pixel.
        if (colors == 0)
            return image.isNull();
        const int whole = image.width() / 8, rest = image.width() % 8;
        const uchar last = uchar(image.format() == QImage::Format_Mono ? 0xFF00 >> rest : (1 << rest) - 1);
        for (int y = 0; y < image.height(); ++y) {
            const uchar* line = image.constScanLine(y);
            for (int i = 0; i < whole; ++i)
                if (line[i])
                    return false;
            if (rest && (line[whole] & last))
                return false;
        }
    }
    return true;
}

} // namespace

namespace CanvasInternal {

// Checks RLE8 (bits 8) or RLE4 (bits 4) data and, given an image, decodes the part `part` of the
// picture sampled to `drawn` pixels into it, an indexed image of the drawn pixels in `window`. Pixels the
// data never writes (skipped by a delta, an early end of line or of the bitmap, or cut-off data) take index
// 0, so every pixel is defined; an index outside the colour table refuses the picture. Only the drawn pixels
// are made: a picture at the pixel limit drawn small costs its data and what is drawn.
bool decodeRle(const std::vector<uint8_t>& b, const BmpInfo& info, const QRect& part, QSize drawn,
               const QRect& window, QImage* out, std::string& error) {
    const bool four = info.bitCount == 4;
    if (info.width <= 0 || info.height <= 0 || info.dataOffset > b.size() ||
        (info.compression == 1) == four || info.bitCount != (four ? 4 : 8)) {
        error = "不是有效的位图数据";
        return false;
    }
    if (!QVLimits::ProductWithin(info.width, info.height, QVLimits::MaxPicturePixels)) {
        error = TooLargeMessage(info);
        return false;
    }
    QImage image;
    if (out) {
        image = QImage(window.size(), QImage::Format_Indexed8);
        if (image.isNull()) {
            error = "位图太大";
            return false;
        }
        image.setColorTable(QList<QRgb>(info.colors.begin(), info.colors.end()));
        image.fill(0);
    }
    const Sampling rows{part.top(), part.height(), drawn.height()};
    const Sampling columns{part.left(), part.width(), drawn.width()};
    // At the part's own size (the picture drawn at least as large as it is) a pixel shows itself:
    // no sampling to work out.
    const bool ownRows = part.height() == drawn.height(), ownColumns = part.width() == drawn.width();
    const int64_t height = info.height;
    const bool ok = WalkRle(
        b, info,
        [&](int64_t line, int64_t x, int64_t count, uint8_t first, uint8_t second, const uint8_t* data) {
            if (!out)
                return;
            const int64_t row = height - 1 - line;
            const int64_t at = ownRows ? row - part.top() : rows.FirstFrom(row);
            if (at < window.top() || at > window.bottom() || (!ownRows && rows.At(at) != row))
                return;
            uchar* pixels = image.scanLine(int(at - window.top()));
            // The index of the stretch's pixel n (from x).
            auto index = [&](int64_t n) -> uint8_t {
                return data ? PackedIndex(data, n, info.bitCount) : n % 2 == 0 ? first : second;
            };
            if (ownColumns) {
                // Drawn pixel i is the picture's pixel part.left() + i.
                const int64_t end = std::min<int64_t>(x + count - part.left(), window.right() + 1);
                int64_t i = std::max<int64_t>(x - part.left(), window.left());
                if (i >= end)
                    return;
                if (!data && first == second) {
                    std::memset(pixels + (i - window.left()), first, size_t(end - i));
                } else if (data && !four) {
                    std::memcpy(pixels + (i - window.left()), data + (i + part.left() - x), size_t(end - i));
                } else {
                    for (; i < end; ++i)
                        pixels[i - window.left()] = index(i + part.left() - x);
                }
                return;
            }
            const int64_t end = std::min<int64_t>(columns.FirstFrom(x + count), window.right() + 1);
            for (int64_t i = std::max<int64_t>(columns.FirstFrom(x), window.left()); i < end; ++i)
                pixels[i - window.left()] = index(columns.At(i) - x);
        });
    if (!ok) {
        error = "位图的颜色索引超出颜色表";
        return false;
    }
    if (out)
        *out = std::move(image);
    return true;
}

// Whether the data is uncompressed data read here rather than by Qt's reader: the core header (1,
// 4, 8 or 24 bits, the whole colour table before the pixels), or an info header of 40, 108 or 124
// bytes with 1, 4, 8, 16, 24 or 32 bits a pixel, or bit fields of 16 or 32 bits whose masks are
// read here (ReadableMask); lines from the bottom up or the top down; a colour table of no more
// entries than the bits address; and every line present. Only its drawn pixels are read; Qt's
// reader, for the other layouts, decodes the whole picture.
bool storedHere(const std::vector<uint8_t>& b, const BmpInfo& info) {
    const uint16_t bits = info.bitCount;
    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    bool layout = false;
    if (!info.info) {
        layout =
            info.headerSize == 12 && (bits == 24 || (indexed && info.colors.size() == (size_t(1) << bits) &&
                                                     info.dataOffset >= 26 + 3 * info.colors.size()));
    } else if (info.headerSize == 40 || info.headerSize == 108 || info.headerSize == 124) {
        // Masks read here, the alpha mask of a larger header too.
        const bool wide =
            (bits == 16 || bits == 32) && std::all_of(info.masks.begin(), info.masks.end(), ReadableMask);
        layout = info.compression == 0 ? (indexed && info.colorsUsed <= (1u << bits)) || wide || bits == 24
                                       : info.compression == 3 && wide;
    }
    if (!layout || info.width <= 0 || info.height == 0 ||
        !QVLimits::ProductWithin(info.width, info.Lines(), QVLimits::MaxPicturePixels) ||
        info.dataOffset > b.size())
        return false;
    return QVLimits::ProductWithin(StoredLineBytes(info), info.Lines(), int64_t(b.size() - info.dataOffset));
}

// Whether indexed uncompressed data's pixels are checked against its colour table: a table of
// every entry the bits address holds them all.
bool storedIndicesChecked(const BmpInfo& info) {
    return info.bitCount <= 8 && info.colors.size() < (size_t(1) << info.bitCount);
}

// Bytes of a line of uncompressed data that hold its pixels (without the padding).
int64_t UsedLineBytes(const BmpInfo& info) {
    return (int64_t(info.width) * info.bitCount + 7) / 8;
}

// Whether every pixel of indexed uncompressed data names an entry of its colour table, checked a
// byte at a time: whether each value of a byte holds indices of the table alone is known ahead.
bool storedIndicesInTable(const std::vector<uint8_t>& b, const BmpInfo& info) {
    if (!storedIndicesChecked(info))
        return true;
    const int bits = info.bitCount;
    const unsigned colors = unsigned(info.colors.size());
    const int perByte = 8 / bits;
    bool inTable[256];
    for (unsigned v = 0; v < 256; ++v) {
        const uint8_t byte = uint8_t(v);
        inTable[v] = true;
        for (int x = 0; x < perByte; ++x)
            inTable[v] = inTable[v] && PackedIndex(&byte, x, bits) < colors;
    }
    const int64_t stride = StoredLineBytes(info);
    const int64_t whole = info.width / perByte;
    for (int64_t y = 0; y < info.Lines(); ++y) {
        const uint8_t* line = b.data() + info.dataOffset + y * stride;
        for (int64_t i = 0; i < whole; ++i)
            if (!inTable[line[i]])
                return false;
        for (int64_t x = whole * perByte; x < info.width; ++x)
            if (PackedIndex(line, x, bits) >= colors)
                return false;
    }
    return true;
}

// Whether pixels of 16 bits or more hold their colours as bytes, blue, green, red: 24 bits, and 32
// bits in the plain layout. Others are read through their masks.
bool byteChannels(const BmpInfo& info) {
    return info.bitCount == 24 ||
           (info.bitCount == 32 && info.masks == std::array<uint32_t, 4>{0xFF0000, 0x00FF00, 0x0000FF, 0});
}

// The part `part` of uncompressed data (storedHere) sampled to `drawn` pixels as the other decodings
// sample, the drawn pixels in `window`: an indexed image for 1, 4 and 8 bits, 32 bits otherwise (with
// alpha where an alpha mask is given), as Qt's reader and Sampled make them. Reads the drawn pixels
// alone.
QImage decodeStored(const std::vector<uint8_t>& b, const BmpInfo& info, const QRect& part, QSize drawn,
                    const QRect& window) {
    const int bits = info.bitCount;
    const bool alpha = info.masks[3] != 0;
    QImage image(window.size(), bits <= 8 ? QImage::Format_Indexed8
                                : alpha   ? QImage::Format_ARGB32
                                          : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    if (bits <= 8)
        image.setColorTable(QList<QRgb>(info.colors.begin(), info.colors.end()));
    const Sampling rows{part.top(), part.height(), drawn.height()};
    const Sampling across{part.left(), part.width(), drawn.width()};
    std::vector<int64_t> columns(size_t(window.width()));
    for (int i = 0; i < window.width(); ++i)
        columns[size_t(i)] = across.At(window.left() + i);
    const int64_t stride = StoredLineBytes(info), lines = info.Lines();
    const bool bytes = byteChannels(info);
    const Field red(info.masks[0]), green(info.masks[1]), blue(info.masks[2]), opacity(info.masks[3]);
    for (int y = 0; y < window.height(); ++y) {
        const int64_t row = rows.At(window.top() + y);
        const uint8_t* line = b.data() + info.dataOffset + (info.height < 0 ? row : lines - 1 - row) * stride;
        uchar* to = image.scanLine(y);
        if (bits <= 8) {
            for (int x = 0; x < window.width(); ++x)
                to[x] = PackedIndex(line, columns[size_t(x)], bits);
            continue;
        }
        auto* out = reinterpret_cast<QRgb*>(to);
        const int64_t step = bits / 8;
        if (bytes) {
            for (int x = 0; x < window.width(); ++x) {
                const uint8_t* pixel = line + columns[size_t(x)] * step;
                out[x] = qRgb(pixel[2], pixel[1], pixel[0]);
            }
            continue;
        }
        for (int x = 0; x < window.width(); ++x) {
            const uint8_t* at = line + columns[size_t(x)] * step;
            const uint32_t pixel = bits == 16
                                       ? uint32_t(at[0] | at[1] << 8)
                                       : uint32_t(at[0] | at[1] << 8 | at[2] << 16) | uint32_t(at[3]) << 24;
            out[x] = qRgba(red.Of(pixel), green.Of(pixel), blue.Of(pixel), alpha ? opacity.Of(pixel) : 255);
        }
    }
    return image;
}

std::string TooLargeMessage(const BmpInfo& info) {
    return "位图太大: " + std::to_string(info.width) + "x" + std::to_string(info.Lines()) + " 像素超过 " +
           std::to_string(QVLimits::MaxPicturePixels) + " 像素的上限";
}

namespace {

// Whether the data holds what its header declares, so that no reader makes more than the data
// can hold: run-length data is walked here, the pixels it never writes taking the first colour
// (decodeRle); any other layout is one Qt's reader takes (1, 4, 8, 16, 24 or 32 bits, without
// compression or with bit fields) and holds every line its header declares.
bool holdsDeclared(const std::vector<uint8_t>& b, const BmpInfo& info) {
    if (runLength(info))
        return true;
    const uint16_t bits = info.bitCount;
    if ((bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        (info.info && info.compression != 0 && info.compression != 3) || info.width <= 0 || info.height == 0)
        return false;
    return info.dataOffset <= b.size() &&
           QVLimits::ProductWithin(StoredLineBytes(info), info.Lines(), int64_t(b.size() - info.dataOffset));
}

} // namespace

std::string OtherPictureFormat(const std::vector<uint8_t>& bytes) {
    auto starts = [&](std::string_view signature, size_t at = 0) {
        return bytes.size() >= at + signature.size() &&
               std::equal(signature.begin(), signature.end(), bytes.begin() + ptrdiff_t(at),
                          [](char a, uint8_t b) { return uint8_t(a) == b; });
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return "PNG";
    if (starts("\xFF\xD8\xFF"))
        return "JPEG";
    if (starts("GIF87a") || starts("GIF89a"))
        return "GIF";
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return "TIFF";
    if (starts("RIFF") && starts("WEBP", 8))
        return "WebP";
    return std::string();
}

std::string OnlyBmpMessage(const std::string& format) {
    return "是" + format + "图片，只能读取BMP位图";
}

// Whether the bytes are BMP data that holds what its header declares, its header read.
bool readBmp(const std::vector<uint8_t>& bytes, BmpInfo& info, std::string& error) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M' || !readBmpInfo(bytes, info) ||
        !holdsDeclared(bytes, info)) {
        const std::string format = OtherPictureFormat(bytes);
        error = format.empty() ? "不是有效的位图数据" : "这" + OnlyBmpMessage(format);
        return false;
    }
    if (!runLength(info) && !QVLimits::ProductWithin(info.width, info.Lines(), QVLimits::MaxPicturePixels)) {
        error = TooLargeMessage(info);
        return false;
    }
    return true;
}

int64_t CheckUnits(const std::vector<uint8_t>& bytes, const BmpInfo& info) {
    if (runLength(info)) // walked whole: a byte of RLE4 data places two pixels
        return int64_t(bytes.size() - std::min(info.dataOffset, bytes.size())) * (info.bitCount == 4 ? 2 : 1);
    if (storedHere(bytes, info)) // a byte at a time, where the table does not hold every index
        return storedIndicesChecked(info) ? UsedLineBytes(info) * info.Lines() : 0;
    // Qt's reader decodes every pixel, and an indexed picture's are checked after.
    const int64_t pixels = int64_t(info.width) * info.Lines();
    return WholeDecodeUnits(info, pixels) + (info.bitCount <= 8 ? pixels : 0);
}

int64_t WholeDecodeUnits(const BmpInfo& info, int64_t pixels) {
    return info.bitCount <= 8 ? pixels : (pixels * QVLimits::PictureWholeWideUnitsPer16Pixels + 15) / 16;
}

// Qt's reader leaves the pixels that run-length data skips unwritten: such data is decoded here.
bool runLength(const BmpInfo& info) {
    return info.info && (info.compression == 1 || info.compression == 2);
}

// The whole picture decoded by Qt's reader (data without run lengths).
bool decodeWhole(const std::vector<uint8_t>& bytes, QImage& decoded, std::string& error) {
    if (!decoded.loadFromData(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX)),
                              "BMP") ||
        decoded.isNull()) {
        error = "不是有效的位图数据";
        return false;
    }
    if (!indicesInTable(decoded)) {
        error = "位图的颜色索引超出颜色表";
        return false;
    }
    return true;
}

} // namespace CanvasInternal
