// The palette "报表" of the form designer, where the plug-in is built.
#ifdef DRAVIK_DESIGNER_PLUGIN

#include <QPluginLoader>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <gtest/gtest.h>

#include "editors/tests/WidgetTestEnvironment.h"

namespace {

// The plug-in path comes from the build. Each offered widget must sit in the same palette group
// and create an object whose class name equals the name it advertises.
TEST(DesignerPlugin, OffersTheEditorComponentsOnOnePage) {
    QPluginLoader loader(DRAVIK_DESIGNER_PLUGIN);
    QObject* instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    auto* collection = qobject_cast<QDesignerCustomWidgetCollectionInterface*>(instance);
    ASSERT_NE(collection, nullptr);
    QStringList names;
    for (QDesignerCustomWidgetInterface* widget : collection->customWidgets()) {
        EXPECT_EQ(widget->group(), "报表");
        // A fresh parent for each widget deletes the created widget at the end of that pass.
        QWidget parent;
        QWidget* made = widget->createWidget(&parent);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->metaObject()->className(), widget->name());
        names << widget->name();
    }
    // Sorting makes the check independent of the order in which the collection lists its widgets.
    names.sort();
    EXPECT_EQ(names.join(","), "TQVColorList,TQVCustomPages,TQVEditorList,TQVPropertysList");
    loader.unload(); // frees the collection
}

} // namespace

#endif
