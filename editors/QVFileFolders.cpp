#include "editors/QVFileFolders.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace {

// Kept in the user's settings file, so the next start of the program begins there too.
const char* const kSection = "Folders";
const char* const kFolderKeys[] = {"ReportFiles", "Pictures", "PdfFiles"};
const char* const kPdfKey = "LastPdf";

// What was chosen in this run: it stands even where the settings file cannot be written.
struct Remembered {
    std::array<QString, 3> folders;
    QString pdf;
};

Remembered& remembered() {
    static Remembered r;
    return r;
}

QString Setting(const char* key) {
    const std::string value = IniFile(OptionIniPath()).ReadString(kSection, key, std::string());
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

void KeepSetting(const char* key, const QString& value) {
    try {
        IniFile(OptionIniPath()).WriteString(kSection, key, value.toUtf8().toStdString());
    } catch (const EIniFileError&) {
        // Not kept for the next start; this run still has it.
    }
}

QString LastFolder(QVFileFolders::Kind kind) {
    const QString& folder = remembered().folders[size_t(kind)];
    return folder.isEmpty() ? Setting(kFolderKeys[kind]) : folder;
}

QString LastPdf() {
    return remembered().pdf.isEmpty() ? Setting(kPdfKey) : remembered().pdf;
}

} // namespace

namespace QVFileFolders {

QString StartFolder(Kind kind) {
    const QString folder = LastFolder(kind);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void Chosen(Kind kind, const QString& file) {
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    remembered().folders[size_t(kind)] = info.absolutePath();
    KeepSetting(kFolderKeys[kind], info.absolutePath());
    if (kind == PdfFiles) {
        remembered().pdf = info.absoluteFilePath();
        KeepSetting(kPdfKey, info.absoluteFilePath());
    }
}

QString ProposedPdf(const QString& docName) {
    const QString last = LastPdf();
    if (!last.isEmpty() && QFileInfo(QFileInfo(last).absolutePath()).isDir())
        return last;
    QString name = docName.isEmpty() ? QStringLiteral("print") : docName;
    name.replace(QLatin1Char('/'), QLatin1Char('_')); // a title is no path
    return QDir(StartFolder(PdfFiles)).filePath(name + ".pdf");
}

} // namespace QVFileFolders
