// What a report leaves behind when its window closes: a report of photos previewed, printed to a
// PDF file and closed, again and again. The oracle is the process's resident size.
#include "host/FrmPrintReport.h"

#include "host/tests/HostTestKit.h"
#include "platform/RunBudget.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <filesystem>
#include <fstream>

namespace {

using namespace hosttest;

constexpr int kPhotos = 16;

// A photo of 24 bits, 600 x 450 pixels (about 0.8 MB), in a shade of its own.
QByteArray Photo(int i) {
    constexpr int w = 600, h = 450;
    const uint32_t data = uint32_t(w) * 3 * h;
    QByteArray b(54, '\0');
    auto put = [&](int at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = char(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    put(2, 54 + data), put(10, 54), put(14, 40), put(18, w), put(22, h);
    b[26] = 1, b[28] = 24;
    put(34, data);
    for (int y = 0; y < h; ++y)
        b.append(QByteArray(3 * w, char(i * 13 + y / 30)));
    return b;
}

// The photos table in the catalogue's database, where report SQL reads.
bool MakePhotos(const std::string& database) {
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "photos");
        db.setDatabaseName(QString::fromStdString(database));
        QSqlQuery q(db);
        made = db.open() && q.exec("CREATE TABLE photos (id int PRIMARY KEY, name text, photo blob)") &&
               q.prepare("INSERT INTO photos (id, name, photo) VALUES (?, ?, ?)");
        for (int i = 1; made && i <= kPhotos; ++i) {
            q.addBindValue(i);
            q.addBindValue(QString("产品%1").arg(i));
            q.addBindValue(Photo(i));
            made = q.exec();
        }
    }
    QSqlDatabase::removeDatabase("photos");
    return made;
}

const char* const kPhotoReport =
    "<Name='photos'/><Caption='产品相册'/><Description=''/><ReportStruct=<ReportProperty=<ObjectSource="
    "<Name='SELECT name, photo FROM photos ORDER BY id'/><Type='3'/>/>/><ReportControl=<TQVDetail="
    "<BandPropertys=<Name='Detail1'/><Height='45'/>/><Controls=<TKTEdit=<Name='Product'/><Width='60'/>"
    "<Height='6'/><Field='[name]'/>/><TKTDBImage=<Name='Photo'/><Left='70'/><Width='50'/><Height='40'/>"
    "<Stretch='true'/><Field='[photo]'/>/>/>/>/>/>\r\n";

void LetClosedWindowsGo() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace

// The photo report run and closed four times: after the fourth close the process holds no more
// than after the first (what a run decodes, formats and draws goes with its window), and the first
// close gives back what the run grew by, but for a small part.
TEST(ReportMemoryTest, AClosedReportGivesItsMemoryBack) {
    FreshHome home;
    AskingUi ui;
    ShownMessages shown;
    auto main = StartShown(home);
    ASSERT_TRUE(MakePhotos(home.dir.File("data/quilvane/reports.db")));
    const std::string file = home.dir.File("photos.qvx");
    std::ofstream(file, std::ios::binary) << kPhotoReport;
    ui.pdf = home.dir.File("photos.pdf");
    TQVReportManager& manager = main->Manager();
    ASSERT_TRUE(manager.ImportReportFile(file));
    _QVReportItem* item = manager.Last();
    LetClosedWindowsGo();
    const int64_t before = RunBudget::ResidentBytes();
    int64_t peak = 0;
    std::vector<int64_t> closed;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(manager.PreviewReport(item));
        ASSERT_NE(item->Printer, nullptr);
        ASSERT_TRUE(manager.PrintReport(item));
        ASSERT_GT(std::filesystem::file_size(ui.pdf), 0u);
        peak = std::max(peak, RunBudget::ResidentBytes() - before);
        dynamic_cast<QWidget*>(item->Printer)->close();
        LetClosedWindowsGo();
        ASSERT_EQ(item->Printer, nullptr);
        closed.push_back(RunBudget::ResidentBytes() - before);
    }
    EXPECT_EQ(shown.Take(), std::vector<std::string>());
    main.reset();
    ClassRegistry::SetRegistrationFile("");
#ifndef QV_ASAN
    // The photos alone are 13 MB, and what a run draws of them at the printer's resolution as much
    // (38 MB at the peak, 6.3 after the first close and 6.5 after the fourth).
    EXPECT_GT(peak, int64_t(12) << 20);
    EXPECT_LT(closed[3], closed[0] + (int64_t(4) << 20)) << closed[0] << " " << closed[3];
    EXPECT_LT(closed[0], peak / 3) << closed[0] << " of " << peak;
#endif
}
