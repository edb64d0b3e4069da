/*
 * Shared helpers for the host's windows: the form font, running a file dialog and returning its
 * first chosen path, and installing Qt's Chinese translations once per application.
 */
#include "host/QVHostUi.h"

#include "editors/QVFileDialogLook.h"

#include "platform/Canvas.h"
#include "platform/UiService.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QFont QVFormFont() {
    QFont font(QString::fromStdString(ResolveFontFamily("宋体")));
    // A pixel size, not a point size, keeps the height at 12 pixels whatever the screen's DPI.
    font.setPixelSize(12);
    return font;
}

bool QVExecFileDialog(QFileDialog& dialog, std::string& file) {
    QVFileDialogLook::SetUp(dialog);
    if (uiService().ExecModal(dialog) != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    // A confirmed dialog with no file, or with an empty first path, counts as not chosen. When
    // several files are selected, only the first is returned.
    if (files.isEmpty() || files.first().isEmpty())
        return false;
    file = files.first().toStdString();
    return true;
}

bool QVLoadToolkitTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // One translator per application object, kept as its child.
    constexpr const char* kName = "QVToolkitTranslator";
    // Looking up the object name among the application's direct children makes repeated calls
    // install nothing more.
    if (app->findChild<QTranslator*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(app);
    translator->setObjectName(QLatin1String(kName));
    // The program speaks Chinese whatever the machine's locale is.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deleting the translator on failure leaves no named child, so a later call tries the load
        // again.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
