#include "editors/QVWidgetUiService.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

#include <cmath>

#include "editors/FrmFontDialog.h"
#include "editors/FrmStringEditor.h"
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
    const QString chosen =
        QFileDialog::getOpenFileName(DialogParent(), "打开图片", Q(fileName), "位图 (*.bmp);;所有文件 (*)");
    if (chosen.isEmpty())
        return false;
    fileName = chosen.toStdString();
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
    QPrintDialog dialog(printer, DialogParent());
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintSelection |
                      QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    dialog.setMinMax(minPage, maxPage);
    if (dialog.exec() != QDialog::Accepted)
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
