// Pictures: the cache of decoded pictures, the sampling of a decoded picture to the size it is
// drawn at, and the Bitmap that loads, keeps and draws a picture.

#include "platform/qt/canvas/CanvasInternal.h"

#include "platform/InputFile.h"
#include "platform/Limits.h"

#include <QBuffer>

#include <atomic>
#include <list>
#include <mutex>

using namespace CanvasInternal;

namespace {

// What a decoded picture in the cache is: the loaded picture's key, the part of it decoded and
// the size it was decoded at (the whole picture at its own size for Bitmap::Image).
struct DecodedKey {
    uint64_t picture = 0;
    int left = 0, top = 0, width = 0, height = 0; // the part, in the picture's pixels
    int drawnWidth = 0, drawnHeight = 0;
    int windowLeft = 0, windowTop = 0, windowWidth = 0, windowHeight = 0; // of the drawn pixels
    bool operator==(const DecodedKey&) const = default;
};

struct DecodedKeyHash {
    size_t operator()(const DecodedKey& k) const noexcept {
        size_t h = std::hash<uint64_t>()(k.picture);
        for (int v : {k.left, k.top, k.width, k.height, k.drawnWidth, k.drawnHeight, k.windowLeft,
                      k.windowTop, k.windowWidth, k.windowHeight})
            h = h * 1000003u ^ std::hash<int>()(v);
        return h;
    }
};

DecodedKey KeyOf(uint64_t picture, const QRect& part, int width, int height, const QRect& window) {
    return DecodedKey{picture, part.left(),   part.top(),   part.width(),   part.height(),  width,
                      height,  window.left(), window.top(), window.width(), window.height()};
}

// Decoded pictures kept for drawing them again, the least recently drawn dropped first once they
// pass the bound: a report of many large pictures decodes each when it is drawn and keeps only
// what fits. The key of a loaded picture is given once and shared by its copies; a picture is
// kept at each size it is drawn at, each entry counted with what keeping it costs besides, and
// its entries all go when its last copy does (Forget).
class DecodedPictures {
public:
    QImage Find(const DecodedKey& key) {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto it = FAt.find(key);
        if (it == FAt.end())
            return QImage();
        FOrder.splice(FOrder.begin(), FOrder, it->second);
        return it->second->image;
    }
    void Put(const DecodedKey& key, const QImage& image) {
        const int64_t bytes = EntryBytes(image);
        std::lock_guard<std::mutex> lock(FMutex);
        if (FAt.count(key) || bytes > QVLimits::MaxDecodedPictureBytes)
            return;
        std::vector<Place>& places = FOfPicture[key.picture];
        FOrder.push_front(Entry{key, image, places.size()});
        places.push_back(FOrder.begin());
        FAt[key] = FOrder.begin();
        FBytes += bytes;
        while (FBytes > QVLimits::MaxDecodedPictureBytes)
            Drop(std::prev(FOrder.end()));
    }
    // Drops every decoding of a picture that nothing holds any more.
    void Forget(uint64_t picture) {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto found = FOfPicture.find(picture);
        if (found == FOfPicture.end())
            return;
        for (const Place place : found->second) {
            FBytes -= EntryBytes(place->image);
            FAt.erase(place->key);
            FOrder.erase(place);
        }
        FOfPicture.erase(found);
    }
    int64_t Bytes() {
        std::lock_guard<std::mutex> lock(FMutex);
        return FBytes;
    }

private:
    struct Entry {
        DecodedKey key;
        QImage image;
        size_t slot; // its place among its picture's entries
    };
    using Place = std::list<Entry>::iterator;

    // The pixels, the colour table, and the image's record, key and places in the list and maps.
    static int64_t EntryBytes(const QImage& image) {
        return int64_t(image.sizeInBytes()) + int64_t(image.colorCount()) * 4 + 512;
    }
    void Drop(Place place) {
        std::vector<Place>& places = FOfPicture[place->key.picture];
        places[place->slot] = places.back();
        places[place->slot]->slot = place->slot;
        places.pop_back();
        if (places.empty())
            FOfPicture.erase(place->key.picture);
        FBytes -= EntryBytes(place->image);
        FAt.erase(place->key);
        FOrder.erase(place);
    }

    std::mutex FMutex;
    std::list<Entry> FOrder; // most recently drawn first
    std::unordered_map<DecodedKey, Place, DecodedKeyHash> FAt;
    std::unordered_map<uint64_t, std::vector<Place>> FOfPicture;
    int64_t FBytes = 0;
};

// Never destroyed: pictures may be drawn by other objects' destructors at exit.
DecodedPictures& Decoded() {
    static DecodedPictures* pictures = new DecodedPictures;
    return *pictures;
}

std::atomic<uint64_t> gLastPictureKey{0};
std::atomic<uint64_t> gDecodedPixels{0};

} // namespace

struct Bitmap::Decodings {
    explicit Decodings(uint64_t k) : key(k) {}
    ~Decodings() { Decoded().Forget(key); }
    Decodings(const Decodings&) = delete;
    Decodings& operator=(const Decodings&) = delete;
    const uint64_t key;
};

uint64_t Bitmap::PictureKey() const noexcept {
    return decodings_ ? decodings_->key : 0;
}

namespace {

// The part `part` of a decoded picture sampled to `drawn` pixels, as the run-length decoding
// samples it, the drawn pixels in `window`: only those pixels are read. Indexed pictures stay
// indexed, those of 32 bits a pixel keep their format, others are read a pixel at a time into
// 32 bits (scaling them whole first cost many times the pixels made).
QImage Sampled(const QImage& full, const QRect& part, QSize drawn, const QRect& window) {
    if (part == full.rect() && drawn == full.size() && window == full.rect())
        return full;
    const Sampling rows{part.top(), part.height(), drawn.height()};
    const Sampling across{part.left(), part.width(), drawn.width()};
    std::vector<int> columns(size_t(window.width()));
    for (int i = 0; i < window.width(); ++i)
        columns[size_t(i)] = int(across.At(window.left() + i));
    const QImage::Format format = full.format();
    const bool indexed = format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
                         format == QImage::Format_MonoLSB;
    const bool stored = indexed || full.depth() == 32;
    QImage image(window.size(), indexed                  ? QImage::Format_Indexed8
                                : stored                 ? format
                                : full.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    if (indexed)
        image.setColorTable(full.colorTable());
    for (int y = 0; y < window.height(); ++y) {
        const int row = int(rows.At(window.top() + y));
        const uchar* from = full.constScanLine(row);
        uchar* to = image.scanLine(y);
        if (format == QImage::Format_Indexed8) {
            for (int x = 0; x < window.width(); ++x)
                to[x] = from[columns[size_t(x)]];
        } else if (format == QImage::Format_Mono) {
            for (int x = 0; x < window.width(); ++x)
                to[x] = (from[columns[size_t(x)] >> 3] >> (7 - (columns[size_t(x)] & 7))) & 1;
        } else if (format == QImage::Format_MonoLSB) {
            for (int x = 0; x < window.width(); ++x)
                to[x] = (from[columns[size_t(x)] >> 3] >> (columns[size_t(x)] & 7)) & 1;
        } else if (!stored) {
            auto* outLine = reinterpret_cast<QRgb*>(to);
            for (int x = 0; x < window.width(); ++x)
                outLine[x] = full.pixel(columns[size_t(x)], row);
        } else {
            const auto* in = reinterpret_cast<const quint32*>(from);
            auto* outLine = reinterpret_cast<quint32*>(to);
            for (int x = 0; x < window.width(); ++x)
                outLine[x] = in[columns[size_t(x)]];
        }
    }
    return image;
}

// Bytes of an image of that size and depth, lines padded to 32 bits as Qt keeps them.
int64_t ImageBytes(int64_t width, int64_t height, int depth) {
    return (width * depth + 31) / 32 * 4 * height;
}

} // namespace

int64_t DecodedPictureBytes() noexcept {
    return Decoded().Bytes();
}

uint64_t DecodedPicturePixels() noexcept {
    return gDecodedPixels.load();
}

Bitmap::Bitmap() : image_(std::make_unique<QImage>()) {}
Bitmap::Bitmap(const Bitmap& other)
    : image_(std::make_unique<QImage>(*other.image_)), bytes_(other.bytes_), decodings_(other.decodings_),
      width_(other.width_), height_(other.height_) {}
Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this != &other) {
        *image_ = *other.image_;
        bytes_ = other.bytes_;
        decodings_ = other.decodings_;
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}
Bitmap::~Bitmap() = default;

bool Bitmap::Empty() const noexcept {
    return !PictureKey() && image_->isNull();
}
int Bitmap::Width() const noexcept {
    return PictureKey() ? width_ : image_->width();
}
int Bitmap::Height() const noexcept {
    return PictureKey() ? height_ : image_->height();
}

void Bitmap::Clear() {
    *image_ = QImage();
    bytes_.reset();
    decodings_.reset();
    width_ = height_ = 0;
}

int64_t Bitmap::Bytes() const noexcept {
    return (bytes_ ? int64_t(bytes_->size()) : 0) + int64_t(image_->sizeInBytes());
}

bool Bitmap::SameAs(const Bitmap& other) const noexcept {
    return bytes_ == other.bytes_ && PictureKey() == other.PictureKey() &&
           image_->cacheKey() == other.image_->cacheKey();
}

int64_t Bitmap::LoadCost(const std::vector<uint8_t>& bytes) {
    BmpInfo info;
    std::string error;
    return readBmp(bytes, info, error) ? CheckUnits(bytes, info) : 0;
}

bool Bitmap::LoadFromBytes(std::vector<uint8_t> bytes, std::string& error, RunBudget* budget) {
    return LoadFromSharedBytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), error, budget);
}

bool Bitmap::LoadFromSharedBytes(std::shared_ptr<const std::vector<uint8_t>> shared, std::string& error,
                                 RunBudget* budget) {
    static const std::vector<uint8_t> none;
    const std::vector<uint8_t>& bytes = shared ? *shared : none;
    // Checked whole to know that it can be decoded: a picture that loads always draws. Run-length
    // data is only walked, uncompressed data read here checked a byte at a time, Qt's reader
    // decodes the rest; the pixels are made when drawn. The check is paid for before it is made.
    BmpInfo info;
    QImage decoded;
    if (!readBmp(bytes, info, error))
        return false;
    // The picture brings what its check costs (RunBudget::BringPicture).
    const uint64_t key = ++gLastPictureKey;
    if (budget)
        budget->DecodePicture(0, CheckUnits(bytes, info), key);
    const bool ours = runLength(info) || storedHere(bytes, info);
    if (runLength(info)) {
        if (!decodeRle(bytes, info, QRect(), QSize(), QRect(), nullptr, error))
            return false;
    } else if (ours) {
        if (!storedIndicesInTable(bytes, info)) {
            error = "位图的颜色索引超出颜色表";
            return false;
        }
    } else {
        // What Qt's reader makes is held while it is checked.
        const KeptWhileDrawn held(budget, ImageBytes(info.width, info.Lines(), info.bitCount <= 8 ? 8 : 32));
        if (!decodeWhole(bytes, decoded, error))
            return false;
    }
    *image_ = QImage();
    bytes_ = std::move(shared);
    decodings_ = std::make_shared<const Decodings>(key);
    width_ = ours ? info.width : decoded.width();
    height_ = ours ? int(info.Lines()) : decoded.height();
    return true;
}

bool Bitmap::LoadFromFile(const std::string& path, std::string& error, RunBudget* budget) {
    InputFile file;
    if (!file.Open(path, QVLimits::MaxPictureFileBytes, "图片文件", error))
        return false;
    // The picture keeps the file's bytes: counted before they are read.
    if (budget)
        budget->Keep(file.Size());
    std::vector<uint8_t> bytes;
    if (!file.ReadAll(bytes, error))
        return false;
    const std::string format = OtherPictureFormat(bytes);
    if (!LoadFromBytes(std::move(bytes), error, budget)) {
        error = format.empty() ? "不是有效的位图文件: \"" + path + "\""
                               : "图片文件\"" + path + "\"" + OnlyBmpMessage(format);
        return false;
    }
    return true;
}

bool Bitmap::SaveToBytes(std::vector<uint8_t>& bytes, std::string& error) const {
    bytes.clear();
    if (Empty())
        return true;
    if (bytes_ && !bytes_->empty()) {
        bytes = *bytes_;
        return true;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image_->save(&buffer, "BMP")) {
        error = "无法把图片写成位图";
        return false;
    }
    bytes.assign(data.begin(), data.end());
    return true;
}

QImage Bitmap::Image() const {
    return Drawn(TRect(0, 0, Width(), Height()), Width(), Height(), TRect(0, 0, Width(), Height()));
}

QImage Bitmap::Drawn(const TRect& part, int width, int height, const TRect& window) const {
    const QRect from(part.Left, part.Top, part.Width(), part.Height());
    const QRect shown(window.Left, window.Top, window.Width(), window.Height());
    const bool sizes = width >= 1 && height >= 1 && width <= from.width() && height <= from.height() &&
                       !shown.isEmpty() && QRect(0, 0, width, height).contains(shown);
    if (!PictureKey() || !bytes_) {
        if (image_->isNull() || !image_->rect().contains(from) || !sizes)
            return *image_;
        return Sampled(*image_, from, QSize(width, height), shown);
    }
    if (!QRect(0, 0, width_, height_).contains(from) || !sizes)
        return QImage();
    const DecodedKey key = KeyOf(PictureKey(), from, width, height, shown);
    QImage image = Decoded().Find(key);
    if (!image.isNull())
        return image;
    BmpInfo info;
    std::string error;
    if (!readBmp(*bytes_, info, error))
        return QImage();
    if (runLength(info)) {
        if (!decodeRle(*bytes_, info, from, QSize(width, height), shown, &image, error))
            return QImage();
        gDecodedPixels += uint64_t(image.width()) * uint64_t(image.height());
    } else if (storedHere(*bytes_, info)) {
        image = decodeStored(*bytes_, info, from, QSize(width, height), shown);
        if (image.isNull())
            return image;
        gDecodedPixels += uint64_t(image.width()) * uint64_t(image.height());
    } else {
        QImage whole;
        if (!decodeWhole(*bytes_, whole, error))
            return QImage();
        image = Sampled(whole, from, QSize(width, height), shown);
        gDecodedPixels +=
            uint64_t(whole.width()) * uint64_t(whole.height()) +
            (image.cacheKey() == whole.cacheKey() ? 0 : uint64_t(image.width()) * uint64_t(image.height()));
    }
    Decoded().Put(key, image);
    return image;
}

Bitmap::DrawCost Bitmap::DrawnCost(const TRect& part, int width, int height, const TRect& window) const {
    DrawCost cost;
    const int64_t made = int64_t(window.Width()) * window.Height();
    const bool whole =
        part == TRect(0, 0, Width(), Height()) && width == Width() && height == Height() && window == part;
    if (!PictureKey() || !bytes_) {
        // A picture given as an image holds its pixels already; sampling it reads and makes the
        // drawn pixels alone.
        if (!whole) {
            cost.bytes = ImageBytes(window.Width(), window.Height(), 32);
            cost.pixels = made;
        }
        return cost;
    }
    BmpInfo info;
    std::string error;
    if (!readBmp(*bytes_, info, error))
        return cost;
    const uint64_t key =
        DecodedKeyHash()(KeyOf(PictureKey(), QRect(part.Left, part.Top, part.Width(), part.Height()), width,
                               height, QRect(window.Left, window.Top, window.Width(), window.Height())));
    cost.key = key ? key : 1;
    cost.picture = PictureKey();
    if (runLength(info)) {
        // The data is walked whole: a byte of an absolute stretch of RLE4 holds two pixels, each
        // placed on its own, as a byte of RLE8 holds one.
        cost.bytes = ImageBytes(window.Width(), window.Height(), 8) + 1024;
        cost.pixels = made + int64_t(bytes_->size() - std::min(info.dataOffset, bytes_->size())) *
                                 (info.bitCount == 4 ? QVLimits::PictureRle4UnitsPerByte : 1);
        return cost;
    }
    if (storedHere(*bytes_, info)) {
        // Read here, the drawn pixels alone (bench_pictures): a unit a pixel read in step with the
        // data, and where the drawn columns lie further apart in it than a few bytes, each is a read
        // from memory of its own; pictures of 24 and 32 bits whose colours are bytes, made in 32, at a
        // share of that (those read through bit masks at the whole rate). Each drawn line starts a
        // read of its own. The rates are the limits header's.
        const int64_t apart = std::min<int64_t>(
            QVLimits::PictureApartMaxBytes, int64_t(part.Width()) * info.bitCount / 8 / std::max(width, 1));
        const int64_t read = made * std::max<int64_t>(1, apart / QVLimits::PictureBytesApartPerUnit);
        cost.bytes = ImageBytes(window.Width(), window.Height(), info.bitCount <= 8 ? 8 : 32) + 1024;
        cost.pixels =
            (!byteChannels(info) ? read
                                 : (read + QVLimits::PictureWideShare - 1) / QVLimits::PictureWideShare) +
            int64_t(window.Height()) * QVLimits::PictureLineUnits;
        return cost;
    }
    // Qt's reader decodes the whole picture first (at its format's rate): at most four bytes a
    // pixel.
    const int depth = info.info && info.bitCount <= 1 ? 1 : info.info && info.bitCount <= 8 ? 8 : 32;
    cost.bytes = ImageBytes(width_, height_, depth) +
                 (whole ? 0 : ImageBytes(window.Width(), window.Height(), depth == 1 ? 8 : depth)) + 1024;
    cost.pixels = WholeDecodeUnits(info, int64_t(width_) * height_) + (whole ? 0 : made);
    return cost;
}

void Bitmap::SetImage(const QImage& image) {
    // Kept indexed or in 32 bits a pixel, the formats sampling reads directly.
    const QImage::Format format = image.format();
    const bool direct = image.isNull() || format == QImage::Format_Indexed8 ||
                        format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
                        image.depth() == 32;
    *image_ = direct ? image
                     : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                     : QImage::Format_RGB32);
    bytes_.reset();
    decodings_.reset();
    width_ = height_ = 0;
}
