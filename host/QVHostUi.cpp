#include "host/QVHostUi.h"

#include "platform/Canvas.h"
#include "platform/UiService.h"

#include <QFileDialog>
#include <QFont>

QFont QVFormFont() {
    QFont font(QString::fromStdString(ResolveFontFamily("宋体")));
    font.setPixelSize(12);
    return font;
}

bool QVExecFileDialog(QFileDialog& dialog, std::string& file) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (uiService().ExecModal(dialog) != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return false;
    file = files.first().toStdString();
    return true;
}
