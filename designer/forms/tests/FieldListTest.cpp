#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "designer/forms/FrmFieldSelect.h"
#include "designer/forms/tests/DesignFixture.h"
#include "editors/tests/WidgetTestEnvironment.h"

namespace {

TEST(FieldList, ListsTheReportsFieldsOrNothing) {
    DesignFixture doc;
    TFrmFieldSelect window;
    EXPECT_EQ(window.objectName(), "FrmFieldSelect");
    EXPECT_EQ(window.windowTitle(), "属性列表");
    EXPECT_TRUE(window.Fill(&doc.report));
    ASSERT_EQ(window.LstField->count(), 5);
    EXPECT_EQ(window.LstField->item(4)->text(), "d");
    EXPECT_FALSE(window.Fill(nullptr));
    EXPECT_EQ(window.LstField->count(), 0);

    DesignFixture empty;
    empty.report.GetModel()->Fields->FreeAll();
    EXPECT_TRUE(window.Fill(&empty.report)); // a report without a data source lists nothing
    EXPECT_EQ(window.LstField->count(), 0);
}

TEST(FieldList, ADragCarriesItsReportAndOtherReportsRefuseIt) {
    DesignFixture doc, other;
    TFrmFieldSelect window;
    window.SetReport(&doc.report);
    window.LstField->item(1)->setSelected(true);
    window.LstField->item(3)->setSelected(true);
    std::unique_ptr<QMimeData> data(window.DragData());

    const auto own = TFrmFieldSelect::DroppedFields(data.get(), &doc.report);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0]->Name, "t");
    EXPECT_EQ(own[1]->Name, "b");
    EXPECT_TRUE(TFrmFieldSelect::DroppedFields(data.get(), &other.report).empty());
    QMimeData text;
    text.setText("t");
    EXPECT_TRUE(TFrmFieldSelect::DroppedFields(&text, &doc.report).empty());
}

TEST(FieldList, DoubleClickSelectsEveryFieldAndAPressKeepsTheSelection) {
    DesignFixture doc;
    TFrmFieldSelect window;
    window.SetReport(&doc.report);
    window.show();
    QWidget* viewport = window.LstField->viewport();
    const QPoint first = window.LstField->visualItemRect(window.LstField->item(0)).center();
    const QPoint third = window.LstField->visualItemRect(window.LstField->item(2)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, first); // nothing selected: a click selects
    EXPECT_EQ(window.LstField->selectedItems().size(), 1);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, third); // a press now starts a drag instead
    EXPECT_TRUE(window.LstField->item(0)->isSelected());
    EXPECT_FALSE(window.LstField->item(2)->isSelected());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, first);
    EXPECT_EQ(window.LstField->selectedItems().size(), 5);
}

TEST(FieldList, ADestroyedReportIsForgotten) {
    auto doc = std::make_unique<DesignFixture>();
    TFrmFieldSelect window;
    window.SetReport(&doc->report);
    static_cast<TQVToolWindow&>(window).ReportDestroyed(&doc->report);
    doc.reset();
    EXPECT_EQ(window.GetReport(), nullptr);
    EXPECT_EQ(window.LstField->count(), 0);
}

} // namespace
