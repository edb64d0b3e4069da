// The report manager without a display: driver loading and its messages, exports looked up at
// each call, re-listing, saving and deleting items, and a driver kept in memory while rows it
// handed out are alive.
#include "host/QVReportManager.h"

#include "driver/tests/DriverTestKit.h"
#include "platform/RowSource.h"
#include "platform/RunBudget.h"
#include "platform/UiService.h"
#include "platform/tests/ChildPeak.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

namespace {

using namespace drivertest;

class FakeWindow;

// Rows and windows as plain records.
class RecordingSeams : public TQVHostSeams {
public:
    void AddRow(_QVReportItem& item) override { rows.push_back(&item); }
    void UpdateRow(_QVReportItem& item, const std::string& caption, const std::string&) override {
        captions[&item] = caption;
    }
    void RemoveRow(_QVReportItem& item) override { std::erase(rows, &item); }
    void ClearRows() override { rows.clear(); }
    TQVReportWindow* CreateDesigner(_QVReportItem& item) override;
    TQVPrintWindow* CreatePrinter(_QVReportItem& item) override;

    std::vector<_QVReportItem*> rows;
    std::map<_QVReportItem*, std::string> captions;
    int windowsAlive = 0;
    std::vector<std::string> calls;
    bool loadFails = false; // windows made now say their report did not load
};

class FakePrintWindow : public TQVPrintWindow {
public:
    FakePrintWindow(RecordingSeams& seams, _QVReportItem& item, bool designer)
        : seams_(seams), item_(item), designer_(designer) {
        ++seams_.windowsAlive;
    }
    ~FakePrintWindow() override {
        --seams_.windowsAlive;
        // A closing window clears its pointer in the item.
        if (designer_ && item_.Designer == this)
            item_.Designer = nullptr;
        if (!designer_ && item_.Printer == this)
            item_.Printer = nullptr;
    }
    void Refresh(const _QVReportXch& report) override {
        shownId = report.ID;
        shownName = report.Name;
    }
    void BringToFront() override { seams_.calls.push_back("front"); }
    bool Loaded() const override { return !seams_.loadFails; }
    bool Preview() override {
        seams_.calls.push_back("preview");
        return true;
    }
    bool Print() override {
        seams_.calls.push_back("print");
        return true;
    }
    int shownId = -100;
    std::string shownName;

private:
    RecordingSeams& seams_;
    _QVReportItem& item_;
    bool designer_;
};

TQVReportWindow* RecordingSeams::CreateDesigner(_QVReportItem& item) {
    return new FakePrintWindow(*this, item, true);
}
TQVPrintWindow* RecordingSeams::CreatePrinter(_QVReportItem& item) {
    return new FakePrintWindow(*this, item, false);
}

class ReportManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = std::make_unique<ScopedConfig>(dir_, SqliteConnection(dir_.File("reports.db")));
        ErrorChannel::clear();
    }
    // A fresh copy of the real driver, not loaded yet.
    std::string Driver() { return CopyDriver(dir_.Path()); }
    void Seed(std::vector<std::string> names) {
        DriverCopy driver(dir_.Path());
        for (const std::string& name : names) {
            _QVReportXch r = Report(name, name + "标题", "", "");
            ASSERT_EQ(driver.SaveReport(&r), 1);
        }
    }
    std::vector<std::string> Names(TQVReportManager& manager) {
        std::vector<std::string> names;
        for (int i = 0; i < manager.Count(); ++i)
            names.push_back(manager.Get(i)->Data->Name);
        return names;
    }

    TempDir dir_;
    std::unique_ptr<ScopedConfig> config_;
    RecordingSeams seams_;
};

TEST_F(ReportManagerTest, DriverFilesThatAreMissingOrNoLibrary) {
    TQVReportManager manager(&seams_);
    EXPECT_FALSE(manager.EnumReports());
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"没有指定接口文件"}));

    const std::string good = Driver();
    Seed({"a"});
    manager.LoadDriver(good);
    ASSERT_NE(manager.Driver(), nullptr);

    // A path that does not exist: named in the message, kept as the path, the old driver stays.
    const std::string missing = dir_.File("nowhere/libQuilvaneI.so");
    manager.LoadDriver(missing);
    std::vector<std::string> sources;
    EXPECT_EQ(TakeMessages(&sources), (std::vector<std::string>{"指定的接口文件" + missing + "不存在"}));
    EXPECT_EQ(sources, (std::vector<std::string>{"QVReportManager"}));
    EXPECT_EQ(manager.DriverPath(), missing);
    EXPECT_TRUE(manager.EnumReports());
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"a"}));

    // A file that is no library: nothing is loaded afterwards.
    const std::string junk = dir_.File("junk.so");
    std::ofstream(junk) << "not a library";
    manager.LoadDriver(junk);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"不能加载" + junk}));
    EXPECT_EQ(manager.Driver(), nullptr);
    _QVObjectXch object;
    EXPECT_EQ(manager.GetRecordSet(&object), nullptr);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"没有指定接口文件"}));
}

TEST_F(ReportManagerTest, MissingExportsAreNamedAtEachCall) {
    TQVReportManager manager(&seams_);
    manager.LoadDriver(QV_PARTIAL_DRIVER);
    ASSERT_NE(manager.Driver(), nullptr);
    _QVObjectXch object;
    int n = 0;
    EXPECT_FALSE(manager.EnumReports());
    EXPECT_FALSE(manager.SelectObject(&object));
    EXPECT_FALSE(manager.EnumFields(&object, nullptr, 0, -1, &n));
    EXPECT_EQ(manager.GetRecordSet(&object), nullptr);
    const std::string prefix = "非法的接口文件，不能从模块中获得";
    EXPECT_EQ(TakeMessages(),
              (std::vector<std::string>{prefix + "QVEnumReport()函数", prefix + "QVSelectObject()函数",
                                        prefix + "QVEnumField()函数", prefix + "QVGetRecordSet()函数"}));
    // The exports it has still work: initialising re-lists, which it cannot.
    EXPECT_FALSE(manager.InitializeDriver());
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{prefix + "QVEnumReport()函数"}));
    ASSERT_TRUE(manager.NewReport());
    EXPECT_TRUE(manager.DeleteReport(manager.First()));
    EXPECT_EQ(manager.Count(), 0);
}

TEST_F(ReportManagerTest, RelistingClosesEveryWindowAndFollowsTheDriversOrder) {
    const std::string driver = Driver();
    Seed({"one", "two", "three"});
    TQVReportManager manager(&seams_);
    manager.LoadDriver(driver);
    ASSERT_TRUE(manager.EnumReports());
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(seams_.rows.size(), 3u);
    EXPECT_EQ(seams_.captions[manager.Get(1)], "two标题");
    manager.OpenDesigner(manager.Get(0));
    manager.PreviewReport(manager.Get(1));
    manager.PrintReport(manager.Get(1)); // the same print window
    EXPECT_EQ(seams_.windowsAlive, 2);
    EXPECT_EQ(seams_.calls, (std::vector<std::string>{"front", "front", "preview", "front", "print"}));

    ASSERT_TRUE(manager.EnumReports());
    EXPECT_EQ(seams_.windowsAlive, 0);
    EXPECT_EQ(seams_.rows.size(), 3u);
    EXPECT_EQ(manager.Get(0)->Designer, nullptr);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ReportManagerTest, DatabaseWithoutTheReportTableListsNothingSilently) {
    TQVReportManager manager(&seams_);
    manager.LoadDriver(Driver());
    ASSERT_TRUE(manager.NewReport());
    EXPECT_FALSE(manager.EnumReports());
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_TRUE(seams_.rows.empty());
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ReportManagerTest, NewReportsAreSavedUnderTheDrawnIdentifierOrDroppedUnsaved) {
    TQVReportManager manager(&seams_);
    manager.LoadDriver(Driver());
    ASSERT_TRUE(manager.NewReport());
    _QVReportItem* item = manager.First();
    ASSERT_NE(item->Designer, nullptr);
    EXPECT_EQ(item->Data->ID, -1);
    manager.PreviewReport(item);
    item->Data->Name = "新报表";
    item->Data->Caption = "新标题";
    ASSERT_TRUE(manager.SaveReport(item));
    EXPECT_EQ(item->Data->ID, 1);
    for (TQVReportWindow* window : {item->Designer, static_cast<TQVReportWindow*>(item->Printer)}) {
        EXPECT_EQ(static_cast<FakePrintWindow*>(window)->shownId, 1);
        EXPECT_EQ(static_cast<FakePrintWindow*>(window)->shownName, "新报表");
    }
    EXPECT_EQ(seams_.captions[item], "新标题");

    // A report never stored goes from the list at once.
    ASSERT_TRUE(manager.NewReport());
    ASSERT_TRUE(manager.DeleteReport(manager.Last()));
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(seams_.rows.size(), 1u);
    EXPECT_EQ(seams_.windowsAlive, 2);
    EXPECT_TRUE(TakeMessages().empty());
}

// Another program (a driver of its own) changes or deletes a report after it was listed: the
// save asks, and each answer keeps what it says.
TEST_F(ReportManagerTest, ASaveThatMeetsAnotherProgramsChangeAsksTheUser) {
    const std::string driver = Driver();
    Seed({"r"});
    TQVReportManager manager(&seams_);
    manager.LoadDriver(driver);
    ASSERT_TRUE(manager.EnumReports());
    _QVReportItem* item = manager.First();
    const int id = item->Data->ID;
    DriverCopy other(dir_.Path());
    auto otherSaves = [&](const std::string& text) {
        _QVReportXch r = *item->Data;
        r.ID = id;
        r.ReportStruct = text;
        ASSERT_EQ(other.SaveReport(&r), 1);
    };
    auto stored = [&](int wanted) {
        std::vector<_QVReportXch> reports;
        EXPECT_TRUE(other.Reports(reports));
        for (const _QVReportXch& r : reports)
            if (r.ID == wanted)
                return r.ReportStruct;
        return std::string("<none>");
    };
    struct Asking : AnsweringUi {
        int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override {
            AnsweringUi::MessageBox(text, caption, buttons, icon);
            EXPECT_EQ(buttons, mbYesNoCancel);
            return answer;
        }
        int answer = idCancel;
    } ui;

    // Nobody else wrote: saved without a question.
    item->Data->ReportStruct = "mine 1";
    ASSERT_TRUE(manager.SaveReport(item));
    EXPECT_TRUE(ui.messages.empty());

    // Cancel: nothing written, the other text stays, the window keeps its changes unsaved.
    otherSaves("theirs 1");
    item->Data->ReportStruct = "mine 2";
    EXPECT_FALSE(manager.SaveReport(item));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("r标题"), std::string::npos) << ui.messages[0];
    EXPECT_EQ(stored(id), "theirs 1");
    // Overwrite.
    ui.answer = UiService::idYes;
    EXPECT_TRUE(manager.SaveReport(item));
    EXPECT_EQ(stored(id), "mine 2");
    EXPECT_EQ(item->Data->ID, id);
    // Save as a new report: both texts are kept.
    otherSaves("theirs 2");
    item->Data->ReportStruct = "mine 3";
    ui.answer = UiService::idNo;
    EXPECT_TRUE(manager.SaveReport(item));
    EXPECT_GT(item->Data->ID, id);
    EXPECT_EQ(stored(id), "theirs 2");
    EXPECT_EQ(stored(item->Data->ID), "mine 3");
    EXPECT_EQ(static_cast<int>(ui.messages.size()), 3);
    // Saved since as this item, so the next save goes through without a question.
    item->Data->ReportStruct = "mine 4";
    EXPECT_TRUE(manager.SaveReport(item));
    EXPECT_EQ(static_cast<int>(ui.messages.size()), 3);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ReportManagerTest, DriverStaysLoadedWhileItsRowsMayLive) {
    const std::string first = Driver();
    const std::string unused = Driver();
    {
        _QVReportXch r = Report("row", "", "", "");
        DriverCopy(dir_.Path()).SaveReport(&r);
    }
    TQVReportManager manager(&seams_);
    manager.LoadDriver(unused);
    manager.LoadDriver(first); // the one that never connected is unloaded
    EXPECT_EQ(dlopen(unused.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    _QVObjectXch object;
    object.Type = 3;
    object.Name = "SELECT Name FROM tvqa_report";
    RowSource* rows = manager.GetRecordSet(&object);
    ASSERT_NE(rows, nullptr);
    manager.LoadDriver(unused); // frees the first
    void* still = dlopen(first.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still)
        dlclose(still);
    ASSERT_TRUE(rows->First());
    Variant v;
    ASSERT_TRUE(rows->Value(0, v));
    EXPECT_EQ(v.asString(), "row");
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ReportManagerTest, InitializingTheDriverRelistsFromTheNewDatabase) {
    Seed({"old"});
    const std::string other = dir_.File("other.db");
    config_.reset();
    {
        ScopedConfig otherConfig(dir_, SqliteConnection(other));
        Seed({"new1", "new2"});
    }
    config_ = std::make_unique<ScopedConfig>(dir_, SqliteConnection(dir_.File("reports.db")));
    TQVReportManager manager(&seams_);
    manager.LoadDriver(Driver());
    ASSERT_TRUE(manager.EnumReports());
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"old"}));

    AnsweringUi ui;
    ui.onModal = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    EXPECT_TRUE(manager.InitializeDriver()); // cancelled: the list stays
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"old"}));
    ui.onModal = [&other](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("edFile")->setText(QString::fromStdString(other));
        dialog.findChild<QPushButton*>("btOk")->click();
        return dialog.result();
    };
    EXPECT_TRUE(manager.InitializeDriver());
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"new1", "new2"}));
    EXPECT_TRUE(TakeMessages().empty());
}

// The list keeps what it shows: a listing of 12 reports grows the process by less than one of
// their texts (measured in a child of its own, the driver connected before, large blocks given
// back to the system at once), and a text is read from the catalogue when the report is opened,
// printed, exported or saved, never replaced by an empty one.
TEST_F(ReportManagerTest, TheListKeepsWhatItShowsAndTextsAreReadWhenNeeded) {
    constexpr int kReports = 12;
    constexpr size_t kTextBytes = size_t(4) << 20; // 48 MB in all
    auto text = [](int i) { return std::string(kTextBytes, char('a' + i)); };
    {
        DriverCopy driver(dir_.Path());
        for (int i = 0; i < kReports; ++i) {
            _QVReportXch r = Report("r" + std::to_string(i), "标题" + std::to_string(i), "", text(i));
            ASSERT_EQ(driver.SaveReport(&r), 1);
        }
    }
    const std::string driver = Driver();
    std::string said;
    const long peak = qvtest::ChildPeakMB(
        [&] {
            mallopt(M_MMAP_THRESHOLD, 1 << 20);
            TQVReportManager manager(&seams_);
            manager.LoadDriver(driver);
            // The driver's libraries and connections made before the count starts.
            _QVObjectXch warm;
            warm.Type = 3;
            warm.Name = "SELECT 1";
            if (RowSource* rows = manager.GetRecordSet(&warm))
                rows->Close();
            const int64_t before = RunBudget::ResidentBytes();
            const bool listed = manager.EnumReports() && manager.Count() == kReports;
            return std::to_string(listed ? (RunBudget::ResidentBytes() - before) >> 20 : -1);
        },
        said);
    ASSERT_GE(peak, 0);
    EXPECT_GE(std::stol(said), 0);
    EXPECT_LT(std::stol(said), long(kTextBytes >> 20)) << "MB kept by the list";

    TQVReportManager manager(&seams_);
    manager.LoadDriver(driver);
    ASSERT_TRUE(manager.EnumReports());
    for (int i = 0; i < kReports; ++i)
        EXPECT_TRUE(manager.Get(i)->TextInCatalogue && manager.Get(i)->Data->ReportStruct.empty());
    _QVReportItem* opened = manager.Get(1);
    manager.OpenDesigner(opened);
    ASSERT_NE(opened->Designer, nullptr);
    EXPECT_FALSE(opened->TextInCatalogue);
    EXPECT_EQ(opened->Data->ReportStruct, text(1));
    manager.PreviewReport(manager.Get(2));
    EXPECT_EQ(manager.Get(2)->Data->ReportStruct, text(2));
    ASSERT_TRUE(manager.ExportReportFile(manager.Get(3), dir_.File("r3.qvx")));
    EXPECT_EQ(manager.Get(3)->Data->ReportStruct, text(3));
    // A save of a report whose text was never read keeps the stored text.
    _QVReportItem* renamed = manager.Get(4);
    renamed->Data->Caption = "改过的标题";
    ASSERT_TRUE(manager.SaveReport(renamed));
    DriverCopy other(dir_.Path());
    std::vector<_QVReportXch> stored;
    ASSERT_TRUE(other.Reports(stored));
    EXPECT_EQ(stored[4].ReportStruct, text(4)) << "stored text replaced";
    EXPECT_EQ(stored[4].Caption, "改过的标题");
    EXPECT_TRUE(TakeMessages().empty());

    // Deleted by another program since the listing: nothing opens, and the message says why.
    ASSERT_EQ(other.DeleteReport(&stored[5]), 1);
    manager.OpenDesigner(manager.Get(5));
    EXPECT_EQ(manager.Get(5)->Designer, nullptr);
    EXPECT_TRUE(manager.Get(5)->TextInCatalogue);
    EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"报表“标题5”已被其他程序删除"}));
}

// A window whose report did not load whole is closed at once: nothing is left half open, and the
// item keeps what it had.
TEST_F(ReportManagerTest, AWindowWhoseReportDidNotLoadIsClosed) {
    Seed({"r"});
    TQVReportManager manager(&seams_);
    manager.LoadDriver(Driver());
    ASSERT_TRUE(manager.EnumReports());
    _QVReportItem* item = manager.First();
    seams_.loadFails = true;
    manager.OpenDesigner(item);
    manager.PreviewReport(item);
    EXPECT_EQ(item->Designer, nullptr);
    EXPECT_EQ(item->Printer, nullptr);
    EXPECT_EQ(seams_.windowsAlive, 0);
    EXPECT_EQ(seams_.calls, std::vector<std::string>{});
    seams_.loadFails = false;
    manager.OpenDesigner(item);
    EXPECT_NE(item->Designer, nullptr);
}

} // namespace
