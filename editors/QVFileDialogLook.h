// How the program's file dialogs look, wherever one is made: the toolkit's own dialog in detail
// view, its size, type and date columns as wide as what they show, and the program's own files
// named by their kind (the toolkit guesses a report file's type from its text).
#pragma once

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>

namespace QVFileDialogLook {

// The type column's names. Called from the file system model's gathering thread too: it reads
// nothing but the file's name.
class TypeNames : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isFile()) {
            const QString suffix = info.suffix().toLower();
            if (suffix == QLatin1String("qvx"))
                return QStringLiteral("报表文件");
            if (suffix == QLatin1String("bmp"))
                return QStringLiteral("位图");
            if (suffix == QLatin1String("pdf"))
                return QStringLiteral("PDF文件");
            if (suffix == QLatin1String("db") || suffix == QLatin1String("sqlite") ||
                suffix == QLatin1String("sqlite3"))
                return QStringLiteral("SQLite数据库");
        }
        return QFileIconProvider::type(info);
    }
};

inline void SetUp(QFileDialog& dialog) {
    static TypeNames names;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&names);
    dialog.setViewMode(QFileDialog::Detail);
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

} // namespace QVFileDialogLook
