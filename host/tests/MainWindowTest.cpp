// The main window's actions without the designer: report files through their dialogs, the
// driver choice, no driver at all, the about box, the report chooser and the window commands.
#include "host/FrmPrintReport.h"
#include "host/FrmReportList.h"

#include "host/tests/HostTestKit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace hosttest;
namespace fs = std::filesystem;

// The whole file is read as bytes. A missing file gives an empty string, because the stream has
// nothing to copy.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test starts the program once in a fresh home, with the sample already listed. Members are
// destroyed in reverse order: main_ goes first, then shown_ restores the previous presenter, and
// home_ unsets the environment last.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        main_ = Start(home_);
        // This drops whatever the start itself reported, so tests see only their own messages.
        TakeMessages();
    }
    void Select(int row) { main_->ReportList()->setCurrentItem(main_->ReportList()->topLevelItem(row)); }
    // Answers the next file dialog with a file, remembering the file name it was opened with.
    void AnswerFileDialog(const std::string& file) {
        // file is captured by value, so the answer outlives the caller's string. The answer
        // persists until onModal is replaced. offered_ records the file the dialog opened with,
        // and title_ records its caption.
        ui_.onModal = [this, file](QDialog& dialog) {
            auto& files = static_cast<QFileDialog&>(dialog);
            offered_ = files.selectedFiles().value(0).toStdString();
            title_ = files.windowTitle().toStdString();
            files.selectFile(QString::fromStdString(file));
            return static_cast<int>(QDialog::Accepted);
        };
    }

    FreshHome home_;
    AskingUi ui_;
    ShownMessages shown_;
    std::unique_ptr<TFrmMain> main_;
    std::string offered_, title_;
};

TEST_F(MainWindowTest, ExportAsksBeforeReplacingAndImportAddsANewRow) {
    // Nothing selected: a beep, nothing else.
    main_->ReportList()->clearSelection();
    // With nothing selected, export only beeps and opens no dialog.
    main_->Action("ExportReport")->trigger();
    EXPECT_EQ(ui_.beeps, 1);
    EXPECT_EQ(ui_.dialogs, 0);

    Select(0);
    const std::string file = home_.dir.File("示例.qvx");
    AnswerFileDialog(file);
    main_->Action("ExportReport")->trigger();
    EXPECT_EQ(title_, "导出报表");
    // The suggested file name is the report's caption plus ".qvx".
    EXPECT_EQ(fs::path(offered_).filename(), "示例报表.qvx");
    EXPECT_NE(ReadFile(file).find("<Caption='示例报表'/>"), std::string::npos);
    EXPECT_TRUE(ui_.messages.empty());

    // The same file again: asked first; "no" leaves it, "yes" replaces it.
    std::ofstream(file, std::ios::binary) << "mine";
    // The file now exists, so export asks before overwriting it. onModal still answers with the
    // same file.
    ui_.answer = UiService::idNo;
    main_->Action("ExportReport")->trigger();
    EXPECT_EQ(ui_.messages.size(), 1u);
    // Answering "no" leaves the hand-written contents in place.
    EXPECT_EQ(ReadFile(file), "mine");
    ui_.answer = UiService::idYes;
    main_->Action("ExportReport")->trigger();
    EXPECT_NE(ReadFile(file).find("<Caption='示例报表'/>"), std::string::npos);

    AnswerFileDialog(file);
    // Importing the exported file adds a second item and selects it. The copy keeps the name,
    // caption, description and structure, but its ID is -1.
    main_->Action("ImportReport")->trigger();
    EXPECT_EQ(title_, "导入报表");
    EXPECT_EQ(ListedCaptions(*main_), (std::vector<std::string>{"示例报表", "示例报表"}));
    EXPECT_EQ(main_->SelectedItem(), main_->Manager().Last());
    const _QVReportXch& first = *main_->Manager().First()->Data;
    const _QVReportXch& copy = *main_->Manager().Last()->Data;
    EXPECT_EQ(copy.ID, -1);
    EXPECT_EQ(std::tie(copy.Name, copy.Caption, copy.Description, copy.ReportStruct),
              std::tie(first.Name, first.Caption, first.Description, first.ReportStruct));
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});

    // An export into a folder that does not exist shows why under the operation's name.
    AnswerFileDialog(home_.dir.File("nowhere/x.qvx"));
    // The folder "nowhere" does not exist, so the write fails. The failure is presented once,
    // prefixed with the operation's caption.
    main_->Action("ExportReport")->trigger();
    const auto shown = shown_.Take();
    ASSERT_EQ(shown.size(), 1u);
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(shown[0].rfind("导出报表: ", 0), 0u) << shown[0];
}

// The report file dialogs start in the folder last chosen for a report file while it exists, else
// in the user's home, never in the folder the program was started from.
TEST_F(MainWindowTest, ReportFileDialogsStartInTheLastFolderChosenElseAtHome) {
    Select(0);
    std::vector<std::string> started;
    std::string answer;
    // Each file dialog's starting folder is recorded. An empty answer cancels, which must leave
    // the remembered folder as it was.
    ui_.onModal = [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        started.push_back(files.directory().absolutePath().toStdString());
        if (answer.empty())
            return static_cast<int>(QDialog::Rejected);
        files.selectFile(QString::fromStdString(answer));
        return static_cast<int>(QDialog::Accepted);
    };
    const std::string home = QDir::homePath().toStdString();
    // If home were the current folder, the test could not tell a start at home from a start in the
    // launch folder.
    ASSERT_NE(home, QDir::currentPath().toStdString());
    {
        TempDir elsewhere;
        answer = elsewhere.File("a.qvx");
        main_->Action("ExportReport")->trigger();
        main_->Action("ImportReport")->trigger();
        answer.clear();
        main_->Action("ExportReport")->trigger();
        // The first export starts at home. Choosing a.qvx in elsewhere makes that the folder for
        // the next import and export, and the cancelled export still starts there.
        EXPECT_EQ(started, (std::vector<std::string>{home, elsewhere.Path(), elsewhere.Path()}));
    }
    // The TempDir has been removed here, so the remembered folder is gone and the dialog falls
    // back to home.
    main_->Action("ImportReport")->trigger(); // the folder is gone
    EXPECT_EQ(started.back(), home);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

TEST_F(MainWindowTest, WithoutADriverTheListIsEmptyAndActionsSaySo) {
    const std::string missing = home_.dir.File("Inteface/ADO/libQuilvaneI.so");
    TFrmMain main(missing);
    // For a driver file that does not exist, the constructor reports two messages under the
    // driver-choice caption: first that the file is missing, then that no interface file is set.
    EXPECT_EQ(shown_.Take(),
              (std::vector<std::string>{"选择报表驱动程序: 指定的接口文件" + missing + "不存在",
                                        "选择报表驱动程序: 没有指定接口文件"}));
    EXPECT_EQ(main.ReportList()->topLevelItemCount(), 0);
    main.Action("IninalizeSystem")->trigger();
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{"配置驱动程序: 没有指定接口文件"});
    // A report from a file can be listed, not deleted from a database.
    ASSERT_TRUE(main.Manager().ImportReportFile(QVSampleReportFile()));
    main.ReportList()->setCurrentItem(main.ReportList()->topLevelItem(0));
    main.Action("DelReport")->trigger();
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{"删除报表: 没有指定接口文件"});
    EXPECT_EQ(main.Manager().Count(), 1);
}

TEST_F(MainWindowTest, ChoosingADriverLoadsItAndRelists) {
    const std::string other = CopyDriver(home_.dir.Path());
    // The catalogue entry is written as a full path. It is the only row, so onModal picks row 0
    // and presses OK.
    IniFile(OptionIniPath()).WriteString("Driver Catalog", "另一个", other);
    ui_.onModal = [](QDialog& dialog) {
        auto* list = dialog.findChild<QTreeWidget*>("ListView1");
        list->setCurrentItem(list->topLevelItem(0));
        dialog.findChild<QPushButton*>("Button1")->click();
        return dialog.result();
    };
    // The action is hidden from the menus, yet triggering it still runs it.
    EXPECT_FALSE(main_->Action("ConnectSystem")->isVisible());
    main_->Action("ConnectSystem")->trigger();
    // The manager now uses the chosen driver, and relisting from that driver still shows the
    // sample.
    EXPECT_EQ(main_->Manager().DriverPath(), other);
    EXPECT_EQ(ListedCaptions(*main_), std::vector<std::string>{"示例报表"});
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

TEST_F(MainWindowTest, AboutBoxAndReportChooser) {
    std::string shownTitle, version;
    ui_.onModal = [&](QDialog& dialog) {
        shownTitle = dialog.windowTitle().toStdString();
        version = dialog.findChild<QLabel*>("Version")->text().toStdString();
        return static_cast<int>(QDialog::Accepted);
    };
    main_->Action("About")->trigger();
    EXPECT_EQ(shownTitle, "关于");
    EXPECT_EQ(version, "Version 1.1");

    // A second item, captioned 第二, gives the chooser two rows.
    ASSERT_TRUE(main_->Manager().ImportReportFile(QVSampleReportFile()));
    main_->Manager().Last()->Data->Caption = "第二";
    // OK without a row beeps and keeps the dialog; a chosen row gives its item.
    ui_.onModal = [](QDialog& dialog) {
        auto* ok = dialog.findChild<QPushButton*>("btnOk");
        // OK stays disabled until a row is current.
        EXPECT_FALSE(ok->isEnabled());
        auto* list = dialog.findChild<QTreeWidget*>("lstvReportList");
        EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "第二");
        list->setCurrentItem(list->topLevelItem(1));
        ok->click();
        return dialog.result();
    };
    // Accepting returns the chosen row's item, here the last one. Rejecting returns nullptr.
    EXPECT_EQ(ChooseReport(main_->Manager()), main_->Manager().Last());
    ui_.onModal = [](QDialog& dialog) { return static_cast<int>(QDialog::Rejected); };
    EXPECT_EQ(ChooseReport(main_->Manager()), nullptr);
}

// The row of an item as a search of the list finds it.
QTreeWidgetItem* SearchRow(const TFrmMain& main, _QVReportItem* item) {
    // A plain linear scan compares the item pointer stored under Qt::UserRole in column 0. It is
    // independent of FindListItem, which is checked against it.
    for (int i = 0; i < main.ReportList()->topLevelItemCount(); ++i)
        if (main.ReportList()->topLevelItem(i)->data(0, Qt::UserRole).value<void*>() == item)
            return main.ReportList()->topLevelItem(i);
    return nullptr;
}

TEST_F(MainWindowTest, EveryItemIsFoundAtItsRowAfterEachChangeOfTheList) {
    TQVReportManager& manager = main_->Manager();
    std::vector<_QVReportItem*> gone;
    // After each step, the row count must equal the manager's count, FindListItem must agree with
    // the scan for every item, and no removed item may be found.
    auto check = [&](const char* step) {
        EXPECT_EQ(main_->ReportList()->topLevelItemCount(), manager.Count()) << step;
        for (int i = 0; i < manager.Count(); ++i) {
            QTreeWidgetItem* row = main_->FindListItem(manager.Get(i));
            EXPECT_NE(row, nullptr) << step;
            EXPECT_EQ(row, SearchRow(*main_, manager.Get(i))) << step;
        }
        for (_QVReportItem* item : gone)
            EXPECT_EQ(main_->FindListItem(item), nullptr) << step;
    };
    check("start");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(manager.ImportReportFile(QVSampleReportFile()));
    check("imported");
    // Item 2 is saved, so the database then holds the start's sample and this copy. Item 1 is
    // never saved and is deleted through the window.
    ASSERT_TRUE(manager.SaveReport(manager.Get(2)));
    gone.push_back(manager.Get(1));
    Select(1);
    main_->Action("DelReport")->trigger();
    check("deleted");
    gone.push_back(manager.First());
    gone.push_back(manager.Last());
    ASSERT_TRUE(manager.EnumReports());
    // A relisted item may be allocated at a freed item's address, so any address now in use is
    // taken off the gone list.
    gone.erase(std::remove(gone.begin(), gone.end(), manager.First()), gone.end());
    gone.erase(std::remove(gone.begin(), gone.end(), manager.Last()), gone.end());
    check("re-listed");
    // The relisting holds exactly what was saved: the sample and the copy saved before the delete.
    EXPECT_EQ(ListedCaptions(*main_), (std::vector<std::string>{"示例报表", "示例报表"}));
}

TEST_F(MainWindowTest, WindowCommandsTileByHandAndLineUpIcons) {
    main_->resize(1000, 700);
    main_->show();
    QMdiArea* mdi = main_->MdiArea();
    std::vector<QMdiSubWindow*> windows;
    for (int i = 0; i < 3; ++i) {
        windows.push_back(mdi->addSubWindow(new QWidget));
        windows.back()->resize(200, 150);
        windows.back()->show();
    }
    const QRect area = mdi->viewport()->rect();
    main_->Action("WindowTileHorizontal1")->trigger();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(windows[i]->geometry(), QRect(0, i * (area.height() / 3), area.width(), area.height() / 3))
            << i;
    main_->Action("WindowTileVertical1")->trigger();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(windows[i]->geometry(), QRect(i * (area.width() / 3), 0, area.width() / 3, area.height()))
            << i;

    main_->Action("WindowMinimizeAll1")->trigger();
    for (QMdiSubWindow* w : windows)
        EXPECT_TRUE(w->isMinimized());
    // Once the windows are minimised, arranging lines them up along the bottom from x = 0, each
    // one starting where the previous one ends.
    main_->Action("WindowArrangeAll1")->trigger();
    int x = 0;
    for (QMdiSubWindow* w : windows) {
        EXPECT_EQ(w->pos(), QPoint(x, area.height() - w->height()));
        x += w->width();
    }
}

TEST_F(MainWindowTest, CascadeAndTileLeaveAMaximisedPreviewUsable) {
    // The preview's control is made by class id from the registration file. The file is set before
    // the preview opens and reset at the end.
    ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    main_->resize(1000, 700);
    main_->show();
    QMdiArea* mdi = main_->MdiArea();
    Select(0);
    main_->Action("PreviewReport")->trigger();
    QMdiSubWindow* preview = mdi->activeSubWindow();
    ASSERT_NE(dynamic_cast<TFrmPrintReport*>(preview), nullptr);
    // Enough other windows that a tile is smaller than a usable one.
    for (int i = 0; i < 8; ++i)
        mdi->addSubWindow(new QWidget)->show();
    const QRect area = mdi->viewport()->rect();
    for (const char* command : {"WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1"}) {
        // The preview is maximised again before each command. Nine windows would make ordinary
        // tiles too small, so the check is that the preview is unmaximised, keeps at least the
        // arranged minimum size and stays inside the viewport.
        preview->showMaximized();
        main_->Action(command)->trigger();
        EXPECT_FALSE(preview->isMaximized()) << command;
        EXPECT_GE(preview->width(), TQVReportSubWindow::ArrangedMinWidth) << command;
        EXPECT_GE(preview->height(), TQVReportSubWindow::ArrangedMinHeight) << command;
        EXPECT_TRUE(area.contains(preview->geometry())) << command;
    }
    preview->close();
    ClassRegistry::SetRegistrationFile({});
}

// The window opens as the program was left: its place and size, and maximised or not.
TEST_F(MainWindowTest, TheWindowOpensAsItWasLeft) {
    const QRect normal(120, 90, 900, 600);
    for (bool maximised : {true, false}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        main_->show();
        // The normal geometry is set before maximising, so it is the one that must be restored in
        // both rounds.
        main_->setGeometry(normal);
        // Processing events lets the show and geometry changes settle before maximising and before
        // closing.
        QCoreApplication::processEvents();
        if (maximised)
            main_->showMaximized();
        QCoreApplication::processEvents();
        // close() must succeed for the next start to find the place it saved. RestorePlace is
        // called before show, as a real start would.
        ASSERT_TRUE(main_->close());
        main_ = Start(home_);
        main_->RestorePlace();
        main_->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(main_->isMaximized(), maximised);
        // Even after a maximised round, going back to normal must give the saved normal geometry.
        main_->showNormal();
        QCoreApplication::processEvents();
        EXPECT_EQ(main_->geometry(), normal);
    }
}

} // namespace
