// The driver catalogue: paths stored relative to the program's folder, the list dialog over the
// settings file, adding (replacing by name), the add dialog's checks, deleting, and the choice
// handed back as a full path.
#include "host/FrmAddDriver.h"
#include "host/FrmDriverList.h"
#include "host/QVProgramFolder.h"

#include "driver/tests/DriverTestKit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include <filesystem>

namespace {

using namespace drivertest;
namespace fs = std::filesystem;

// Each case pairs a full path with the form that is stored for it. QVRelativeToProgram drops the
// program's folder and normalises the rest lexically, so "a/./b/../c.so" becomes "a/c.so", and a
// path under the folder's parent gets "../". QVExpandFromProgram gives back the normalised full
// path, and an empty path stays empty both ways.
TEST(ProgramFolderTest, PathsRelativeToTheProgramAndBack) {
    const std::string folder = QVProgramFolder();
    ASSERT_EQ(folder.back(), '/');
    // The folder ends in '/', so the first parent_path() only strips that slash, and the second
    // gives the real parent, e.g. "/x/bin/" → "/x/bin" → "/x".
    const std::string parent = fs::path(folder).parent_path().parent_path().string();
    struct Case {
        std::string path, stored;
    } cases[] = {
        {folder + "Inteface/ADO/libQuilvaneI.so", "Inteface/ADO/libQuilvaneI.so"},
        {folder + "a/./b/../c.so", "a/c.so"},
        {parent + "/lib/x.so", "../lib/x.so"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVRelativeToProgram(c.path), c.stored) << c.path;
        EXPECT_EQ(QVExpandFromProgram(c.stored),
                  c.path.empty() ? "" : fs::path(c.path).lexically_normal().string());
    }
    // An absolute stored path is returned unchanged rather than joined to the program's folder.
    EXPECT_EQ(QVExpandFromProgram("/opt/d/x.so"), "/opt/d/x.so");
}

// A folder under the program's folder with a copy of the driver in a subfolder, and a settings
// file of the test's own.
class DriverCatalogTest : public ::testing::Test {
protected:
    // dir_ is declared before settings_ and config_, so it is made first, and config_ is built on
    // settings_, which precedes it. Two copies of the same library give two distinct files to
    // catalogue. Clearing the error channel keeps messages from earlier tests out of TakeMessages.
    DriverCatalogTest() : dir_(MakeDir()), config_(settings_, "") {
        fs::create_directories(dir_ + "/drivers");
        fs::copy_file(QV_DRIVER_LIBRARY, dir_ + "/drivers/libA.so");
        fs::copy_file(QV_DRIVER_LIBRARY, dir_ + "/drivers/libB.so");
        ErrorChannel::clear();
    }
    // The folder lies inside the program's folder, so it must be removed on teardown or it would
    // stay there.
    ~DriverCatalogTest() override { fs::remove_all(dir_); }

    // mkdtemp replaces the six X's with a unique suffix and creates the folder. The folder has to
    // be under the program's folder so that stored paths come out relative, which is the form
    // Relative builds.
    static std::string MakeDir() {
        std::string pattern = QVProgramFolder() + "catalog-XXXXXX";
        return mkdtemp(pattern.data());
    }
    // The expected stored form of a driver file. dir_ sits directly in the program's folder, so
    // its own name starts the path, e.g. "catalog-abc123/drivers/libA.so".
    std::string Relative(const std::string& file) const {
        return fs::path(dir_).filename().string() + "/drivers/" + file;
    }
    // Column 0 is the driver's name and column 1 its stored path, in the order the widget shows
    // them.
    std::vector<std::pair<std::string, std::string>> Rows(TFrmDriverList& list) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int i = 0; i < list.List()->topLevelItemCount(); ++i)
            rows.emplace_back(list.List()->topLevelItem(i)->text(0).toStdString(),
                              list.List()->topLevelItem(i)->text(1).toStdString());
        return rows;
    }
    // Only the permission bits are kept, so the 0600 checks compare owner read/write alone,
    // whatever the file type bits are.
    mode_t Mode() const {
        struct stat st {};
        stat(config_.Path().c_str(), &st);
        return st.st_mode & 0777;
    }
    // Answers the add dialog with a name and a path, pressing OK; the add dialog's result.
    static int Add(QDialog& dialog, const std::string& name, const std::string& path) {
        dialog.findChild<QLineEdit*>("edName")->setText(QString::fromStdString(name));
        dialog.findChild<QLineEdit*>("edPos")->setText(QString::fromStdString(path));
        // Clicking OK runs the dialog's own checks, so result() is Accepted only if they pass.
        dialog.findChild<QPushButton*>("btOK")->click();
        return dialog.result();
    }

    std::string dir_;
    TempDir settings_;
    ScopedConfig config_;
    // The tests set ui_.onModal before any action that opens a dialog; ui_ also counts dialogs and
    // keeps the message texts shown.
    AnsweringUi ui_;
};

// Merely constructing the list creates the missing settings file with mode 0600. With no rows,
// both OK ("Button1") and delete start disabled.
TEST_F(DriverCatalogTest, FirstUseMakesAnEmptySettingsFileAndOkStaysOff) {
    ASSERT_FALSE(fs::exists(config_.Path()));
    TFrmDriverList list;
    EXPECT_TRUE(fs::exists(config_.Path()));
    EXPECT_EQ(Mode(), 0600u);
    EXPECT_TRUE(Rows(list).empty());
    EXPECT_FALSE(list.findChild<QPushButton*>("Button1")->isEnabled());
    EXPECT_FALSE(list.findChild<QPushButton*>("btnDelete")->isEnabled());
    // Nothing to choose: the choice is refused and the path stays.
    std::string path = "/kept.so";
    // The dialog is returned with its own result and no button is pressed, so nothing is accepted
    // and ChooseDriver must leave path untouched.
    ui_.onModal = [](QDialog& dialog) { return dialog.result(); };
    EXPECT_FALSE(ChooseDriver(path));
    EXPECT_EQ(path, "/kept.so");
}

TEST_F(DriverCatalogTest, AddsReplacesByNameAndChoosesBackTheFullPath) {
    const std::string a = dir_ + "/drivers/libA.so";
    const std::string b = dir_ + "/drivers/libB.so";
    {
        // Scoping the list makes the settings file be read back only after the dialog is gone, so
        // the entries it checks were written by the adds themselves.
        TFrmDriverList list;
        ui_.onModal = [&](QDialog& dialog) { return Add(dialog, "本地 SQLite", a); };
        list.findChild<QPushButton*>("btnAdd")->click();
        ui_.onModal = [&](QDialog& dialog) { return Add(dialog, "其他", b); };
        list.findChild<QPushButton*>("btnAdd")->click();
        // The same name again: its row and its entry are replaced.
        ui_.onModal = [&](QDialog& dialog) { return Add(dialog, "本地 SQLite", b); };
        list.findChild<QPushButton*>("btnAdd")->click();
        // After the replacement, the row named 本地 SQLite comes after 其他, while the settings file
        // keeps that key in its first place. Both rows store the relative form of b.
        EXPECT_EQ(Rows(list), (std::vector<std::pair<std::string, std::string>>{
                                  {"其他", Relative("libB.so")}, {"本地 SQLite", Relative("libB.so")}}));
    }
    EXPECT_EQ(IniFile(config_.Path()).ReadSectionValues(TFrmDriverList::Section),
              (std::vector<std::pair<std::string, std::string>>{{"本地 SQLite", Relative("libB.so")},
                                                                {"其他", Relative("libB.so")}}));
    EXPECT_EQ(Mode(), 0600u);

    // Chosen back: the path preselects its row, the confirmed choice is the full path.
    std::string path = b;
    std::string preselected;
    ui_.onModal = [&](QDialog& dialog) {
        auto* list = dialog.findChild<QTreeWidget*>("ListView1");
        // value(0) yields null when nothing is selected, so the empty string is recorded instead
        // of dereferencing a missing item.
        preselected = list->selectedItems().value(0) ? list->selectedItems()[0]->text(0).toStdString() : "";
        // Row 1 is 本地 SQLite, and its stored relative path must expand back to the full path b.
        list->setCurrentItem(list->topLevelItem(1));
        dialog.findChild<QPushButton*>("Button1")->click();
        return dialog.result();
    };
    ASSERT_TRUE(ChooseDriver(path));
    EXPECT_EQ(preselected, "本地 SQLite");
    EXPECT_EQ(path, b);
    EXPECT_TRUE(TakeMessages().empty());
}

// Names are trimmed, so "   " keeps OK disabled while " A " enables it and yields "A". Each bad
// path is refused on OK with the same message: a missing file, a bare file name and a folder. Each
// time the dialog stays rejected and its whole text is selected for retyping.
TEST_F(DriverCatalogTest, TheAddDialogRefusesBlankNamesAndMissingFiles) {
    TFrmAddDriver dialog;
    auto* name = dialog.findChild<QLineEdit*>("edName");
    auto* pos = dialog.findChild<QLineEdit*>("edPos");
    auto* ok = dialog.findChild<QPushButton*>("btOK");
    EXPECT_FALSE(ok->isEnabled());
    name->setText("   ");
    pos->setText(QString::fromStdString(dir_ + "/drivers/libA.so"));
    EXPECT_FALSE(ok->isEnabled());
    name->setText(" A ");
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(dialog.DriverName(), "A");
    for (const std::string& bad : {dir_ + "/drivers/libNone.so", std::string("libA.so"), dir_ + "/drivers"}) {
        pos->setText(QString::fromStdString(bad));
        ok->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << bad;
        EXPECT_EQ(pos->selectedText(), pos->text()) << bad;
    }
    EXPECT_EQ(ui_.messages, std::vector<std::string>(3, "指明的文件目录不存在，请重新指定驱动程序的位置。"));
}

// Deleting acts on the current row without any confirmation. No dialog opens, the row and its key
// both go, and the file keeps mode 0600.
TEST_F(DriverCatalogTest, DeletesTheSelectedDriverWithoutAsking) {
    IniFile(config_.Path()).WriteString(TFrmDriverList::Section, "A", Relative("libA.so"));
    IniFile(config_.Path()).WriteString(TFrmDriverList::Section, "B", Relative("libB.so"));
    TFrmDriverList list;
    list.List()->setCurrentItem(list.List()->topLevelItem(0));
    EXPECT_TRUE(list.findChild<QPushButton*>("btnDelete")->isEnabled());
    list.findChild<QPushButton*>("btnDelete")->click();
    EXPECT_EQ(Rows(list), (std::vector<std::pair<std::string, std::string>>{{"B", Relative("libB.so")}}));
    EXPECT_EQ(IniFile(config_.Path()).ReadSection(TFrmDriverList::Section), std::vector<std::string>{"B"});
    EXPECT_EQ(Mode(), 0600u);
    EXPECT_EQ(ui_.dialogs, 0);
}

} // namespace
