// What decoding a picture for drawing costs for each class of picture the system reads, in
// nanoseconds for each unit its drawing is charged (Bitmap::DrawnCost's pixels), at n and 4n
// units: a class whose cost follows its charge shows the same figure at both (growth 1). Each
// sample decodes a picture loaded afresh, through Bitmap::Drawn as the canvas calls it: at its own
// size, into a small box (64 x 64 drawn pixels), or, for a picture given as an image, sampled to
// half its size. Beside them, what one step of the work budget stands for (evaluating expressions
// divided by the steps the run charged for them), and from both the pixels a step may pay for.
// Qt's own reader on the same run-length data, and on the same pixels of 16 and 32 bits read through
// bit masks, at full size gives the ratio ours / Qt; for those read through bit masks, the charge
// of a unit against its measured cost.
//
// With --page [kind]: a page of twelve photos of 4000 x 3000 pixels in each kind of BMP
// (platform/tests/BmpKinds.h), as a report brings them: the seconds of loading the twelve into a
// load's account (and whether the account held them: the steps spent, the allowance, what the
// pictures brought), of viewing the page (an A4 page at 96 dpi, the pictures in a grid of boxes,
// an action's account) and of exporting it (a PDF page, pictures at 300 dpi); beside them Qt's own
// reader decoding the same twelve files whole (and, for the view, scaling them to their boxes), the
// peer, and the ratios ours / Qt.
#include "bench/BenchTime.h"
#include "bench/StepCost.h"
#include "platform/Canvas.h"
#include "platform/Limits.h"
#include "platform/RunBudget.h"
#include "platform/tests/BmpKinds.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::Clock;

constexpr int kWidth = 2048; // of every picture; its height sets its size
constexpr int kBox = 64;     // drawn pixels across and down of a small box
constexpr int kSamples = 7;

// The same noise on every run.
class Noise {
public:
    uint8_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return uint8_t(state_ >> 24);
    }

private:
    uint32_t state_ = 12345;
};

void Put(std::vector<uint8_t>& b, uint32_t v, int size) {
    for (int i = 0; i < size; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A BMP with a 40-byte info header, the bit masks of bit fields, a colour table of `colors` entries
// and the pixel data as given.
std::vector<uint8_t> Bmp(int w, int h, int bits, int compression, int colors,
                         const std::vector<uint32_t>& masks, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b;
    const uint32_t offset = 14 + 40 + 4 * uint32_t(masks.size()) + 4 * uint32_t(colors);
    b.reserve(offset + data.size());
    b.push_back('B');
    b.push_back('M');
    Put(b, offset + uint32_t(data.size()), 4);
    Put(b, 0, 4);
    Put(b, offset, 4);
    Put(b, 40, 4);
    Put(b, uint32_t(w), 4);
    Put(b, uint32_t(h), 4);
    Put(b, 1, 2);
    Put(b, uint32_t(bits), 2);
    Put(b, uint32_t(compression), 4);
    Put(b, uint32_t(data.size()), 4);
    Put(b, 2835, 4);
    Put(b, 2835, 4);
    Put(b, uint32_t(colors), 4);
    Put(b, 0, 4);
    for (uint32_t m : masks)
        Put(b, m, 4);
    for (int i = 0; i < colors; ++i)
        Put(b, uint32_t(i * 0x010305) & 0xFFFFFF, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Rows of noise without compression; with bit fields (compression 3) at 16 and 32 bits, red, green
// and blue from the high bits down or, for `swapped`, from the low bits up. A table of one colour at
// one bit holds only index 0.
std::vector<uint8_t> PlainBmp(int w, int h, int bits, bool bitfields, int colors, bool swapped = false) {
    const size_t row = (size_t(w) * size_t(bits) + 31) / 32 * 4;
    std::vector<uint8_t> data(row * size_t(h));
    Noise noise;
    for (uint8_t& byte : data)
        byte = colors == 1 ? 0 : noise.Next();
    std::vector<uint32_t> masks;
    if (bitfields)
        masks = bits == 16 ? std::vector<uint32_t>{0xF800, 0x07E0, 0x001F}
                           : std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF};
    if (swapped)
        std::reverse(masks.begin(), masks.end());
    return Bmp(w, h, bits, bitfields ? 3 : 0, colors, masks, data);
}

// Run-length data (RLE8, or RLE4 for `four`) of one kind filling each line: runs of 255 pixels,
// runs of one pixel, absolute stretches of 255 pixels, or, mixed, a run of one pixel, an absolute
// stretch of three and a delta of one pixel in turns, each line closed by an end-of-line code.
std::vector<uint8_t> RleBmp(const std::string& kind, bool four, int w, int h) {
    std::vector<uint8_t> data;
    Noise noise;
    auto index = [&] { return uint8_t(noise.Next() & (four ? 0x0F : 0xFF)); };
    auto pair = [&] { return four ? uint8_t(index() << 4 | index()) : index(); };
    auto absolute = [&](int n) {
        data.insert(data.end(), {0, uint8_t(n)});
        const int bytes = four ? (n + 1) / 2 : n;
        for (int i = 0; i < bytes; ++i)
            data.push_back(pair());
        if (bytes % 2)
            data.push_back(0);
    };
    for (int y = 0; y < h; ++y) {
        int x = 0;
        for (int turn = 0; x < w; ++turn) {
            const int left = w - x;
            if (kind == "long" || left < 3) {
                const int n = std::min(left, 255);
                data.insert(data.end(), {uint8_t(n), pair()});
                x += n;
            } else if (kind == "runs") {
                data.insert(data.end(), {1, pair()});
                x += 1;
            } else if (kind == "absolute") {
                const int n = std::min(left, 255);
                absolute(n);
                x += n;
            } else if (turn % 3 == 0) {
                data.insert(data.end(), {1, pair()});
                x += 1;
            } else if (turn % 3 == 1) {
                absolute(3);
                x += 3;
            } else {
                data.insert(data.end(), {0, 2, 1, 0});
                x += 1;
            }
        }
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    return Bmp(w, h, four ? 4 : 8, four ? 2 : 1, four ? 16 : 256, {}, data);
}

// A picture given as an image: noise in the format.
QImage NoiseImage(int w, int h, QImage::Format format) {
    QImage image(w, h, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.push_back(qRgb(i, 255 - i, i / 2));
        image.setColorTable(table);
    }
    Noise noise;
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(y);
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x)
            line[x] = noise.Next();
    }
    return image;
}

enum class Drawn { Own, Small, Half };

// A class of picture: file bytes of a picture w x h, or an image, and how it is drawn.
struct PictureClass {
    std::string name;
    std::function<std::vector<uint8_t>(int, int)> bytes;
    std::function<QImage(int, int)> image;
    Drawn drawn;
    bool runLength = false;
    bool masked = false; // pixels of 16 or 32 bits the program's reader takes through bit masks
};

std::vector<PictureClass> Classes() {
    std::vector<PictureClass> classes;
    const std::pair<const char*, Drawn> sizes[] = {{"own", Drawn::Own}, {"small", Drawn::Small}};
    for (const bool four : {false, true})
        for (const char* kind : {"long", "runs", "absolute", "mixed"})
            for (const auto& [size, drawn] : sizes)
                classes.push_back(
                    {std::string(four ? "rle4_" : "rle8_") + kind + "_" + size,
                     [four, kind = std::string(kind)](int w, int h) { return RleBmp(kind, four, w, h); },
                     {},
                     drawn,
                     true});
    struct Plain {
        const char* name;
        int bits;
        bool bitfields;
        int colors;
        bool swapped = false;
    };
    // 16 bits (five bits a colour, or bit fields of 5, 6 and 5) and 32 bits with bit fields whose
    // colours are not the plain bytes are read through their masks.
    const Plain plain[] = {{"bmp1", 1, false, 2},         {"bmp1_onecolor", 1, false, 1},
                           {"bmp4", 4, false, 16},        {"bmp8", 8, false, 256},
                           {"bmp16", 16, false, 0},       {"bmp16_fields", 16, true, 0},
                           {"bmp24", 24, false, 0},       {"bmp32", 32, false, 0},
                           {"bmp32_fields", 32, true, 0}, {"bmp32_masks", 32, true, 0, true}};
    const std::pair<const char*, Drawn> plainSizes[] = {
        {"own", Drawn::Own}, {"half", Drawn::Half}, {"small", Drawn::Small}};
    for (const Plain& p : plain)
        for (const auto& [size, drawn] : plainSizes)
            classes.push_back(
                {std::string(p.name) + "_" + size,
                 [p](int w, int h) { return PlainBmp(w, h, p.bits, p.bitfields, p.colors, p.swapped); },
                 {},
                 drawn,
                 false,
                 p.bits == 16 || p.swapped});
    const std::pair<const char*, QImage::Format> formats[] = {{"rgb32", QImage::Format_RGB32},
                                                              {"indexed8", QImage::Format_Indexed8},
                                                              {"grayscale8", QImage::Format_Grayscale8},
                                                              {"rgb888", QImage::Format_RGB888},
                                                              {"rgb16", QImage::Format_RGB16}};
    for (const auto& [name, format] : formats)
        classes.push_back({std::string("image_") + name + "_half",
                           {},
                           [format = format](int w, int h) { return NoiseImage(w, h, format); },
                           Drawn::Half});
    return classes;
}

// The picture of a class, loaded afresh (a new key in the cache of decoded pictures).
Bitmap Load(const PictureClass& c, const std::vector<uint8_t>& bytes, const QImage& image) {
    Bitmap picture;
    std::string error;
    if (c.image)
        picture.SetImage(image);
    else if (!picture.LoadFromBytes(bytes, error))
        std::fprintf(stderr, "bench_pictures: %s does not load: %s\n", c.name.c_str(), error.c_str());
    return picture;
}

// The thread's processor time in nanoseconds, which other processes on a loaded machine move less
// than the clock.
double ThreadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Sample {
    double ns_per_unit = 0;
    double cpu_ns_per_unit = 0; // of the thread's processor time, the least of the samples
    int64_t units = 0;
    double drawn_seconds = 0; // the least of the samples
    double load_ns_per_pixel = 0;
};

// The pixels a picture of the class kWidth x h is drawn at.
QSize DrawnSize(const PictureClass& c, int h) {
    if (c.drawn == Drawn::Own)
        return QSize(kWidth, h);
    if (c.drawn == Drawn::Small)
        return QSize(kBox, std::min(kBox, h));
    return QSize(kWidth / 2, std::max(1, h / 2));
}

// Times drawing a picture of the class kWidth x h, each sample a picture loaded afresh.
Sample Measure(const PictureClass& c, int h) {
    const std::vector<uint8_t> bytes = c.bytes ? c.bytes(kWidth, h) : std::vector<uint8_t>();
    const QImage image = c.image ? c.image(kWidth, h) : QImage();
    const int w = DrawnSize(c, h).width(), d = DrawnSize(c, h).height();
    const TRect part(0, 0, kWidth, h), window(0, 0, w, d);
    std::vector<double> drawn, loads, processor;
    Sample s;
    for (int i = 0; i < kSamples; ++i) {
        const Clock::time_point loading = Clock::now();
        const Bitmap picture = Load(c, bytes, image);
        loads.push_back(bench::Seconds(loading));
        s.units = picture.DrawnCost(part, w, d, window).pixels;
        const Clock::time_point start = Clock::now();
        const double cpuStart = ThreadNs();
        const QImage made = picture.Drawn(part, w, d, window);
        processor.push_back(ThreadNs() - cpuStart);
        drawn.push_back(bench::Seconds(start));
        if (made.isNull() || made.width() != w || made.height() != d)
            std::fprintf(stderr, "bench_pictures: %s drew %dx%d\n", c.name.c_str(), made.width(),
                         made.height());
    }
    s.drawn_seconds = *std::min_element(drawn.begin(), drawn.end());
    s.ns_per_unit = s.drawn_seconds * 1e9 / double(std::max<int64_t>(s.units, 1));
    s.cpu_ns_per_unit =
        *std::min_element(processor.begin(), processor.end()) / double(std::max<int64_t>(s.units, 1));
    s.load_ns_per_pixel = *std::min_element(loads.begin(), loads.end()) * 1e9 / (double(kWidth) * h);
    return s;
}

// The height of a picture of the class whose drawing is charged about `units`.
int HeightFor(const PictureClass& c, int64_t units) {
    const int probe = 256;
    const Bitmap picture = Load(c, c.bytes ? c.bytes(kWidth, probe) : std::vector<uint8_t>(),
                                c.image ? c.image(kWidth, probe) : QImage());
    const int w = DrawnSize(c, probe).width(), d = DrawnSize(c, probe).height();
    const int64_t charged =
        std::max<int64_t>(picture.DrawnCost(TRect(0, 0, kWidth, probe), w, d, TRect(0, 0, w, d)).pixels, 1);
    const int64_t most = QVLimits::MaxPicturePixels / kWidth;
    return int(std::clamp<int64_t>(units * probe / charged, kBox, most));
}

// Seconds of Qt's own reader decoding the bytes whole, the least of the samples. Its pictures are
// kept until all are made, as the cache keeps ours, so that each is made in memory not used before.
double QtSeconds(const std::vector<uint8_t>& bytes) {
    double least = 1e9;
    std::vector<QImage> kept;
    for (int i = 0; i < kSamples; ++i) {
        const Clock::time_point start = Clock::now();
        kept.push_back(QImage::fromData(bytes.data(), int(bytes.size()), "BMP"));
        least = std::min(least, bench::Seconds(start));
        if (kept.back().isNull())
            std::fprintf(stderr, "bench_pictures: Qt's reader refused the picture\n");
    }
    return least;
}

constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000, kPhotos = 12;

// Twelve pictures of the same file, each loaded afresh into a load's account: the seconds, and
// the steps, allowance and brought steps of the account (negative steps: refused, the message
// printed).
struct Loaded {
    std::vector<Bitmap> pictures;
    double seconds = 0;
    int64_t steps = 0, allowance = 0;
    bool refused = false;
};

Loaded LoadTwelve(const std::vector<uint8_t>& bytes) {
    Loaded loaded;
    RunBudget budget;
    budget.StartLoad();
    const Clock::time_point start = Clock::now();
    try {
        for (int i = 0; i < kPhotos; ++i) {
            Bitmap picture;
            std::string error;
            budget.Keep(int64_t(bytes.size()));
            if (!picture.LoadFromBytes(bytes, error, &budget))
                std::fprintf(stderr, "bench_pictures: refused: %s\n", error.c_str());
            loaded.pictures.push_back(picture);
        }
    } catch (const RunBudgetExceeded& e) {
        loaded.refused = true;
        std::fprintf(stderr, "bench_pictures: the load stopped: %s\n", e.what());
    }
    loaded.seconds = bench::Seconds(start);
    loaded.steps = budget.Steps();
    loaded.allowance = budget.Allowance();
    return loaded;
}

// The boxes of the page's twelve pictures, in 96-dpi pixels of an A4 page: three across, four down.
std::vector<TRect> Boxes() {
    std::vector<TRect> boxes;
    for (int i = 0; i < kPhotos; ++i) {
        const int x = 40 + (i % 3) * 245, y = 60 + (i / 3) * 255;
        boxes.emplace_back(x, y, x + 236, y + 177);
    }
    return boxes;
}

// Draws the pictures into their boxes through a canvas on the painter, in an action's account of a
// run's one page; false when the action stopped.
bool DrawPage(QPainter& painter, const std::vector<Bitmap>& pictures, int pictureDpi) {
    RunBudget budget;
    budget.Start();
    RunBudget::ActionScope action(budget, "bench", budget.PagesAllowance(1, 1));
    Canvas canvas(&painter);
    canvas.SetBudget(&budget);
    canvas.SetPictureDpi(pictureDpi);
    canvas.SetShownArea(TRect(0, 0, 794, 1123));
    const std::vector<TRect> boxes = Boxes();
    try {
        for (size_t i = 0; i < pictures.size(); ++i)
            canvas.CopyRect(boxes[i], pictures[i], TRect(0, 0, pictures[i].Width(), pictures[i].Height()));
    } catch (const RunBudgetExceeded& e) {
        std::fprintf(stderr, "bench_pictures: the page stopped: %s\n", e.what());
        return false;
    }
    return true;
}

double ViewSeconds(const std::vector<Bitmap>& pictures, bool& stopped) {
    QImage page(794, 1123, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    const Clock::time_point start = Clock::now();
    stopped = !DrawPage(painter, pictures, 0);
    return bench::Seconds(start);
}

double ExportSeconds(const std::vector<Bitmap>& pictures, bool& stopped) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    const Clock::time_point start = Clock::now();
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(1200);
        QPainter painter(&writer);
        painter.scale(1200.0 / 96, 1200.0 / 96);
        stopped = !DrawPage(painter, pictures, QVLimits::PdfPictureDpi);
    }
    return bench::Seconds(start);
}

// Qt's reader decoding the twelve files whole, and, for a view, each scaled to its box as drawn.
double QtPageSeconds(const std::vector<uint8_t>& bytes, bool scaled) {
    const std::vector<TRect> boxes = Boxes();
    std::vector<QImage> kept;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kPhotos; ++i) {
        QImage image = QImage::fromData(bytes.data(), int(bytes.size()), "BMP");
        if (scaled)
            image = image.scaled(boxes[size_t(i)].Width(), boxes[size_t(i)].Height());
        kept.push_back(image);
    }
    return bench::Seconds(start);
}

void PageBench(const std::string& only) {
    for (const bmpkinds::Kind& kind : bmpkinds::Kinds()) {
        if (kind.name.find(only) == std::string::npos)
            continue;
        const std::vector<uint8_t> bytes = bmpkinds::Write(kind, kPhotoWidth, kPhotoHeight);
        const char* name = kind.name.c_str();
        std::vector<double> loads, views, exports, qtLoads, qtViews;
        Loaded last;
        bool viewStopped = false, exportStopped = false;
        for (int i = 0; i < 3; ++i) {
            last = LoadTwelve(bytes);
            loads.push_back(last.seconds);
            qtLoads.push_back(QtPageSeconds(bytes, false));
            views.push_back(ViewSeconds(last.pictures, viewStopped));
            qtViews.push_back(QtPageSeconds(bytes, true));
            // Loaded afresh: a page exported after a view would find its pictures decoded.
            exports.push_back(ExportSeconds(LoadTwelve(bytes).pictures, exportStopped));
        }
        std::printf("page_%s_file_mb: %.1f\n", name, double(bytes.size()) / (1 << 20));
        std::printf("page_%s_load_s: %.3f\n", name, bench::Median(loads));
        std::printf("page_%s_load_steps: %lld\n", name, static_cast<long long>(last.steps));
        std::printf("page_%s_load_allowance: %lld\n", name, static_cast<long long>(last.allowance));
        std::printf("page_%s_load_refused: %d\n", name, last.refused ? 1 : 0);
        std::printf("page_%s_load_vs_qt: %.2f\n", name, bench::Median(loads) / bench::Median(qtLoads));
        std::printf("page_%s_view_s: %.3f\n", name, bench::Median(views));
        std::printf("page_%s_view_stopped: %d\n", name, viewStopped ? 1 : 0);
        std::printf("page_%s_view_vs_qt: %.3f\n", name, bench::Median(views) / bench::Median(qtViews));
        std::printf("page_%s_export_s: %.3f\n", name, bench::Median(exports));
        std::printf("page_%s_export_stopped: %d\n", name, exportStopped ? 1 : 0);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Arguments: the classes to run (those whose names hold the text), then n in units (default
    // 2,000,000).
    if (argc > 1 && std::string(argv[1]) == "--page") {
        PageBench(argc > 2 ? argv[2] : "");
        return 0;
    }
    const std::string only = argc > 1 ? argv[1] : "";
    const int64_t n = argc > 2 ? std::atoll(argv[2]) : 2000000;

    const double stepNs = bench::PrintStepNs(kSamples);
    // A step in the thread's processor time, for the charge of the pixels read through bit masks.
    const double stepCpuNs = bench::PrintStepNs(kSamples, "cpu_ns", ThreadNs);

    // The first pictures a process makes take fresh memory from the system, whose pages fault in
    // as they are first written: a picture of the first class selected is drawn once untimed, so
    // that each class is measured alike whichever runs first.
    for (const PictureClass& c : Classes())
        if (c.name.find(only) != std::string::npos) {
            Measure(c, HeightFor(c, 4 * n));
            break;
        }
    double worst = 0;
    std::string worstName;
    for (const PictureClass& c : Classes()) {
        if (c.name.find(only) == std::string::npos)
            continue;
        const Sample small = Measure(c, HeightFor(c, n)), large = Measure(c, HeightFor(c, 4 * n));
        const char* name = c.name.c_str();
        std::printf("picture_%s_ns_per_unit: %.2f\n", name, small.ns_per_unit);
        std::printf("picture_%s_4n_ns_per_unit: %.2f\n", name, large.ns_per_unit);
        std::printf("picture_%s_growth: %.2f\n", name, large.ns_per_unit / std::max(small.ns_per_unit, 1e-9));
        if (c.drawn == Drawn::Own && c.bytes)
            std::printf("picture_%s_load_ns_per_pixel: %.2f\n", name, large.load_ns_per_pixel);
        if ((c.runLength || c.masked) && c.drawn == Drawn::Own) {
            const double qt = QtSeconds(c.bytes(kWidth, HeightFor(c, 4 * n)));
            std::printf("picture_%s_vs_qt: %.2f\n", name, large.drawn_seconds / qt);
        }
        if (c.masked) {
            // What a unit is charged (a step for PicturePixelsPerStep of them) against what the
            // costlier of n and 4n measured, both in processor time: within 1 and 2 the charge
            // follows the cost.
            const double charged = stepCpuNs / double(QVLimits::PicturePixelsPerStep);
            const double cost = std::max({small.cpu_ns_per_unit, large.cpu_ns_per_unit, 1e-9});
            std::printf("picture_%s_cpu_ns_per_unit: %.2f\n", name, cost);
            std::printf("picture_%s_charge_vs_cost: %.2f\n", name, charged / cost);
        }
        if (std::getenv("BENCH_VERBOSE"))
            std::fprintf(stderr, "%s: %lld and %lld units\n", name, static_cast<long long>(small.units),
                         static_cast<long long>(large.units));
        const double most = std::max(small.ns_per_unit, large.ns_per_unit);
        if (most > worst) {
            worst = most;
            worstName = c.name;
        }
        std::fflush(stdout);
    }
    if (worstName.empty())
        return 0;
    std::printf("picture_worst_ns_per_unit: %.2f\n", worst);
    std::fprintf(stderr, "bench_pictures: the worst class is %s\n", worstName.c_str());
    std::printf("picture_pixels_per_step: %lld\n",
                static_cast<long long>(std::max(1.0, std::floor(stepNs / worst))));
    return 0;
}
