// What the program holds for one large report, on every path a report text takes: a report at the
// report size limit (two pictures of about 33 MB, its text about 128 MB of hex) imported from its exchange
// file, saved to an SQLite catalogue, listed at the program's start, its text read from the catalogue
// ("read"), saved again over the stored one ("update": compared with the stored text, then replaced),
// exported to an exchange file, previewed, printed to a PDF file through the print dialog, and in
// a design window opened ("open": read, then loaded), saved, exported and imported into. The
// catalogue's steps (save, read, update) run on a PostgreSQL catalogue too, natively and through
// its ODBC driver, on a server of the benchmark's own, and on each catalogue at a quarter of the
// size, whose growth against the full size's shows each step linear in the text (about 4). Each step
// runs in a process of its own (this program again, so that no step inherits another's pages);
// the step prints its peak resident size above what the program held before it (its window and
// the driver loaded), and that growth against the report's text is the ratio: the report size
// limit (QVLimits::MaxReportTextBytes) times the largest ratio is what the program may grow to.
//
// A photo catalogue beside it ("photos"): products with a photo of 0.9 to 3.7 MB a row, at n and 4n
// rows, previewed and printed to a PDF file in the host and closed, four times in one process: the
// peak above what the program held before the first run, and what it still holds after the first
// and the fourth close. And the design window ("design_close"): the large report opened, exported and
// closed four times, what it holds at its peak and after the first and the fourth close. With
// --closed, only these.
#include "bench/BenchCatalogue.h"
#include "bench/ProcStatus.h"
#include "designer/control/QVDesignX.h"
#include "host/FrmDesignReport.h"
#include "host/FrmMain.h"
#include "host/FrmPrintReport.h"
#include "platform/ClassRegistry.h"
#include "platform/ErrorChannel.h"
#include "platform/HeapSettings.h"
#include "platform/Limits.h"
#include "platform/UiService.h"
#include "platform/tests/PgServerProcess.h"

#include <QApplication>
#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <libpq-fe.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two pictures of 24 bits, their hex text about `textBytes` (at most the report size limit).
constexpr int kPictures = 2;
constexpr int kWidth = 5000;
int PictureHeight(long long textBytes) {
    return int((textBytes / kPictures / 2 - 4096) / (3 * kWidth));
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[(unsigned char)bytes[i] >> 4];
        out[2 * i + 1] = digits[(unsigned char)bytes[i] & 15];
    }
    return out;
}

// The 54-byte header of a bottom-up 24-bit BMP of width x height pixels (lines of 3 * width bytes).
std::string BmpHeader(int width, int height) {
    std::string b(54, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    const uint32_t data = uint32_t(width) * 3 * uint32_t(height);
    b[0] = 'B', b[1] = 'M';
    put(2, 54 + data), put(10, 54), put(14, 40), put(18, uint32_t(width)), put(22, uint32_t(height));
    b[26] = 1, b[28] = 24;
    put(34, data);
    return b;
}

std::string Bmp(int n, int height) {
    std::string b = BmpHeader(kWidth, height);
    b.resize(54 + size_t(kWidth) * 3 * size_t(height), char(40 * n + 20));
    return b;
}

// The exchange file: the picture controls on the report header.
void WriteReport(const std::string& file, long long textBytes) {
    std::ofstream out(file, std::ios::binary);
    out << "<Name='Big'/><Caption='三张大图'/><Description=''/><ReportStruct=<ReportControl=<TQVReportHeader="
           "<BandPropertys=<Height='200'/>/><Controls=";
    for (int i = 0; i < kPictures; ++i)
        out << "<TKTImage=<Name='P" << i << "'/><Left='" << 60 * i
            << "'/><Top='0'/><Width='50'/><Height='40'/><Stretch='true'/><PictureType='1'/><ImageDetail='"
            << Hex(Bmp(i, PictureHeight(textBytes))) << "'/>/>";
    out << "/>/>/>/>\r\n";
}

// The photo catalogue: 4n products, each with a photo of 24 bits 800 pixels wide and 0.9 to 3.7 MB,
// a shade of its own; a report of the first `rows` of them, its name and its photo on each row.
constexpr int kPhotoRows = 50;
constexpr int kPhotoWidth = 800;

std::string Photo(int i) {
    const double mb = 0.9 + 2.8 * ((i * 7) % 29) / 28.0;
    const int lines = int(mb * (1 << 20) / (3 * kPhotoWidth));
    std::string b = BmpHeader(kPhotoWidth, lines);
    b.reserve(54 + size_t(kPhotoWidth) * 3 * size_t(lines));
    for (int y = 0; y < lines; ++y)
        b.append(size_t(3 * kPhotoWidth), char((i * 37 + y / 16) & 0xFF));
    return b;
}

// The photos table in the catalogue's database (report SQL reads it there); the photos' megabytes.
double MakePhotos(const std::string& database) {
    double bytes = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "photos");
        db.setDatabaseName(QString::fromStdString(database));
        if (!db.open())
            return -1;
        QSqlQuery q(db);
        if (!q.exec("CREATE TABLE photos (id int PRIMARY KEY, name text, photo blob)"))
            return -1;
        db.transaction();
        q.prepare("INSERT INTO photos (id, name, photo) VALUES (?, ?, ?)");
        for (int i = 1; i <= 4 * kPhotoRows; ++i) {
            const std::string photo = Photo(i);
            bytes += double(photo.size());
            q.addBindValue(i);
            q.addBindValue(QString("产品%1").arg(i));
            q.addBindValue(QByteArray(photo.data(), qsizetype(photo.size())));
            if (!bench::Exec(q))
                return -1;
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase("photos");
    return bytes / (1 << 20);
}

void WritePhotoReport(const std::string& file, int rows) {
    std::ofstream(file, std::ios::binary)
        << "<Name='photos'/><Caption='产品相册'/><Description=''/"
           "><ReportStruct=<ReportProperty=<ObjectSource="
           "<Name='SELECT name, photo FROM photos WHERE id BETWEEN 1 AND "
        << rows
        << " ORDER BY id'/><Type='3'/>/>/><ReportControl=<TQVDetail=<BandPropertys=<Name='Detail1'/>"
           "<Height='45'/>/><Controls=<TKTEdit=<Name='Product'/><Width='60'/><Height='6'/><Field='[name]'/>/>"
           "<TKTDBImage=<Name='Photo'/><Left='70'/><Width='50'/><Height='40'/><Stretch='true'/>"
           "<Field='[photo]'/>/>/>/>/>/>\r\n";
}

// Lets every window closed so far go.
void LetClosedWindowsGo() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

long NowKb() {
    return StatusKb("VmRSS:");
}

// Resets the peak to the present size, where the system allows it.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Answers the print dialog with a PDF file, and every question with OK.
class PdfUi : public UiService {
public:
    explicit PdfUi(std::string pdf) : pdf_(std::move(pdf)) { previous_ = setUiService(this); }
    ~PdfUi() override { setUiService(previous_); }
    int MessageBox(const std::string& text, const std::string&, int, int) override {
        std::fprintf(stderr, "message: %.300s\n", text.c_str());
        return idOK;
    }
    bool PrintDialog(QPrinter* printer, int, int, int& kind, int&, int&) override {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(pdf_));
        kind = 0;
        return true;
    }

private:
    std::string pdf_;
    UiService* previous_;
};

// What a step prints as a figure of its own ("figure: name: value").
constexpr const char* kFigure = "figure: ";

// Runs one step in a fresh process: this program with the step's name (and "make" with the text's
// size); the figures it printed are printed here.
long RunStep(const char* self, const char* step, const std::string& dir, const std::string& size = "") {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        execl(self, self, step, dir.c_str(), size.empty() ? nullptr : size.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    for (size_t from = out.find(kFigure); from != std::string::npos; from = out.find(kFigure, from)) {
        from += std::strlen(kFigure);
        const size_t end = out.find('\n', from);
        std::printf("%s\n", out.substr(from, end - from).c_str());
    }
    const size_t at = out.find(childpeak::kPrefix);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
        std::fprintf(stderr, "step %s failed: %s\n", step, out.c_str());
        return -1;
    }
    return std::stol(out.substr(at + std::strlen(childpeak::kPrefix)));
}

// One step in this process: prepared, its peak reset, run, and the growth printed as a peak.
int Step(int argc, char** argv, const std::string& step, const std::string& dir) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QUILVANE_CONFIG", (dir + "/Option.ini").c_str(), 1);
    QApplication app(argc, argv);
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    const std::string file = dir + "/big.qvx";
    std::unique_ptr<TFrmMain> main;
    bool ok = false;
    long before = 0;
    if (step == "make") {
        WriteReport(file, argc > 3 ? std::stoll(argv[3]) : QVLimits::MaxReportTextBytes);
        ok = true;
    } else if (step == "import" || step == "save") {
        main = std::make_unique<TFrmMain>(QV_DRIVER_LIBRARY);
        if (step == "save" && !main->Manager().ImportReportFile(file))
            return 1;
        ResetPeak();
        before = NowKb();
        ok = step == "import" ? main->Manager().ImportReportFile(file)
                              : main->Manager().SaveReport(main->Manager().Last());
    } else if (step == "photos_make") {
        const double mb = MakePhotos(dir + "/reports.db");
        std::printf("%sphotos_%d_rows_mb: %.1f\n", kFigure, 4 * kPhotoRows, mb);
        ok = mb > 0;
    } else if (step.rfind("photos_", 0) == 0 || step == "design_close") {
        // Four rounds: run (or open) and close; what is held after the first close and after the
        // fourth, above what the program held before the first; the heap set as the program sets it.
        QVHeapSettings::Apply();
        PdfUi ui(dir + "/photos.pdf");
        main = std::make_unique<TFrmMain>(QV_DRIVER_LIBRARY);
        TQVReportManager& m = main->Manager();
        const bool design = step == "design_close";
        const int rows = design ? 0 : std::stoi(step.substr(7));
        if (!design) {
            WritePhotoReport(dir + "/photos.qvx", rows);
            if (!m.ImportReportFile(dir + "/photos.qvx"))
                return 1;
        }
        _QVReportItem* item = design ? (m.Count() == 1 ? m.First() : nullptr) : m.Last();
        LetClosedWindowsGo();
        ResetPeak();
        before = NowKb();
        long closed[2] = {0, 0};
        double closeSeconds = 0; // the longest close: the report freed and the heap trimmed
        ok = item != nullptr;
        for (int round = 0; round < 4 && ok; ++round) {
            QWidget* window = nullptr;
            if (design) {
                auto* frame =
                    m.OpenDesigner(item) ? dynamic_cast<TFrmDesignReport*>(item->Designer) : nullptr;
                ok = frame && frame->Control()->QVExportToFile(dir + "/designed.qvx").ok();
                window = frame;
            } else {
                ok = m.PreviewReport(item) && item->Printer && m.PrintReport(item) &&
                     std::filesystem::file_size(dir + "/photos.pdf") > 0;
                window = dynamic_cast<QWidget*>(item->Printer);
            }
            const auto closing = std::chrono::steady_clock::now();
            if (window)
                window->close();
            LetClosedWindowsGo();
            closeSeconds =
                std::max(closeSeconds,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count());
            ok = ok && !item->Designer && !item->Printer;
            closed[round == 0 ? 0 : 1] = NowKb() - before;
        }
        const std::string name = design ? "design" : "photos_" + std::to_string(rows) + "_rows";
        std::printf("%s%s_closed_1_mb: %.1f\n", kFigure, name.c_str(), closed[0] / 1024.0);
        std::printf("%s%s_closed_4_mb: %.1f\n", kFigure, name.c_str(), closed[1] / 1024.0);
        std::printf("%s%s_close_ms: %.1f\n", kFigure, name.c_str(), closeSeconds * 1000);
        NVManageError(step.c_str());
    } else if (step == "list") {
        ResetPeak();
        before = NowKb();
        main = std::make_unique<TFrmMain>(QV_DRIVER_LIBRARY);
        ok = main->ReportList()->topLevelItemCount() == 1;
    } else {
        // "read" is the part of the open that reads the text from the catalogue.
        PdfUi ui(dir + "/printed.pdf");
        main = std::make_unique<TFrmMain>(QV_DRIVER_LIBRARY);
        ResetPeak();
        before = NowKb();
        TQVReportManager& m = main->Manager();
        _QVReportItem* item = m.Count() == 1 ? m.First() : nullptr;
        auto designer = [&]() -> IQVDesignX* {
            auto* window =
                item && m.OpenDesigner(item) ? dynamic_cast<TFrmDesignReport*>(item->Designer) : nullptr;
            return window ? window->Control() : nullptr;
        };
        if (!item) {
        } else if (step == "read") {
            ok = m.ReadText(item);
        } else if (step == "update") {
            // The text is read before the peak is taken: the save alone is measured.
            if (!m.ReadText(item))
                return 1;
            ResetPeak();
            before = NowKb();
            ok = m.SaveReport(item);
        } else if (step == "open") {
            ok = designer() != nullptr;
        } else if (step == "export") {
            ok = m.ExportReportFile(item, dir + "/exported.qvx");
        } else if (step == "preview") {
            ok = m.PreviewReport(item) && item->Printer;
        } else if (step == "print") {
            ok = m.PrintReport(item) && std::filesystem::file_size(dir + "/printed.pdf") > 0;
        } else if (IQVDesignX* control = designer()) {
            if (step == "design_save")
                ok = control->QVSave().ok();
            else if (step == "design_export")
                ok = control->QVExportToFile(dir + "/designed.qvx").ok();
            else if (step == "design_import")
                ok = control->QVImportFromFile(file).ok();
        }
        NVManageError(step.c_str());
    }
    const long peak = StatusKb("VmHWM:");
    std::printf("%s%ld\n", childpeak::kPrefix, peak - before);
    return ok ? 0 : 1;
}

// Writes Option.ini in `dir`, naming the catalogue `connection`.
void WriteSettings(const std::string& dir, const std::string& connection) {
    IniFile(dir + "/Option.ini").WriteString(kIniSettingSection, kIniConnectionStringKey, connection);
}

std::string SqliteConnection(const std::string& file) {
    ConnectionString cs;
    cs.Set("Driver", "QSQLITE");
    cs.Set("Database", file);
    return cs.ToString();
}

// A fresh database on the benchmark's server for one catalogue: its connection string, or empty.
std::string PgDatabase(const PgServer& server, const std::string& name) {
    const std::string info = "host=" + server.SocketDir() + " port=" + std::to_string(server.Port()) +
                             " dbname=postgres user=" + PgServer::kUser;
    PGconn* conn = PQconnectdb(info.c_str());
    PGresult* r = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    const bool made = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!made)
        std::fprintf(stderr, "cannot create the database: %s\n", PQerrorMessage(conn));
    PQclear(r);
    PQfinish(conn);
    if (!made)
        return {};
    ConnectionString cs;
    cs.Set("Driver", "QPSQL");
    cs.Set("Host", server.SocketDir());
    cs.Set("Port", std::to_string(server.Port()));
    cs.Set("Database", name);
    cs.Set("User ID", PgServer::kUser);
    return cs.ToString();
}

// The same database reached through the PostgreSQL ODBC driver: its connection string, or empty.
std::string OdbcDatabase(const PgServer& server, const std::string& name) {
    if (PgDatabase(server, name).empty())
        return {};
    ConnectionString cs;
    cs.Set("Driver", "QODBC");
    cs.Set("Database", "DRIVER={PostgreSQL Unicode};Servername=" + server.SocketDir() +
                           ";Port=" + std::to_string(server.Port()) + ";Database=" + name +
                           ";UID=" + PgServer::kUser + ";");
    return cs.ToString();
}

// The catalogue's steps on one catalogue with a report of `textBytes`, in a folder of its own: the
// growth of each in kB, or empty when a step failed.
std::vector<long> CatalogueSteps(const char* self, const std::string& dir, const std::string& connection,
                                 long long textBytes) {
    std::filesystem::create_directories(dir);
    WriteSettings(dir, connection);
    if (RunStep(self, "make", dir, std::to_string(textBytes)) < 0)
        return {};
    std::vector<long> growth;
    for (const char* step : {"save", "read", "update"}) {
        const long kb = RunStep(self, step, dir);
        if (kb < 0)
            return {};
        growth.push_back(kb);
    }
    return growth;
}

// The catalogue's steps on SQLite and PostgreSQL at the full size and a quarter of it: the full
// size's ratios (SQLite's are printed with the other paths), and each growth at 4n over n.
bool MeasureCatalogues(const char* self, const std::string& folder, bool sqliteFull) {
    PgServer server;
    std::string error;
    bool notInstalled = false;
    const bool pg = server.Start(error, &notInstalled);
    if (!pg)
        std::fprintf(stderr, "bench_report_memory: PostgreSQL: %s%s\n", notInstalled ? "skipped: " : "",
                     error.c_str());
    const char* const steps[] = {"save", "read", "update"};
    const long long full = QVLimits::MaxReportTextBytes;
    for (const char* kind : {"sqlite", "pg", "odbc"}) {
        if (std::string(kind) != "sqlite" && !pg)
            return notInstalled;
        if (std::string(kind) == "odbc" && !PgOdbcDriverInstalled()) {
            std::fprintf(stderr,
                         "bench_report_memory: ODBC skipped: the PostgreSQL ODBC driver is not installed\n");
            continue;
        }
        std::vector<long> sizes[2];
        double text[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const std::string dir = folder + "/" + kind + (i == 0 ? "_quarter" : "_full");
            const std::string database = std::string("report_memory_") + kind + char('a' + i);
            const std::string connection = std::string(kind) == "pg" ? PgDatabase(server, database)
                                           : std::string(kind) == "odbc"
                                               ? OdbcDatabase(server, database)
                                               : SqliteConnection(dir + "/reports.db");
            if (connection.empty())
                return false;
            sizes[i] = CatalogueSteps(self, dir, connection, i == 0 ? full / 4 : full);
            if (sizes[i].empty())
                return false;
            text[i] = double(std::filesystem::file_size(dir + "/big.qvx"));
        }
        for (size_t s = 0; s < 3; ++s) {
            const std::string name = std::string(kind) + "_" + steps[s];
            std::printf("%s_quarter_growth_mb: %.1f\n", name.c_str(), sizes[0][s] / 1024.0);
            if (std::string(kind) != "sqlite" || !sqliteFull) {
                std::printf("%s_growth_mb: %.1f\n", name.c_str(), sizes[1][s] / 1024.0);
                std::printf("%s_ratio: %.2f\n", name.c_str(), sizes[1][s] * 1024.0 / text[1]);
            }
            std::printf("%s_growth_4n_over_n: %.2f\n", name.c_str(),
                        double(sizes[1][s]) / double(std::max(sizes[0][s], 1L)) * (text[0] * 4 / text[1]));
        }
    }
    return true;
}

} // namespace

// With "catalogue", only the catalogue's steps.
int main(int argc, char** argv) {
    if (argc >= 3)
        return Step(argc, argv, argv[1], argv[2]);
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    if (argc == 2 && std::string(argv[1]) == "catalogue")
        return MeasureCatalogues(argv[0], folder, false) ? 0 : 1;
    bench::UseScratchSettings(dir);
    if (RunStep(argv[0], "make", folder) < 0)
        return 1;
    const double text = double(std::filesystem::file_size(folder + "/big.qvx"));
    std::printf("report_text_mb: %.1f\n", text / (1 << 20));
    std::printf("report_text_limit_mb: %.1f\n", double(QVLimits::MaxReportTextBytes) / (1 << 20));
    // With --closed: only what the design window and the photo catalogue hold after a close.
    const bool closedOnly = argc == 2 && std::strcmp(argv[1], "--closed") == 0;
    for (const char* step : {"import", "save", "list", "read", "update", "export", "preview", "print", "open",
                             "design_save", "design_export", "design_import"}) {
        if (closedOnly && std::strcmp(step, "save") != 0)
            continue;
        const long kb = RunStep(argv[0], step, folder);
        if (kb < 0)
            return 1;
        std::printf("%s_growth_mb: %.1f\n", step, kb / 1024.0);
        std::printf("%s_ratio: %.2f\n", step, kb * 1024.0 / text);
    }
    // The photo catalogue at n and 4n rows, and the design window closed.
    for (const std::string& step :
         {std::string("photos_make"), "photos_" + std::to_string(kPhotoRows),
          "photos_" + std::to_string(4 * kPhotoRows), std::string("design_close")}) {
        const long kb = RunStep(argv[0], step.c_str(), folder);
        if (kb < 0)
            return 1;
        if (step != "photos_make")
            std::printf("%s_peak_mb: %.1f\n", step.c_str(), kb / 1024.0);
    }
    if (closedOnly)
        return 0;
    return MeasureCatalogues(argv[0], folder + "/catalogues", true) ? 0 : 1;
}
