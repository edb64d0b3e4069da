#include "editors/QVFileDialogLook.h"
#include "editors/QVFileFolders.h"
#include "editors/QVWidgetUiService.h"
#include "editors/tests/WidgetTestEnvironment.h"
#include "platform/IniFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace {

// Closes the modal dialog as soon as it shows, accepting or rejecting it.
void CloseNextDialog(bool accept) {
    QTimer::singleShot(0, [accept] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            accept ? dialog->accept() : dialog->reject();
    });
}

// The settings file of a test's own, where the dialogs keep their folders.
class TestSettingsFile {
public:
    TestSettingsFile() { qputenv("QUILVANE_CONFIG", Path().toUtf8()); }
    ~TestSettingsFile() { qunsetenv("QUILVANE_CONFIG"); }
    QString Path() const { return folder_.filePath("Option.ini"); }

private:
    QTemporaryDir folder_;
};

TEST(WidgetUiService, PrintDialogAnswersItsRangeOrCancels) {
    TestSettingsFile settings;
    TQVWidgetUiService ui;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    int kind = -1, first = 0, last = 0;
    CloseNextDialog(true);
    ASSERT_TRUE(ui.PrintDialog(&printer, 1, 5, kind, first, last));
    EXPECT_EQ(kind, 0); // all pages, as the dialog opens

    CloseNextDialog(false);
    EXPECT_FALSE(ui.PrintDialog(&printer, 1, 5, kind, first, last));
}

// Answers each dialog through a function instead of showing it.
class AnsweringWidgetUi : public TQVWidgetUiService {
public:
    int ExecModal(QDialog& dialog) override { return answer(dialog); }
    std::function<int(QDialog&)> answer;
};

// The picture dialog starts in the folder a picture was last chosen from, the PDF dialog proposes
// the last PDF file written; before either, or once that folder is gone, the user's home. Both
// are kept in the settings file for the next start.
TEST(WidgetUiService, PictureAndPdfDialogsStartWhereTheUserLastWorked) {
    TestSettingsFile settingsFile;
    const QString ini = settingsFile.Path();
    AnsweringWidgetUi ui;
    const QString home = QDir::homePath();
    QString started, chosen;
    ui.answer = [&](QDialog& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        started = files.directory().absolutePath();
        files.selectFile(chosen);
        return static_cast<int>(chosen.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
    };
    std::string file;
    EXPECT_FALSE(ui.OpenPictureDialog(file));
    EXPECT_EQ(started, home);
    {
        QTemporaryDir folder;
        chosen = folder.filePath("a.bmp");
        QFile(chosen).open(QIODevice::WriteOnly);
        ASSERT_TRUE(ui.OpenPictureDialog(file));
        EXPECT_EQ(file, chosen.toStdString());
        chosen.clear();
        ui.OpenPictureDialog(file);
        EXPECT_EQ(started, folder.path());
    }
    ui.OpenPictureDialog(file);
    EXPECT_EQ(started, home);

    QTemporaryDir folder;
    QString proposed;
    ui.answer = [&](QDialog& dialog) {
        QPrinter* printer = static_cast<QPrintDialog&>(dialog).printer();
        proposed = printer->outputFileName();
        printer->setOutputFileName(folder.filePath("out.pdf"));
        return static_cast<int>(QDialog::Accepted);
    };
    int kind = 0, first = 1, last = 1;
    for (const QString& expected : {QDir(home).filePath("print.pdf"), folder.filePath("out.pdf")}) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        const std::string before = IniFile(ini.toStdString()).ReadString("Folders", "LastPdf", "");
        ASSERT_TRUE(ui.PrintDialog(&printer, 1, 5, kind, first, last));
        EXPECT_EQ(proposed, expected);
        // The dialog only chose the file: it is remembered by the print that writes it.
        EXPECT_EQ(IniFile(ini.toStdString()).ReadString("Folders", "LastPdf", ""), before);
        QVFileFolders::Chosen(QVFileFolders::PdfFiles, printer.outputFileName());
    }
    const IniFile settings(ini.toStdString());
    EXPECT_EQ(settings.ReadString("Folders", "LastPdf", ""), folder.filePath("out.pdf").toStdString());
    EXPECT_EQ(settings.ReadString("Folders", "PdfFiles", ""), folder.path().toStdString());

    // A kind not chosen in this run starts where the settings file says: as after a restart.
    IniFile(ini.toStdString()).WriteString("Folders", "ReportFiles", folder.path().toStdString());
    EXPECT_EQ(QVFileFolders::StartFolder(QVFileFolders::ReportFiles), folder.path());
}

// A short text under a longer title: the box is as wide as the title takes in a window manager's
// bar (bold, 15 px, with the bar's icon and three buttons beside it), so the title shows whole.
TEST(WidgetUiService, AMessageBoxIsAsWideAsItsTitle) {
    TQVWidgetUiService ui;
    int width = 0, needed = 0;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            width = box->width();
            QFont bold = box->font();
            bold.setBold(true);
            bold.setPixelSize(15);
            needed = QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 4 * 24;
            box->button(QMessageBox::Ok)->click();
        }
    });
    EXPECT_EQ(ui.MessageBox("测试连接成功。", "数据库连接", UiService::mbOK, UiService::iconInformation),
              UiService::idOK);
    EXPECT_GT(needed, 0);
    EXPECT_GE(width, needed);
}

} // namespace

namespace {

// The file dialogs in detail view name the program's files by kind, and their size, type and
// date columns are as wide as what they show.
TEST(FileDialogLook, TypesNamedAndColumnsReadable) {
    QTemporaryDir folder;
    for (const char* name : {"月报.qvx", "logo.BMP", "out.pdf", "data.db", "notes.txt"}) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QVFileDialogLook::TypeNames names;
    const std::pair<const char*, const char*> kinds[] = {
        {"月报.qvx", "报表文件"}, {"logo.BMP", "位图"}, {"out.pdf", "PDF文件"}, {"data.db", "SQLite数据库"}};
    for (const auto& [name, kind] : kinds)
        EXPECT_EQ(names.type(QFileInfo(folder.filePath(QString::fromUtf8(name)))).toStdString(), kind)
            << name;
    EXPECT_NE(names.type(QFileInfo(folder.filePath("notes.txt"))).toStdString(), "报表文件");

    QFileDialog dialog(nullptr, "导入报表", folder.path());
    QVFileDialogLook::SetUp(dialog);
    EXPECT_EQ(dialog.viewMode(), QFileDialog::Detail);
    auto* view = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    dialog.show();
    QAbstractItemModel* model = view->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 5; }, 5000));
    QTest::qWait(200); // the types and dates come from the model's gathering thread
    const QFontMetrics metrics(view->font());
    for (int row = 0; row < 5; ++row)
        for (int column = 1; column < view->header()->count(); ++column) {
            const QString text = model->index(row, column, view->rootIndex()).data().toString();
            EXPECT_GE(view->header()->sectionSize(column), metrics.horizontalAdvance(text))
                << text.toStdString();
        }
}

} // namespace
