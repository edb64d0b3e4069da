// One real print to a CUPS queue backed by the virtual PDF printer, on a private CUPS server
// that the test starts in a folder of its own (the machine's own service is not touched). It
// runs as its own program because the CUPS client library keeps the first server it talks to.
#include "print/tests/control/ControlTestSupport.h"

#include "print/FramPrint.h"
#include "print/QVReportPrinter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace qvtest {
namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kBackend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* kPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

class PrivateCups {
public:
    ~PrivateCups() {
        if (cupsd_.state() != QProcess::NotRunning) {
            cupsd_.terminate();
            if (!cupsd_.waitForFinished(5000))
                cupsd_.kill();
            cupsd_.waitForFinished(2000);
        }
    }

    // Empty when the server runs with a default queue "QVPDF", else why not.
    std::string Start() {
        if (geteuid() != 0)
            return "a private CUPS server needs root";
        for (const char* f : {kCupsd, kBackend, kPpd, "/usr/sbin/lpadmin"})
            if (!QFileInfo::exists(f))
                return std::string(f) + " is not installed";
        if (!dir_.isValid())
            return "no temporary folder";
        const QString d = dir_.path();
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
        for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "state", "log"})
            QDir(d).mkpath(sub);
        ::chmod((d + "/spool/tmp").toLocal8Bit().constData(), 01777);
        socket_ = (d + "/cups.sock").toStdString();
        std::ofstream(d.toStdString() + "/etc/cupsd.conf")
            << "Listen " << socket_ << "\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
            << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            << "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  "
               "</Limit>\n</Policy>\n";
        const std::string root = d.toStdString();
        std::ofstream(root + "/etc/cups-files.conf")
            << "ServerRoot " << root << "/etc\nRequestRoot " << root << "/spool\nTempDir " << root
            << "/spool/tmp\nCacheDir " << root << "/cache\nStateDir " << root << "/state\nErrorLog " << root
            << "/log/error_log\nAccessLog " << root << "/log/access_log\nPageLog " << root
            << "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nSandboxing Relaxed\n";
        cupsd_.start(kCupsd, {"-f", "-c", d + "/etc/cupsd.conf", "-s", d + "/etc/cups-files.conf"});
        if (!cupsd_.waitForStarted(60000))
            return "cupsd does not start";
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(QString::fromStdString(socket_)) && t.elapsed() < 60000)
            QThread::msleep(50);
        if (!QFileInfo::exists(QString::fromStdString(socket_)))
            return "cupsd does not listen";
        qputenv("CUPS_SERVER", QByteArray::fromStdString(socket_));
        if (QProcess::execute("/usr/sbin/lpadmin", {"-p", "QVPDF", "-E", "-v", "cups-pdf:/", "-P", kPpd}) !=
                0 ||
            QProcess::execute("/usr/sbin/lpadmin", {"-d", "QVPDF"}) != 0)
            return "lpadmin cannot add the queue";
        return {};
    }

private:
    QTemporaryDir dir_;
    QProcess cupsd_;
    std::string socket_;
};

// Where the virtual printer writes the jobs of this user: its "Out" setting, ${HOME} being the
// user's home folder (as the backend sees it, not $HOME).
QString OutputFolder() {
    const passwd* pw = getpwuid(geteuid());
    const QString home = pw ? QString::fromLocal8Bit(pw->pw_dir) : QDir::homePath();
    QString out = "${HOME}/PDF";
    QFile conf("/etc/cups/cups-pdf.conf");
    if (conf.open(QIODevice::ReadOnly))
        for (const QByteArray& line : conf.readAll().split('\n'))
            if (line.startsWith("Out "))
                out = QString::fromLocal8Bit(line.mid(4).trimmed());
    return out.replace("${HOME}", home).replace("${USER}", pw ? QString::fromLocal8Bit(pw->pw_name) : "");
}

// Whether a PDF file is written to its end: its last kilobyte holds the end-of-file mark.
bool PdfComplete(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    file.seek(std::max<qint64>(0, file.size() - 1024));
    return file.readAll().contains("%%EOF");
}

// The newest PDF the virtual printer wrote since `since`, once written to its end and no longer
// growing; waits up to two minutes (a loaded machine runs the backend slowly).
QString AwaitOutput(const QDateTime& since) {
    const QDir out(OutputFolder());
    QElapsedTimer t;
    t.start();
    QString seen;
    qint64 seenSize = -1;
    while (t.elapsed() < 120000) {
        for (const QFileInfo& f : out.entryInfoList({"*.pdf"}, QDir::Files, QDir::Time)) {
            if (f.lastModified() < since || !PdfComplete(f.filePath()))
                continue;
            if (f.filePath() == seen && f.size() == seenSize)
                return seen;
            seen = f.filePath();
            seenSize = f.size();
            break;
        }
        QThread::msleep(200);
    }
    return {};
}

TEST(CupsPrint, ADefaultPrinterJobComesOutOfTheVirtualPdfQueue) {
    // One such test at a time on the machine: the virtual printer names its files by job title
    // and number, and every private server counts jobs from 1.
    const int lock = ::open("/tmp/quilvane-cups-test.lock", O_CREAT | O_RDWR, 0666);
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0)
                ::close(fd);
        }
    } unlock{lock};
    PrivateCups cups;
    if (const std::string why = cups.Start(); !why.empty())
        GTEST_SKIP() << "CUPS print test skipped: " << why;
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().contains("QVPDF"));

    RecordingUi ui;
    TFramPrint frame;
    Table rows = ChineseRows(15);
    frame.Report()->OnGetRecordSet = [&](TQVReport* r) {
        TableSource source(rows);
        r->RecordSet()->LoadFromRowSource(&source);
    };
    std::vector<int> printed;
    frame.Report()->OnPrinting = [&](int page) {
        printed.push_back(page);
        return true;
    };
    // "自定义" means the default printer.
    frame.Report()->LoadStructText(Report(Band("TQVDetail", Height(15), Edit("e1", 0, 0, 60, 10, "s")),
                                          Paper(100, 100, 10) + "<PrinterName='自定义'/>"));
    const QDateTime since = QDateTime::currentDateTime().addSecs(-1);
    ErrorChannel::clear();
    ASSERT_TRUE(TQVReportPrinter(frame.Report()).Print(false)) << Errors();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(printed, (std::vector<int>{0, 1, 2}));

    const QString pdf = AwaitOutput(since);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF from the virtual printer";
    EXPECT_EQ(PdfPages(pdf.toStdString()), 3);
    EXPECT_EQ(PdfPageSize(pdf.toStdString()), "283x283");
    QFile::remove(pdf);
}

} // namespace
} // namespace qvtest
