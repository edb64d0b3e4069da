#include "editors/QVFileFolders.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace {

struct Remembered {
    std::array<QString, 3> folders;
    QString pdf;
};

Remembered& remembered() {
    static Remembered r;
    return r;
}

} // namespace

namespace QVFileFolders {

QString StartFolder(Kind kind) {
    const QString& folder = remembered().folders[size_t(kind)];
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

void Chosen(Kind kind, const QString& file) {
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    remembered().folders[size_t(kind)] = info.absolutePath();
    if (kind == PdfFiles)
        remembered().pdf = info.absoluteFilePath();
}

QString ProposedPdf(const QString& docName) {
    const QString& last = remembered().pdf;
    if (!last.isEmpty() && QFileInfo(QFileInfo(last).absolutePath()).isDir())
        return last;
    QString name = docName.isEmpty() ? QStringLiteral("print") : docName;
    name.replace(QLatin1Char('/'), QLatin1Char('_')); // a title is no path
    return QDir(StartFolder(PdfFiles)).filePath(name + ".pdf");
}

} // namespace QVFileFolders
