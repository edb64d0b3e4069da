#include <QApplication>
#include <QDrag>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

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

// The list shown for a report, driven with the mouse.
struct ShownList {
    ShownList() {
        window.SetReport(&doc.report);
        window.show();
    }
    QPoint At(int row) const { return list->visualItemRect(list->item(row)).center(); }
    // Escape, once the drag that starts next runs (where the platform runs it in a loop of its own).
    void EscapeTheDrag() {
        escape.setSingleShot(true);
        QObject::connect(&escape, &QTimer::timeout, [this] { QTest::keyClick(list, Qt::Key_Escape); });
        escape.start(0);
    }

    DesignFixture doc;
    TFrmFieldSelect window;
    QListWidget* list = window.LstField;
    QWidget* viewport = list->viewport();
    QTimer escape;
};

TEST(FieldList, ClicksSelectDragsKeepTheSelectionDoubleClickSelectsAll) {
    ShownList shown;
    DesignFixture& doc = shown.doc;
    QListWidget* list = shown.list;
    QWidget* viewport = shown.viewport;
    auto at = [&](int row) { return shown.At(row); };
    auto selected = [&] {
        std::vector<int> rows;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected())
                rows.push_back(i);
        return rows;
    };
    // Each click after a selection exists: a press that ends without a drag selects.
    const struct {
        int row;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> expected;
    } clicks[] = {
        {0, {}, {0}},                     // nothing selected yet
        {2, {}, {2}},                     // another field: it alone
        {4, Qt::ControlModifier, {2, 4}}, // Ctrl adds
        {1, Qt::ControlModifier, {1, 2, 4}},
        {2, Qt::ControlModifier, {1, 4}}, // Ctrl on a selected one takes it out
        {3, {}, {3}},
        {1, Qt::ShiftModifier, {1, 2, 3}}, // Shift: the run from the current field
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.row);
        QTest::mouseClick(viewport, Qt::LeftButton, click.modifiers, at(click.row));
        EXPECT_EQ(selected(), click.expected);
    }

    // A press that moves starts a drag of the selection and keeps it.
    shown.EscapeTheDrag();
    QTest::mousePress(viewport, Qt::LeftButton, {}, at(4));
    QMouseEvent move(QEvent::MouseMove, QPointF(at(4) + QPoint(0, 3 * QApplication::startDragDistance())),
                     viewport->mapToGlobal(QPointF(at(4))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    const auto drags = list->findChildren<QDrag*>(); // made for this press, deleted later
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(TFrmFieldSelect::DroppedFields(drags.front()->mimeData(), &doc.report).size(), 3u);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(4));
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at(0));
    EXPECT_EQ(list->selectedItems().size(), 5);
}

// A hand settles before it drags: moves under the drag distance neither change the selection nor
// what the drag then carries, which is what was selected when the button went down.
TEST(FieldList, ADragAfterSmallMovesCarriesWhatWasSelectedAtThePress) {
    ShownList shown;
    QListWidget* list = shown.list;
    QWidget* viewport = shown.viewport;
    auto at = [&](int row) { return shown.At(row); };
    auto send = [&](QPoint pos) {
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at(0)); // the list's own anchor at the first
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at(3));
    ASSERT_EQ(list->selectedItems().size(), 1);
    ASSERT_TRUE(list->item(3)->isSelected());

    shown.EscapeTheDrag();
    QTest::mousePress(viewport, Qt::LeftButton, {}, at(3));
    const int step = std::max(1, QApplication::startDragDistance() / 3);
    for (QPoint d : {QPoint(0, step), QPoint(step, step), QPoint(0, -step)})
        send(at(3) + d);
    EXPECT_TRUE(list->findChildren<QDrag*>().empty());
    EXPECT_EQ(list->selectedItems().size(), 1);
    send(at(3) + QPoint(0, 3 * QApplication::startDragDistance()));
    const auto drags = list->findChildren<QDrag*>();
    ASSERT_EQ(drags.size(), 1);
    const auto dropped = TFrmFieldSelect::DroppedFields(drags.front()->mimeData(), &shown.doc.report);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]->Name, list->item(3)->text().toStdString());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(3));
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
