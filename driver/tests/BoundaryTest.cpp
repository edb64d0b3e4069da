// No exception leaves the driver's exports: each allocation made outside the toolkit in each
// export is made to fail in turn (the toolkit and its plug-ins cannot recover from a failed
// allocation of their own, so theirs are spared); the export then gives its failure value with
// the error recorded, or, where it handled the failure itself, the same answer as without the
// fault, and it works again afterwards. The sanitizer build also finds what a failure leaks.
#include "driver/tests/DriverTestKit.h"
#include "platform/RowSource.h"
#include "platform/tests/AllocationFaults.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

using namespace drivertest;

struct Export {
    const char* name;
    std::function<bool()> call;          // the driver call alone: true when it succeeded
    std::function<std::string()> answer; // what it gave, read after the call
};

TEST(BoundaryTest, AFailedAllocationInAnyExportIsRecordedAndReturnsItsFailureValue) {
    TempDir dir;
    const std::string file = dir.File("reports.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "boundary-setup");
        db.setDatabaseName(QString::fromStdString(file));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE items (id integer, name varchar(20))"));
        ASSERT_TRUE(q.exec("INSERT INTO items VALUES (1, 'one'), (2, 'two')"));
    }
    QSqlDatabase::removeDatabase("boundary-setup");
    ScopedConfig config(dir, SqliteConnection(file));
    DriverCopy driver(dir.Path());
    ASSERT_TRUE(driver.Loaded());
    AnsweringUi ui;
    ui.onModal = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };

    // Inputs and outputs live outside the calls, so only the driver allocates during them.
    _QVReportXch saved = Report("r", "c", "d", "text");
    _QVReportXch doomed = Report("x", "", "", "");
    _QVObjectXch table;
    table.Type = 1;
    table.Name = "items";
    _QVObjectXch picked = table;
    std::vector<_QVReportXch> reports(8);
    std::vector<_QVObjectXch> objects(8);
    std::vector<_QVFieldXch> fields(8);
    int n = 0;
    RowSource* rows = nullptr;
    ASSERT_EQ(driver.SaveReport(&saved), 1);
    const auto count = [&] { return std::to_string(n); };
    const Export exports[] = {
        {"QVInitialize", [&] { return driver.Initialize(nullptr) == 1; }, [] { return std::string(); }},
        {"QVSelectObject", [&] { return driver.SelectObject(&picked) == 1; },
         [&] { return picked.Name + "/" + std::to_string(picked.Type); }},
        {"QVSaveReport", [&] { return driver.SaveReport(&saved) == 1; },
         [&] { return std::to_string(saved.ID); }},
        {"QVSaveReportChecked", [&] { return driver.SaveReportChecked(&saved, &saved) == 1; },
         [&] { return std::to_string(saved.ID); }},
        {"QVDeleteReport",
         [&] {
             doomed.ID = -1;
             return driver.SaveReport(&doomed) == 1 && driver.DeleteReport(&doomed) == 1;
         },
         [] { return std::string(); }},
        {"QVEnumReport count", [&] { return driver.EnumReport(nullptr, 0, -1, &n) == 1; }, count},
        {"QVEnumReport", [&] { return driver.EnumReport(reports.data(), 8, 0, &n) == 1; },
         [&] { return count() + reports[0].Name + reports[0].ReportStruct; }},
        {"QVEnumObject", [&] { return driver.EnumObject(objects.data(), 8, 0, &n) == 1; },
         [&] { return count() + objects[0].Name; }},
        {"QVEnumField", [&] { return driver.EnumField(&table, fields.data(), 8, 0, &n) == 1; },
         [&] { return count() + fields[0].Name + fields[1].Name; }},
        {"QVGetRecordSet_ADO", [&] { return (rows = driver.GetRecordSet(&table)) != nullptr; },
         [&] { return std::to_string(rows->FieldCount()) + "/" + std::to_string(rows->RecordCount()); }},
    };
    AllocationFaults::SpareLibrary = "qt6";
    long failures = 0; // over all exports: how many of our allocations failed
    for (const Export& e : exports) {
        SCOPED_TRACE(e.name);
        ErrorChannel::clear();
        ASSERT_TRUE(e.call()) << ::testing::PrintToString(TakeMessages());
        const std::string expected = e.answer();
        for (long passing = 0;; ++passing) {
            ErrorChannel::clear();
            bool ok = false;
            bool fired = false;
            {
                AllocationFaults::Scope fault(passing);
                ok = e.call();
                fired = AllocationFaults::Scope::Fired();
            }
            if (!fired) {
                EXPECT_TRUE(ok) << ::testing::PrintToString(TakeMessages());
                break;
            }
            ++failures;
            if (ok)
                EXPECT_EQ(e.answer(), expected) << "allocation " << passing;
            else
                EXPECT_FALSE(ErrorChannel::records().empty()) << "allocation " << passing;
            ASSERT_LT(passing, 200000);
        }
        ErrorChannel::clear();
        ASSERT_TRUE(e.call()) << "after the faults: " << ::testing::PrintToString(TakeMessages());
        EXPECT_EQ(e.answer(), expected);
    }
    EXPECT_GT(failures, 10);
}

} // namespace
