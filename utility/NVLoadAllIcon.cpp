#include "platform/UiService.h"
#include "utility/CustomImageList.h"
#include "utility/NVFunctions.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>

namespace {

// The icon theme's icon for files named like this one; found by name alone, no file is made.
QIcon FileTypeIcon(const QString& fileName) {
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    return icon;
}

// The icon folders of the XDG data directories.
QStringList SystemIconPaths() {
    QStringList paths{QDir::homePath() + QStringLiteral("/.icons")};
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : (home + QLatin1Char(':') + dirs).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        paths << dir + QStringLiteral("/icons");
    return paths;
}

// Outside a desktop session Qt knows no theme: use one that is installed.
QString InstalledTheme(const QStringList& paths) {
    static const char* const preferred[] = {"Adwaita", "breeze", "gnome", "oxygen", "Tango", "hicolor"};
    for (const char* name : preferred)
        for (const QString& path : paths)
            if (QFileInfo::exists(path + QLatin1Char('/') + QLatin1String(name) +
                                  QStringLiteral("/index.theme")))
                return QLatin1String(name);
    return {};
}

// Makes an installed theme usable for the scope when the session gives none, and leaves the
// application's settings as they were.
class ThemeScope {
public:
    ThemeScope() : FTheme(QIcon::themeName()), FPaths(QIcon::themeSearchPaths()) {
        if (!FTheme.isEmpty())
            return;
        const QStringList paths = FPaths + SystemIconPaths();
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(InstalledTheme(paths));
    }
    ~ThemeScope() {
        if (!FTheme.isEmpty())
            return;
        QIcon::setThemeName(FTheme);
        QIcon::setThemeSearchPaths(FPaths);
    }

private:
    QString FTheme;
    QStringList FPaths;
};

} // namespace

void NVLoadAllIcon(TStrings* names, TCustomImageList* images, int large) {
    if (!images)
        return;
    images->Clear();
    images->Width = images->Height = large == 1 ? 32 : 16;
    if (!names)
        return;
    const QSize size(images->Width, images->Height);
    const ThemeScope theme;
    for (const auto& entry : *names) {
        QImage image;
        // Pictures can only be made inside a running GUI application.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            const QIcon icon = FileTypeIcon(QStringLiteral("LoadAllIcon") + QString::fromStdString(entry));
            if (!icon.isNull())
                image = icon.pixmap(size).toImage();
        }
        if (image.isNull()) {
            uiService().MessageBox("无法得到图标，\n请检查所传参数!", "", UiService::mbOK);
            continue;
        }
        if (image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        images->Add(image);
    }
}
