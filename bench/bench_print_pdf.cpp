// A grouped report printed to PDF by the print control, against the floor (a plain QPdfWriter
// loop drawing the same texts at the same places with drawText(QPointF)) and against a peer
// library (a Python program drawing them with ReportLab's canvas, print_pdf_reportlab.py).
//
// Every side draws the same pages: a page header with a caption, a page footer "第 X 页 共 Y
// 页", groups of 50 rows with a header (the group) and a footer (Count and Sum), three fields a
// row, one font. Each side runs in a child process of its own that loads the rows from one
// SQLite file (the engine through the data driver, the floor through QtSql, the peer through
// Python's sqlite3) and writes the PDF; the child reports its processor time and its peak
// resident memory (VmHWM). The engine and the floor run with the heap settings the program sets
// at its start (platform/HeapSettings.h), so their ratio compares drawing work alone. Each round
// runs the three sides back to back, each first in turn, all on one processor (bench/OneCore.h);
// the times are medians over the rounds, the ratios medians of each round's own ratio, so that a
// change of the machine's speed between samples moves no ratio. Before any figure is printed all
// PDFs are checked to hold the same pages with the same texts.
#include "bench/BenchCatalogue.h"
#include "bench/BenchTime.h"
#include "bench/OneCore.h"
#include "bench/ProcStatus.h"
#include "model/QVExchange.h"
#include "platform/Canvas.h"
#include "platform/ClassRegistry.h"
#include "platform/HeapSettings.h"
#include "platform/RowSource.h"
#include "print/QVPrintX.h"

#include <QApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using bench::Median;

constexpr int kPerGroup = 50;
constexpr int kSamples = 5;
// Millimetres: A4 with 15 mm above and below for the page header and footer.
constexpr int kPaperW = 210, kPaperH = 297, kMarginSide = 10, kMarginTopBottom = 15;
constexpr int kPageHeaderMM = 10, kPageFooterMM = 8, kGroupHeaderMM = 7, kRowMM = 5, kGroupFooterMM = 7;
constexpr int kControlMM = 4; // every text box: 4 mm high at the top of its band
const char* const kCaption = "销售明细表";
const char* const kPython = "/usr/bin/python3"; // Debian's, with python3-reportlab

std::string Num(long long v) {
    return std::to_string(v);
}

// A text box without frame, transparent, at the top of its band.
std::string Box(const char* cls, const std::string& name, int left, int width, const std::string& what) {
    const bool label = std::strcmp(cls, "TKTLabel") == 0;
    return std::string("<") + cls + "=<Name='" + name + "'/><Left='" + Num(left) + "'/><Top='0'/><Width='" +
           Num(width) + "'/><Height='" + Num(kControlMM) + "'/>" + (label ? "<Caption='" : "<Field='") +
           what + "'/><Transparent='true'/><FrameWidth='0'/>/>";
}

std::string BandText(const std::string& cls, const std::string& name, int height,
                     const std::string& controls) {
    return "<" + cls + "=<BandPropertys=<Name='" + name + "'/><Height='" + Num(height) +
           "'/>/><Controls=" + controls + "/>/>";
}

// The columns of each band, in millimetres from the left margin.
struct Column {
    int left, width;
};
constexpr Column kCaptionCol{0, 60}, kPageNoCol{70, 60}, kGroupCol{0, 40}, kNCol{0, 30}, kSCol{40, 60},
    kVCol{110, 30}, kCountCol{0, 30}, kSumCol{110, 30};

std::string ReportText() {
    auto t = [](int mm) { return Num(mm * 1000); };
    const std::string paper = "<PapeSize_cx='" + t(kPaperW) + "'/><PapeSize_cy='" + t(kPaperH) +
                              "'/><PapeGap_Left='" + t(kMarginSide) + "'/><PapeGap_Right='" + t(kMarginSide) +
                              "'/><PapeGap_Top='" + t(kMarginTopBottom) + "'/><PapeGap_Bottom='" +
                              t(kMarginTopBottom) + "'/>";
    const std::string pageHeader =
        BandText("TQVPageHeader", "PH", kPageHeaderMM,
                 Box("TKTLabel", "cap", kCaptionCol.left, kCaptionCol.width, kCaption));
    const std::string pageFooter = BandText("TQVPageFooter", "PF", kPageFooterMM,
                                            Box("TKTEdit", "pageno", kPageNoCol.left, kPageNoCol.width,
                                                "\"第 \" & Page & \" 页 共 \" & Pages & \" 页\""));
    const std::string detail = BandText("TQVDetail", "D", kRowMM,
                                        Box("TKTEdit", "n", kNCol.left, kNCol.width, "[n]") +
                                            Box("TKTEdit", "s", kSCol.left, kSCol.width, "[s]") +
                                            Box("TKTEdit", "v", kVCol.left, kVCol.width, "[v]"));
    const std::string group = "<TQVGroup=<Field='[grp]'/>" +
                              BandText("GroupHeader", "GH", kGroupHeaderMM,
                                       Box("TKTEdit", "g", kGroupCol.left, kGroupCol.width, "[grp]")) +
                              BandText("GroupFooter", "GF", kGroupFooterMM,
                                       Box("TKTEdit", "count", kCountCol.left, kCountCol.width, "Count()") +
                                           Box("TKTEdit", "sum", kSumCol.left, kSumCol.width, "Sum([v])")) +
                              "/>";
    return "<ReportProperty=<ObjectSource=<Name='rows'/><Type='1'/>/><PapeSet=" + paper +
           "/>/><ReportControl=" + pageHeader + pageFooter + detail + group + "/>";
}

struct Row {
    int grp;
    int n;
    std::string s;
    int v;
};

bool FillRows(QSqlDatabase& db, int rows) {
    QSqlQuery q(db);
    if (!q.exec("CREATE TABLE rows (grp INTEGER, n INTEGER, s VARCHAR(40), v INTEGER)"))
        return false;
    db.transaction();
    q.prepare("INSERT INTO rows VALUES (?, ?, ?, ?)");
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(i / kPerGroup);
        q.addBindValue(i);
        q.addBindValue(QString::fromStdString("商品第" + std::to_string(i) + "号"));
        q.addBindValue((i * 7919) % 1000);
        if (!bench::Exec(q))
            return false;
    }
    return db.commit();
}

bool MakeRows(const std::string& file, int rows) {
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make");
        db.setDatabaseName(QString::fromStdString(file));
        ok = db.open() && FillRows(db, rows);
        db.close();
    }
    QSqlDatabase::removeDatabase("make");
    return ok;
}

// Processor time of the process: the machines are shared, and wall time there measures the
// neighbours as much as the work.
double CpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double PeakMb() {
    return StatusKb("VmHWM:") / 1024.0;
}

// ---------------------------------------------------------------------------------------------
// The engine's child: the print control, rows through the driver.

struct Host : IQVPrintXEvents {
    QVGetRecordSetFunc getRecordSet = nullptr;
    void OnGetRecordSet(IPQVObject* object, IPQVRecordSet* rs) override {
        _QVObjectXch xch;
        object->GetType(xch.Type);
        object->GetName(xch.Name);
        if (RowSource* rows = getRecordSet(&xch))
            rs->FromADORecordSet(rows);
    }
};

int EngineChild(const std::string& pdf) {
    void* driver = dlopen(QV_DRIVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    Host host;
    host.getRecordSet = reinterpret_cast<QVGetRecordSetFunc>(dlsym(driver, "QVGetRecordSet_ADO"));
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    std::string error;
    Ref<IQVPrintX> control =
        Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>("QVPrint.QVPrintX", error));
    if (!control || !host.getRecordSet) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    control->Advise(&host);
    control->SetReportStruct(ReportText());
    const double t0 = CpuNow();
    const Status printed = control->QVPrintToFile(pdf);
    const double end = CpuNow();
    if (!printed.ok()) {
        std::fprintf(stderr, "%s\n", printed.message().c_str());
        return 1;
    }
    // The print alone against the floor; from the process's start against the peer, whose
    // interpreter starts in its time too.
    std::printf("%.4f %.1f %.4f\n", end - t0, PeakMb(), end);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The plain child: rows through QtSql, the same pages drawn with drawText(QPointF).

// The engine's text placement: left-aligned text two units inside its frameless box, the cell
// two units below the box's top, the baseline at the cell's ascent.
struct PlainPage {
    QPainter* p;
    int ascent;
    void Text(int leftMM, int topUnits, const Column& col, const std::string& text) const {
        p->drawText(QPointF((leftMM + col.left) * 4 + 2, topUnits + 2 + ascent),
                    QString::fromStdString(text));
    }
};

int PlainChild(const std::string& db, const std::string& pdf) {
    const double t0 = CpuNow();
    std::vector<Row> rows;
    {
        QSqlDatabase sql = QSqlDatabase::addDatabase("QSQLITE", "plain");
        sql.setDatabaseName(QString::fromStdString(db));
        if (!sql.open())
            return 1;
        QSqlQuery q(sql);
        q.setForwardOnly(true);
        if (!q.exec("SELECT grp, n, s, v FROM rows"))
            return 1;
        while (q.next())
            rows.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString().toStdString(),
                            q.value(3).toInt()});
    }
    QSqlDatabase::removeDatabase("plain");

    // Band instances in order, each placed as the engine places a band of controls at its top:
    // whole where it fits, else its controls on this page when they fit above the page's end
    // and the rest of the band on the next, else whole on the next.
    enum Kind : uint8_t { kGroupHeader, kDetail, kGroupFooter };
    struct Placed {
        Kind kind;
        int page, top; // top in units from the sheet's top
        size_t row;    // the row (detail, group header) or the group's last row (footer)
    };
    const int top = kMarginTopBottom * 4, bottom = (kPaperH - kMarginTopBottom) * 4;
    std::vector<Placed> placed;
    placed.reserve(rows.size() * 11 / 10 + 8);
    int page = 0, cur = top;
    auto place = [&](Kind kind, int heightMM, size_t row) {
        const int h = heightMM * 4, control = kControlMM * 4;
        const int remaining = bottom - cur;
        if (h <= remaining) {
            placed.push_back({kind, page, cur, row});
            cur += h;
        } else if (control <= remaining) {
            placed.push_back({kind, page, cur, row});
            ++page;
            cur = top + (h - remaining);
        } else {
            ++page;
            placed.push_back({kind, page, top, row});
            cur = top + h;
        }
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || rows[i].grp != rows[i - 1].grp)
            place(kGroupHeader, kGroupHeaderMM, i);
        place(kDetail, kRowMM, i);
        if (i + 1 == rows.size() || rows[i + 1].grp != rows[i].grp)
            place(kGroupFooter, kGroupFooterMM, i);
    }
    const int pages = page + 1;

    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setPageSize(QPageSize(QSizeF(kPaperW, kPaperH), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(1200);
    QPainter p(&writer);
    p.scale(writer.resolution() / 25.4 / 4.0, writer.resolution() / 25.4 / 4.0); // quarter millimetres
    const FontSpec font;
    p.setFont(MakeQFont(font));
    p.setPen(MakeQColor(font.Color));
    const PlainPage out{&p, MeasureFont(font).Ascent};
    auto margins = [&](int number) {
        out.Text(kMarginSide, top - kPageHeaderMM * 4, kCaptionCol, kCaption);
        out.Text(kMarginSide, bottom, kPageNoCol,
                 "第 " + std::to_string(number) + " 页 共 " + std::to_string(pages) + " 页");
    };
    margins(1);
    int shown = 0;
    size_t groupFirst = 0;
    for (const Placed& b : placed) {
        while (shown < b.page) {
            writer.newPage();
            margins(++shown + 1);
        }
        const Row& r = rows[b.row];
        switch (b.kind) {
        case kGroupHeader:
            groupFirst = b.row;
            out.Text(kMarginSide, b.top, kGroupCol, std::to_string(r.grp));
            break;
        case kDetail:
            out.Text(kMarginSide, b.top, kNCol, std::to_string(r.n));
            out.Text(kMarginSide, b.top, kSCol, r.s);
            out.Text(kMarginSide, b.top, kVCol, std::to_string(r.v));
            break;
        case kGroupFooter: {
            long long sum = 0;
            for (size_t i = groupFirst; i <= b.row; ++i)
                sum += rows[i].v;
            out.Text(kMarginSide, b.top, kCountCol, std::to_string(b.row - groupFirst + 1));
            out.Text(kMarginSide, b.top, kSumCol, std::to_string(sum));
            break;
        }
        }
    }
    while (shown + 1 < pages) {
        writer.newPage();
        margins(++shown + 1);
    }
    p.end();
    const double end = CpuNow();
    std::printf("%.4f %.1f %.4f\n", end - t0, PeakMb(), end);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The parent: samples, the check, the figures.

std::string Capture(const std::vector<std::string>& args, bool& ok) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFd[2];
    ok = false;
    if (pipe(pipeFd) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFd[1]);
    std::string out;
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipeFd[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    close(pipeFd[0]);
    int status = 0;
    ok = rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

struct Sample {
    double seconds = 0, peakMb = 0;
    double fromStart = 0; // processor seconds from the start of the child process
};

bool ReadSample(const char* side, const std::string& out, bool ok, Sample& s) {
    if (!ok || std::sscanf(out.c_str(), "%lf %lf %lf", &s.seconds, &s.peakMb, &s.fromStart) != 3) {
        std::fprintf(stderr, "the %s side failed: %s\n", side, out.c_str());
        return false;
    }
    return true;
}

bool RunChild(const std::string& self, const char* side, const std::string& db, const std::string& pdf,
              Sample& s) {
    bool ok = false;
    const std::string out = Capture({self, side, db, pdf}, ok);
    return ReadSample(side, out, ok, s);
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The layout the peer draws, as JSON: the same figures the engine's report text and the floor
// are made from, and the font's file, size and ascent as the engine measures them.
std::string PeerLayout() {
    const FontSpec font;
    bool ok = false;
    const std::string where =
        Capture({"fc-match", "-f", "%{file}\n%{index}", ResolveFontFamily(font.Name)}, ok);
    const size_t cut = where.find('\n');
    if (!ok || cut == std::string::npos)
        return {};
    const auto field = [](const char* key, const std::string& value) {
        return JsonText(key) + ":" + value + ",";
    };
    const auto column = [&](const char* key, const Column& c) { return field(key, Num(c.left)); };
    std::string json = "{";
    json += field("paperW", Num(kPaperW)) + field("paperH", Num(kPaperH)) +
            field("marginSide", Num(kMarginSide)) + field("marginTopBottom", Num(kMarginTopBottom)) +
            field("pageHeaderMM", Num(kPageHeaderMM)) + field("pageFooterMM", Num(kPageFooterMM)) +
            field("groupHeaderMM", Num(kGroupHeaderMM)) + field("rowMM", Num(kRowMM)) +
            field("groupFooterMM", Num(kGroupFooterMM)) + field("controlMM", Num(kControlMM)) +
            field("caption", JsonText(kCaption)) + field("fontFile", JsonText(where.substr(0, cut))) +
            field("fontIndex", where.substr(cut + 1)) + field("fontUnits", Num(MakeQFont(font).pixelSize())) +
            field("ascent", Num(MeasureFont(font).Ascent));
    json += JsonText("columns") + ":{" + column("caption", kCaptionCol) + column("pageNo", kPageNoCol) +
            column("group", kGroupCol) + column("n", kNCol) + column("s", kSCol) + column("v", kVCol) +
            column("count", kCountCol) + column("sum", kSumCol);
    json.back() = '}';
    return json + "}";
}

bool RunPeer(const std::string& layout, const std::string& db, const std::string& pdf, Sample& s) {
    bool ok = false;
    const std::string out = Capture({kPython, QV_REPORTLAB_SCRIPT, db, pdf, layout}, ok);
    return ReadSample("reportlab", out, ok, s);
}

// The texts of each page, as words in order of their place on the page (pdftotext's reading
// order differs between two writers of the same page, so the words are sorted).
std::vector<std::vector<std::string>> PageWords(const std::string& pdf) {
    bool ok = false;
    const std::string text = Capture({"pdftotext", "-enc", "UTF-8", pdf, "-"}, ok);
    std::vector<std::vector<std::string>> pages;
    if (!ok)
        return pages;
    for (const QString& page : QString::fromStdString(text).split('\f')) {
        std::vector<std::string> words;
        for (const QString& w : page.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
            words.push_back(w.toStdString());
        std::sort(words.begin(), words.end());
        pages.push_back(std::move(words));
    }
    while (!pages.empty() && pages.back().empty())
        pages.pop_back();
    return pages;
}

bool SamePages(const std::string& engine, const std::string& other, const char* otherName) {
    const auto a = PageWords(engine), b = PageWords(other);
    if (a.empty() || a.size() != b.size()) {
        std::fprintf(stderr, "FAIL: the engine made %zu pages, the %s %zu\n", a.size(), otherName, b.size());
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            std::string ea, pb;
            for (const auto& w : a[i])
                ea += w + " ";
            for (const auto& w : b[i])
                pb += w + " ";
            std::fprintf(stderr, "FAIL: page %zu differs\nengine: %s\n%s: %s\n", i + 1, ea.c_str(), otherName,
                         pb.c_str());
            return false;
        }
    return true;
}

// The engine's time and peak memory at a large row count (none for a count of 0).
int BigFigures(const std::string& self, int bigRows) {
    if (bigRows <= 0)
        return 0;
    QTemporaryDir bigDir;
    const std::string bigDb = bench::UseScratchSettings(bigDir);
    if (!MakeRows(bigDb, bigRows)) {
        std::fprintf(stderr, "cannot make the rows\n");
        return 1;
    }
    Sample big;
    if (!RunChild(self, "engine", bigDb, bigDir.filePath("engine.pdf").toStdString(), big))
        return 1;
    std::printf("report_pdf_1m_seconds: %.3f\n", big.seconds);
    std::printf("report_pdf_1m_peak_mb: %.1f\n", big.peakMb);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool engineChild = argc == 4 && std::strcmp(argv[1], "engine") == 0;
    const bool plainChild = argc == 4 && std::strcmp(argv[1], "plain") == 0;
    // As the program does at its start, on both sides (the peer keeps its interpreter's own).
    if ((engineChild || plainChild) && !QVHeapSettings::Apply()) {
        std::fprintf(stderr, "the heap settings were refused\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (engineChild)
        return EngineChild(argv[3]);
    if (plainChild)
        return PlainChild(argv[2], argv[3]);

    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int bigRows = argc > 2 ? std::atoi(argv[2]) : 1000000;
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string layout = PeerLayout();
    if (layout.empty()) {
        std::fprintf(stderr, "fc-match does not find the report's font\n");
        return 1;
    }
    bench::PinToOneCore(); // every side, and the children that check the PDFs
    QTemporaryDir dir;
    // No small rows: the figure at the large count alone.
    if (rows <= 0)
        return BigFigures(self, bigRows);
    const std::string catalogue = bench::UseScratchSettings(dir); // the driver's connection
    const std::string db = catalogue; // the rows live in the driver's own database
    if (!MakeRows(db, rows)) {
        std::fprintf(stderr, "cannot make the rows\n");
        return 1;
    }
    const std::string enginePdf = dir.filePath("engine.pdf").toStdString();
    const std::string plainPdf = dir.filePath("plain.pdf").toStdString();
    const std::string peerPdf = dir.filePath("reportlab.pdf").toStdString();
    std::vector<double> engineSeconds, plainSeconds, enginePeak, engineFromStart, peerFromStart, peerPeak;
    std::vector<double> plainRatios, peerRatios; // of each round
    for (int i = 0; i < kSamples; ++i) {
        Sample e, p, r;
        // Interleaved, each side first in turn.
        for (int k = 0; k < 3; ++k) {
            const int side = (i + k) % 3;
            const bool ran = side == 0   ? RunChild(self, "engine", db, enginePdf, e)
                             : side == 1 ? RunChild(self, "plain", db, plainPdf, p)
                                         : RunPeer(layout, db, peerPdf, r);
            if (!ran)
                return 1;
        }
        if (i == 0 &&
            (!SamePages(enginePdf, plainPdf, "plain loop") || !SamePages(enginePdf, peerPdf, "reportlab")))
            return 1;
        engineSeconds.push_back(e.seconds);
        plainSeconds.push_back(p.seconds);
        enginePeak.push_back(e.peakMb);
        engineFromStart.push_back(e.fromStart);
        peerFromStart.push_back(r.fromStart);
        peerPeak.push_back(r.peakMb);
        plainRatios.push_back(e.seconds / p.seconds);
        peerRatios.push_back(e.fromStart / r.fromStart);
    }
    std::printf("report_pdf_seconds: %.3f\n", Median(engineSeconds));
    std::printf("plain_pdf_seconds: %.3f\n", Median(plainSeconds));
    std::printf("report_pdf_ratio_vs_plain: %.2f\n", Median(plainRatios));
    std::printf("report_pdf_peak_mb: %.1f\n", Median(enginePeak));
    std::printf("report_pdf_process_seconds: %.3f\n", Median(engineFromStart));
    std::printf("reportlab_pdf_process_seconds: %.3f\n", Median(peerFromStart));
    std::printf("reportlab_pdf_peak_mb: %.1f\n", Median(peerPeak));
    std::printf("report_pdf_seconds_ratio_vs_reportlab: %.2f\n", Median(peerRatios));
    std::fflush(stdout);

    return BigFigures(self, bigRows);
}
