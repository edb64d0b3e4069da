// Loading a picture: what its data must hold before any reader is given it, and what checking it
// costs, charged to a budget before the check is made.
#include "platform/Canvas.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"
#include "platform/tests/BmpKinds.h"
#include "platform/tests/PictureDrawings.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Put(std::vector<uint8_t>& b, uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A BMP with an info header of `headerSize` bytes (40 and more) or the 12-byte core header,
// `colors` table entries, the compression given and `dataBytes` bytes of data, each `fill`.
std::vector<uint8_t> Bmp(int w, int h, int bits, int colors, size_t dataBytes, int compression = 0,
                         uint8_t fill = 0, uint32_t headerSize = 40) {
    const bool core = headerSize == 12;
    const uint32_t offset = 14 + headerSize + (core ? 3u : 4u) * uint32_t(colors);
    std::vector<uint8_t> b = {'B', 'M'};
    for (uint32_t v : {offset + uint32_t(dataBytes), 0u, offset, headerSize})
        Put(b, v, 4);
    if (core) {
        Put(b, uint32_t(w), 2);
        Put(b, uint32_t(h), 2);
        Put(b, 1, 2);
        Put(b, uint32_t(bits), 2);
    } else {
        Put(b, uint32_t(w), 4);
        Put(b, uint32_t(h), 4);
        Put(b, 1, 2);
        Put(b, uint32_t(bits), 2);
        for (uint32_t v : {uint32_t(compression), uint32_t(dataBytes), 2835u, 2835u, uint32_t(colors), 0u})
            Put(b, v, 4);
        b.resize(14 + headerSize, 0);
    }
    for (int i = 0; i < colors; ++i)
        Put(b, 0x010101u * uint32_t(i * 60), core ? 3 : 4);
    b.insert(b.end(), dataBytes, fill);
    return b;
}

size_t Stride(int w, int bits) {
    return (size_t(w) * size_t(bits) + 31) / 32 * 4;
}

bmpkinds::Kind TenBitFields() {
    for (const bmpkinds::Kind& kind : bmpkinds::Kinds())
        if (kind.name == "bits32_fields_10")
            return kind;
    return {};
}

// A started budget whose work allowance is `steps`.
struct Budget : RunBudget {
    explicit Budget(int64_t steps) {
        SetLimits(0, 0, steps);
        Start();
    }
};

} // namespace

// Data that cannot hold what its header declares is refused before any reader makes a pixel, and
// before anything is charged but the header, however large the picture claims to be; the same
// layouts with all their data load.
TEST(BitmapLoad, DataThatCannotHoldItsDeclaredSizeIsRefusedUnread) {
    struct Case {
        const char* name;
        int w, h, bits, colors, compression;
        uint32_t headerSize;
    };
    const Case cases[] = {
        {"8 bits, 2 colours", 819, 409, 8, 2, 0, 40},
        {"24 bits", 100, 60, 24, 0, 0, 40},
        {"16 bits", 100, 60, 16, 0, 0, 40},
        {"lines from the top down", 100, -60, 8, 7, 0, 40},
        {"the core header", 100, 60, 24, 0, 0, 12},
        {"a header of 108 bytes", 100, 60, 32, 0, 0, 108},
        {"bit fields, a header of 124 bytes", 100, 60, 32, 0, 3, 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t whole = Stride(c.w, c.bits) * size_t(std::abs(c.h));
        for (const size_t data : {whole, whole - 1, size_t(16)}) {
            Budget budget(10);
            Bitmap picture;
            std::string error;
            const bool loaded =
                picture.LoadFromBytes(Bmp(c.w, c.h, c.bits, c.colors, data, c.compression, 0, c.headerSize),
                                      error, data == whole ? nullptr : &budget);
            EXPECT_EQ(loaded, data == whole) << data << ": " << error;
            if (data != whole) {
                EXPECT_EQ(error, "不是有效的位图数据");
                EXPECT_EQ(budget.Steps(), 0);
                EXPECT_TRUE(picture.Empty());
            } else {
                EXPECT_EQ(picture.Width(), c.w);
                EXPECT_EQ(picture.Height(), std::abs(c.h));
            }
        }
    }
    // Declared at the pixel limit, 16 bytes of data; layouts no reader takes; more pixels than a
    // picture may have.
    Bitmap picture;
    std::string error;
    Budget budget(10);
    EXPECT_FALSE(picture.LoadFromBytes(Bmp(8192, 4096, 8, 2, 16), error, &budget));
    EXPECT_EQ(error, "不是有效的位图数据");
    EXPECT_EQ(budget.Steps(), 0);
    EXPECT_FALSE(picture.LoadFromBytes(Bmp(10, 10, 24, 0, 400, 0, 0, 20), error));
    EXPECT_EQ(error, "不是有效的位图数据");
    EXPECT_FALSE(picture.LoadFromBytes(Bmp(10, 10, 24, 0, 400, 4), error));
    EXPECT_EQ(error, "不是有效的位图数据");
    EXPECT_FALSE(picture.LoadFromBytes(Bmp(10, 10, 12, 0, 400), error));
    EXPECT_EQ(error, "不是有效的位图数据");
    EXPECT_FALSE(picture.LoadFromBytes(Bmp(8192, 4097, 1, 2, Stride(8192, 1) * 4097), error));
    EXPECT_EQ(error, "位图太大: 8192x4097 像素超过 33554432 像素的上限");
    // Line bytes times lines past 2^63 (the product must not wrap to a size the data holds), from
    // the top down and from the bottom up.
    for (const int h : {INT32_MIN, -2142020864, INT32_MAX}) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(picture.LoadFromBytes(Bmp(INT32_MAX, h, 32, 0, 64), error, &budget));
        EXPECT_EQ(error, "不是有效的位图数据");
    }
}

// Every seed of the picture fuzzer loads or is refused with a message (the sanitizer build is the
// oracle for what a reader computes on the way); one found there declares line bytes times lines
// past 2^63.
TEST(BitmapLoad, TheFuzzersSeedsLoadOrAreRefused) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QV_PICTURE_SEEDS)) {
        SCOPED_TRACE(entry.path().filename().string());
        Bitmap picture;
        std::string error;
        Budget budget(QVLimits::FixedWorkSteps);
        const bool loaded = picture.LoadFromFile(entry.path().string(), error, &budget);
        EXPECT_TRUE(loaded || !error.empty());
        if (entry.path().filename() == "line_bytes_overflow.bmp") {
            EXPECT_FALSE(loaded);
            EXPECT_NE(error.find("不是有效的位图文件"), std::string::npos) << error;
        }
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}

// Checking a picture's data on loading is charged before it is made, at its class's units: run-
// length data the bytes walked, indexed data with a short table a byte at a time (a one-bit
// picture of one colour an eighth of its pixels), data whose table holds every index nothing, and
// what Qt's reader decodes (bit fields wider than a byte) its pixels. The picture brings those
// steps to the budget (so an allowance of one step holds it); once pictures have brought all the
// budget lets them, a budget the check would pass raises the work message and leaves the picture
// as it was.
TEST(BitmapLoad, TheCheckIsChargedBeforeItIsMadeAtItsClassesUnits) {
    constexpr int w = 250, h = 40;
    std::vector<uint8_t> rle = {0, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t units;
    };
    const Case cases[] = {
        {"rle8", Bmp(w, h, 8, 2, 0, 1), 0},
        {"8 bits, 3 colours", Bmp(w, h, 8, 3, Stride(w, 8) * h), int64_t(w) * h},
        {"4 bits, 5 colours", Bmp(w, h, 4, 5, Stride(w, 4) * h), int64_t(w + 1) / 2 * h},
        {"1 bit, 1 colour", Bmp(w, h, 1, 1, Stride(w, 1) * h), int64_t(w + 7) / 8 * h},
        {"1 bit, 2 colours", Bmp(w, h, 1, 2, Stride(w, 1) * h), 0},
        {"24 bits", Bmp(w, h, 24, 0, Stride(w, 24) * h), 0},
        {"16 bits", Bmp(w, h, 16, 0, Stride(w, 16) * h), 0},
        {"8 bits from the top down", Bmp(w, -h, 8, 3, Stride(w, 8) * h), int64_t(w) * h},
        {"32-bit fields of 10 bits (Qt's reader)", bmpkinds::Write(TenBitFields(), w, h),
         (int64_t(w) * h * QVLimits::PictureWholeWideUnitsPer16Pixels + 15) / 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes;
        if (std::string(c.name) == "rle8")
            bytes.insert(bytes.end(), rle.begin(), rle.end());
        const int64_t units = std::string(c.name) == "rle8" ? int64_t(rle.size()) : c.units;
        EXPECT_EQ(Bitmap::LoadCost(bytes), units);
        const int64_t steps = 1 + units / RunBudget::PicturePixelsPerStep;
        {
            Budget budget(1);
            Bitmap picture;
            std::string error;
            EXPECT_TRUE(picture.LoadFromBytes(bytes, error, &budget)) << error;
            EXPECT_EQ(budget.Steps(), steps);
            EXPECT_EQ(budget.Allowance(), 1 + steps);
            EXPECT_EQ(budget.KeptBytes(), 0); // what Qt's reader made is given back
        }
        if (steps > 1) {
            Budget budget(steps - 1);
            budget.BringPicture(~uint64_t(0), budget.BroughtMost());
            ASSERT_TRUE(budget.Spend(budget.BroughtMost()));
            Bitmap picture;
            std::string error;
            ASSERT_TRUE(picture.LoadFromBytes(Bmp(2, 2, 24, 0, 16), error));
            try {
                picture.LoadFromBytes(bytes, error, &budget);
                ADD_FAILURE() << "no message";
            } catch (const RunBudgetExceeded& e) {
                EXPECT_EQ(std::string(e.what()), budget.WorkMessage());
            }
            EXPECT_EQ(picture.Width(), 2);
        }
    }
}

// The byte-at-a-time check of indexed data checks the pixels of a line, not its padding: a
// pixel past the table in the last byte of a line refuses the picture, a bit set past the line's
// width does not.
TEST(BitmapLoad, IndicesAreCheckedAByteAtATimeUpToTheLinesWidth) {
    struct Case {
        int bits, colors, w;
    };
    for (const Case& c : {Case{1, 1, 13}, Case{4, 5, 7}, Case{8, 200, 5}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits");
        const size_t stride = Stride(c.w, c.bits);
        const int h = 3;
        std::vector<uint8_t> bytes = Bmp(c.w, h, c.bits, c.colors, stride * h);
        const size_t data = bytes.size() - stride * h;
        Bitmap picture;
        std::string error;
        EXPECT_TRUE(picture.LoadFromBytes(bytes, error)) << error;
        // The last pixel of the middle line, at an index past the table.
        const size_t bit = size_t(c.w - 1) * size_t(c.bits);
        std::vector<uint8_t> bad = bytes;
        bad[data + stride + bit / 8] |= uint8_t(((1u << c.bits) - 1) << (8 - c.bits - bit % 8));
        EXPECT_FALSE(picture.LoadFromBytes(bad, error));
        EXPECT_EQ(error, "位图的颜色索引超出颜色表");
        // Every bit past the width, in the line's padding.
        std::vector<uint8_t> padded = bytes;
        for (size_t at = size_t(c.w) * size_t(c.bits); at < stride * 8; ++at)
            padded[data + stride + at / 8] |= uint8_t(0x80 >> (at % 8));
        EXPECT_TRUE(picture.LoadFromBytes(padded, error)) << error;
    }
}

// Every kind of BMP a user's photos come in draws as Qt's reader decodes the same file, whole or
// sampled small or in part; all but bit fields wider than a byte are read here at their drawn
// pixels alone (Qt's reader decodes every pixel first), and none is charged a whole decoding at load.
TEST(BitmapLoad, EveryKindDrawsAsQtsReaderDecodesIt) {
    constexpr int w = kDrawnPictureWidth, h = kDrawnPictureHeight;
    for (const bmpkinds::Kind& kind : bmpkinds::Kinds()) {
        SCOPED_TRACE(kind.name);
        const std::vector<uint8_t> bytes = bmpkinds::Write(kind, w, h);
        const QImage qt = QImage::fromData(bytes.data(), int(bytes.size()), "BMP");
        ASSERT_FALSE(qt.isNull());
        const bool ours = !kind.qtReads;
        Bitmap picture, plain;
        std::string error;
        ASSERT_TRUE(picture.LoadFromBytes(bytes, error)) << error;
        EXPECT_EQ(picture.Width(), w);
        EXPECT_EQ(picture.Height(), h);
        if (ours && kind.bits > 8) {
            EXPECT_EQ(Bitmap::LoadCost(bytes), 0);
        }
        plain.SetImage(qt);
        for (const PictureDrawing& d : PictureDrawings()) {
            const uint64_t before = DecodedPicturePixels();
            const QImage drawn = picture.Drawn(d.part, d.width, d.height, d.window);
            EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32),
                      plain.Drawn(d.part, d.width, d.height, d.window).convertToFormat(QImage::Format_ARGB32))
                << d.width << "x" << d.height;
            if (ours && kind.compression != 1 && kind.compression != 2) {
                EXPECT_EQ(DecodedPicturePixels() - before, uint64_t(d.window.Width()) * d.window.Height());
            }
        }
    }
}

// Pictures of another format are refused with a message that says what they are and that only
// BMP is read, loaded from bytes or from a file; data of no known format keeps the plain message.
TEST(BitmapLoad, OtherFormatsAreNamedAndOnlyBmpIsRead) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto saved = [&](const char* format) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format)) << format;
        return std::vector<uint8_t>(data.begin(), data.end());
    };
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 2, 0, 0, 0, 0};
    const std::vector<uint8_t> tiff = {'I', 'I', '*', 0, 8, 0, 0, 0};
    const std::vector<uint8_t> webp = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'};
    struct Case {
        const char* format;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"PNG", saved("PNG")}, {"JPEG", saved("JPEG")}, {"GIF", gif},
                          {"TIFF", tiff},        {"WebP", webp},          {"", {'B', 'X', 1, 2, 3}}};
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qv_other_" + std::to_string(::getpid()) + ".bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Bitmap picture;
        std::string error;
        EXPECT_FALSE(picture.LoadFromBytes(c.bytes, error));
        const std::string format = c.format;
        EXPECT_EQ(error, format.empty() ? "不是有效的位图数据" : "这是" + format + "图片，只能读取BMP位图");
        {
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        }
        EXPECT_FALSE(picture.LoadFromFile(file.string(), error));
        EXPECT_EQ(error, format.empty()
                             ? "不是有效的位图文件: \"" + file.string() + "\""
                             : "图片文件\"" + file.string() + "\"是" + format + "图片，只能读取BMP位图");
        EXPECT_TRUE(picture.Empty());
    }
    std::filesystem::remove(file);
}
