// BMP files of every layout the picture reader meets, written here byte by byte: the core header
// and info headers of 40, 108 and 124 bytes, 1 to 32 bits a pixel, RLE8 and RLE4, bit fields of
// 16 and 32 bits (with alpha), lines from the top down. Their pixels are a photo-like pattern
// (gradients with noise, so run-length data holds both runs and absolute stretches), the same on
// every run. For the tests (compared with Qt's reader), the benchmark and the fuzzer's seeds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bmpkinds {

struct Kind {
    std::string name;
    uint32_t headerSize = 40; // 12 (the core header), 40, 108 or 124
    int bits = 24;
    int compression = 0; // 0, 1 (RLE8), 2 (RLE4) or 3 (bit fields)
    bool topDown = false;
    // Bit fields (compression 3) and the alpha mask a header of 108 bytes or more gives.
    std::array<uint32_t, 4> masks{};
    int colors = 0;       // entries of the colour table of an indexed picture
    bool qtReads = false; // a layout left to Qt's reader
};

// The kinds of file a user's photos come in, each named.
inline std::vector<Kind> Kinds() {
    const std::array<uint32_t, 4> none{}, argb{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    return {
        {"rle8", 40, 8, 1, false, none, 256},
        {"rle8_v5", 124, 8, 1, false, none, 256},
        {"rle4", 40, 4, 2, false, none, 16},
        {"bmp1", 40, 1, 0, false, none, 2},
        {"bmp4", 40, 4, 0, false, none, 16},
        {"bmp8", 40, 8, 0, false, none, 256},
        {"bmp24", 40, 24, 0, false, none, 0},
        {"bmp32", 40, 32, 0, false, none, 0},
        {"v4_24", 108, 24, 0, false, none, 0},
        {"v5_24", 124, 24, 0, false, none, 0},
        {"v5_8", 124, 8, 0, false, none, 200},
        {"v5_32_alpha", 124, 32, 3, false, argb, 0},
        {"v4_32_plain_alpha", 108, 32, 0, false, {0, 0, 0, 0xFF000000}, 0},
        {"topdown_24", 40, 24, 0, true, none, 0},
        {"topdown_8", 40, 8, 0, true, none, 256},
        {"topdown_v5_32", 124, 32, 3, true, argb, 0},
        {"os2_1", 12, 1, 0, false, none, 2},
        {"os2_4", 12, 4, 0, false, none, 16},
        {"os2_8", 12, 8, 0, false, none, 256},
        {"os2_24", 12, 24, 0, false, none, 0},
        {"bits16", 40, 16, 0, false, none, 0},
        {"bits16_565", 40, 16, 3, false, {0xF800, 0x07E0, 0x001F, 0}, 0},
        {"v5_16_1555", 124, 16, 3, false, {0x7C00, 0x03E0, 0x001F, 0x8000}, 0},
        {"bits32_fields", 40, 32, 3, false, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
        {"bits32_fields_bgr", 40, 32, 3, false, {0xFF, 0xFF00, 0xFF0000, 0}, 0},
        {"bits32_fields_444", 124, 32, 3, false, {0xF00, 0xF0, 0xF, 0xF000}, 0},
        // Fields wider than a byte: left to Qt's reader.
        {"bits32_fields_10", 124, 32, 3, false, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, 0, true},
        {"v5_32_wide_alpha", 124, 32, 0, false, {0, 0, 0, 0xFFFF0000}, 0, true},
    };
}

inline void Put(std::vector<uint8_t>& b, uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A photo-like value of 32 bits at (x, y): smooth in x and y, with some noise.
inline uint32_t Photo(int x, int y) {
    uint32_t n = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    n ^= n >> 15;
    const uint32_t noise = n % 3;
    const uint32_t r = uint32_t(x / 9 + y / 13) + noise, g = uint32_t(x / 17 + y / 5),
                   b = uint32_t(x / 3) + noise;
    return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF) | ((n >> 8) & 0xFF) << 24;
}

// Run-length data of an indexed picture (RLE8, or RLE4 for `four`): three or more equal pixels
// as a run, stretches between them absolute (a lone pixel or two as runs of their own).
inline std::vector<uint8_t> RunLength(const std::vector<std::vector<uint8_t>>& lines, bool four) {
    std::vector<uint8_t> data;
    for (const std::vector<uint8_t>& line : lines) {
        const size_t w = line.size();
        size_t x = 0;
        while (x < w) {
            size_t same = 1;
            while (x + same < w && same < 255 && line[x + same] == line[x])
                ++same;
            if (same >= 3 || w - x < 3) {
                const size_t n = same >= 3 ? same : 1;
                data.push_back(uint8_t(n));
                data.push_back(four ? uint8_t(line[x] << 4 | line[x]) : line[x]);
                x += n;
                continue;
            }
            // An absolute stretch up to the next run of three.
            size_t n = 0;
            while (x + n < w && n < 255 &&
                   !(x + n + 2 < w && line[x + n] == line[x + n + 1] && line[x + n] == line[x + n + 2]))
                ++n;
            if (n < 3) {
                data.push_back(1);
                data.push_back(four ? uint8_t(line[x] << 4 | line[x]) : line[x]);
                ++x;
                continue;
            }
            data.push_back(0);
            data.push_back(uint8_t(n));
            const size_t start = data.size();
            for (size_t k = 0; k < n; k += four ? 2 : 1)
                data.push_back(four ? uint8_t(line[x + k] << 4 | (k + 1 < n ? line[x + k + 1] : 0))
                                    : line[x + k]);
            if ((data.size() - start) % 2)
                data.push_back(0);
            x += n;
        }
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    return data;
}

// A file of the kind, w x h, of the photo-like pattern.
inline std::vector<uint8_t> Write(const Kind& k, int w, int h) {
    const bool core = k.headerSize == 12, indexed = k.bits <= 8;
    const int colors = indexed ? k.colors : 0;
    // The pixel data: lines as stored (from the bottom up unless top down).
    std::vector<std::vector<uint8_t>> indices;
    std::vector<uint8_t> data;
    const size_t stride = (size_t(w) * size_t(k.bits) + 31) / 32 * 4;
    for (int stored = 0; stored < h; ++stored) {
        const int y = k.topDown ? stored : h - 1 - stored;
        std::vector<uint8_t> line(stride, 0), index(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            const uint32_t v = Photo(x, y);
            if (indexed) {
                index[size_t(x)] = uint8_t(((v >> 16 & 0xFF) + (v >> 8 & 0xFF)) % uint32_t(colors));
                const size_t bit = size_t(x) * size_t(k.bits);
                line[bit / 8] |= uint8_t(index[size_t(x)] << (8 - k.bits - int(bit % 8)));
            } else {
                for (int i = 0; i < k.bits / 8; ++i)
                    line[size_t(x) * size_t(k.bits / 8) + size_t(i)] = uint8_t(v >> (8 * i));
            }
        }
        indices.push_back(index);
        data.insert(data.end(), line.begin(), line.end());
    }
    if (k.compression == 1 || k.compression == 2)
        data = RunLength(indices, k.compression == 2);
    const bool fieldsAfter = k.compression == 3 && k.headerSize == 40;
    const uint32_t offset = 14 + k.headerSize + (fieldsAfter ? 12 : 0) + uint32_t(colors) * (core ? 3 : 4);
    std::vector<uint8_t> b = {'B', 'M'};
    b.reserve(offset + data.size());
    for (uint32_t v : {offset + uint32_t(data.size()), 0u, offset, k.headerSize})
        Put(b, v, 4);
    if (core) {
        for (int v : {w, h, 1, k.bits})
            Put(b, uint32_t(v), 2);
    } else {
        Put(b, uint32_t(w), 4);
        Put(b, uint32_t(k.topDown ? -h : h), 4);
        Put(b, 1, 2);
        Put(b, uint32_t(k.bits), 2);
        for (uint32_t v :
             {uint32_t(k.compression), uint32_t(data.size()), 2835u, 2835u, uint32_t(colors), 0u})
            Put(b, v, 4);
        if (fieldsAfter || k.headerSize >= 108)
            for (int i = 0; i < (fieldsAfter ? 3 : 4); ++i)
                Put(b, k.masks[size_t(i)], 4);
        b.resize(14 + k.headerSize + (fieldsAfter ? 12 : 0), 0);
        if (k.headerSize >= 108)
            b[14 + 56] = 'B', b[14 + 57] = 'G', b[14 + 58] = 'R', b[14 + 59] = 's'; // sRGB
    }
    for (int i = 0; i < colors; ++i)
        Put(b, (uint32_t(i) * 0x0307F1u) & 0xFFFFFF, core ? 3 : 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace bmpkinds
