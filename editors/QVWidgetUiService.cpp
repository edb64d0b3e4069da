#include "editors/QVWidgetUiService.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>
#include <cmath>

#include "editors/FrmFontDialog.h"
#include "editors/FrmStringEditor.h"
#include "editors/QVFileDialogLook.h"
#include "editors/QVFileFolders.h"
#include "platform/ErrorChannel.h"

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QWidget* DialogParent() {
    if (QWidget* owner = uiService().DialogOwner())
        return owner;
    return QApplication::activeWindow();
}

// What a window manager's title bar takes beside its title: the window's icon, its three buttons
// and the margins between them.
constexpr int kTitleBarRoom = 120;
// The size a window manager's title is drawn at (bold, and usually larger than the program's
// own 12 px font).
constexpr int kTitlePixels = 15;

// The width a window needs for its whole title to show in a window manager's title bar.
int TitleBarWidth(const QWidget& window) {
    QFont font = window.font();
    font.setBold(true);
    font.setPixelSize(std::max(kTitlePixels, QFontInfo(window.font()).pixelSize()));
    return QFontMetrics(font).horizontalAdvance(window.windowTitle()) + kTitleBarRoom;
}

// A message box sizes itself to its text and buttons, and a short text under a longer title cut
// the title ("数据…接" for "数据库连接"): a strip across its grid keeps it as wide as the title.
void KeepTitleWhole(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int width = std::min(TitleBarWidth(box), box.screen()->availableGeometry().width());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace

int TQVWidgetUiService::MessageBox(const std::string& text, const std::string& caption, int buttons,
                                   int icon) {
    QMessageBox box(DialogParent());
    box.setWindowTitle(caption.empty() ? QApplication::applicationDisplayName() : Q(caption));
    box.setText(Q(text));
    switch (icon) {
    case iconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case iconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case iconWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    case iconInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<Choice> choices;
    switch (buttons) {
    case mbOKCancel:
        choices = {{QMessageBox::Ok, idOK}, {QMessageBox::Cancel, idCancel}};
        break;
    case mbYesNoCancel:
        choices = {{QMessageBox::Yes, idYes}, {QMessageBox::No, idNo}, {QMessageBox::Cancel, idCancel}};
        break;
    case mbYesNo:
        choices = {{QMessageBox::Yes, idYes}, {QMessageBox::No, idNo}};
        break;
    default:
        choices = {{QMessageBox::Ok, idOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (const auto& c : choices)
        set |= c.button;
    box.setStandardButtons(set);
    box.setDefaultButton(choices.front().button);
    KeepTitleWhole(box);
    const int result = box.exec();
    for (const auto& c : choices)
        if (result == c.button)
            return c.answer;
    return buttons == mbYesNo ? idNo : idCancel;
}

bool TQVWidgetUiService::InputBox(const std::string& caption, const std::string& prompt, std::string& value) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(DialogParent(), Q(caption), Q(prompt), QLineEdit::Normal, Q(value), &ok);
    if (ok)
        value = text.toStdString();
    return ok;
}

int TQVWidgetUiService::ExecModal(QDialog& dialog) {
    return dialog.exec();
}

void TQVWidgetUiService::Beep() {
    QApplication::beep();
}

bool TQVWidgetUiService::FontDialog(std::string& fontText) {
    FontSpec before;
    std::string error;
    if (!ReadFontText(fontText, before, error))
        NVError(error, "QVWidgetUiService", __LINE__); // the dialog starts from the default font
    TFrmFontDialog dialog(DialogParent());
    dialog.SetFontSpec(before);
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    fontText = WriteFontText(dialog.GetFontSpec());
    return true;
}

bool TQVWidgetUiService::OpenPictureDialog(std::string& fileName) {
    QFileDialog dialog(DialogParent(), "打开图片", QVFileFolders::StartFolder(QVFileFolders::Pictures),
                       "位图 (*.bmp);;所有文件 (*)");
    dialog.setObjectName("OpenPictureDialog");
    QVFileDialogLook::SetUp(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    QVFileFolders::Chosen(QVFileFolders::Pictures, chosen.first());
    fileName = chosen.first().toStdString();
    return true;
}

bool TQVWidgetUiService::TextDialog(const std::string&, std::string& text) {
    TFrmStringEditor editor(DialogParent());
    editor.SetText(text);
    if (editor.exec() != QDialog::Accepted)
        return false;
    text = editor.Text();
    return true;
}

bool TQVWidgetUiService::PrintDialog(QPrinter* printer, int minPage, int maxPage, int& kind, int& first,
                                     int& last) {
    // A PDF file is proposed where the last one went, under its name.
    const bool pdf = printer->outputFormat() == QPrinter::PdfFormat;
    if (pdf && printer->outputFileName().isEmpty())
        printer->setOutputFileName(QVFileFolders::ProposedPdf(printer->docName()));
    QPrintDialog dialog(printer, DialogParent());
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection |
                      QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(minPage, maxPage);
    // The file chosen is remembered by the print once it has written it.
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    switch (printer->printRange()) {
    case QPrinter::Selection:
        kind = 1;
        break;
    case QPrinter::PageRange:
        kind = 2;
        first = printer->fromPage();
        last = printer->toPage();
        break;
    default:
        kind = 0;
        break;
    }
    return true;
}
