// The palette "报表" of the form designer: the editor components, each made by its own entry.
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <functional>

#include "editors/QVColorList.h"
#include "editors/QVCustomPages.h"
#include "editors/QVEditorList.h"
#include "editors/QVPropertysList.h"

namespace {

// One Qt Designer palette entry. Its name, header and factory are fixed at construction, and every
// question the interface asks is answered from them or from a constant.
class DravikWidget : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    using Factory = std::function<QWidget*(QWidget*)>;
    DravikWidget(const QString& name, const QString& header, Factory factory, QObject* parent)
        : QObject(parent), FName(name), FHeader(header), FFactory(std::move(factory)) {}

    // The class name also serves as the tool tip and the What's This text.
    QString name() const override { return FName; }
    // All four entries share this group, so they appear together in one palette section.
    QString group() const override { return QStringLiteral("报表"); }
    QString toolTip() const override { return FName; }
    QString whatsThis() const override { return FName; }
    QString includeFile() const override { return FHeader; }
    QIcon icon() const override { return {}; }
    // Not containers: Designer will not let other widgets be dropped into these.
    bool isContainer() const override { return false; }
    // Each call builds a new widget through the factory, parented to the widget Designer passes
    // in.
    QWidget* createWidget(QWidget* parent) override { return FFactory(parent); }
    bool isInitialized() const override { return FInitialized; }
    // Initialization only sets the flag; the form editor is not used.
    void initialize(QDesignerFormEditorInterface*) override { FInitialized = true; }

private:
    QString FName;
    QString FHeader;
    Factory FFactory;
    bool FInitialized = false;
};

} // namespace

// The plugin's exported object. Designer finds it by the IID, creates it once, and asks
// customWidgets for the entries.
class DravikWidgets : public QObject, public QDesignerCustomWidgetCollectionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)
public:
    explicit DravikWidgets(QObject* parent = nullptr) : QObject(parent) {
        // Each entry is made with this collection as its parent, so Qt deletes the entries
        // together with the collection.
        FWidgets.append(new DravikWidget(
            "TQVColorList", "editors/QVColorList.h", [](QWidget* p) { return new TQVColorList(p); }, this));
        FWidgets.append(new DravikWidget(
            "TQVCustomPages", "editors/QVCustomPages.h", [](QWidget* p) { return new TQVCustomPages(p); },
            this));
        FWidgets.append(new DravikWidget(
            "TQVEditorList", "editors/QVEditorList.h", [](QWidget* p) { return new TQVEditorList(p); },
            this));
        FWidgets.append(new DravikWidget(
            "TQVPropertysList", "editors/QVPropertysList.h",
            [](QWidget* p) { return new TQVPropertysList(p); }, this));
    }
    // Returns a copy of the pointer list; the entries stay owned by the collection.
    QList<QDesignerCustomWidgetInterface*> customWidgets() const override { return FWidgets; }

private:
    QList<QDesignerCustomWidgetInterface*> FWidgets;
};

#include "DravikPlugin.moc"
