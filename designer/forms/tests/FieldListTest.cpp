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
    EXPECT_EQ(window.windowTitle(), "字段列表"); // as the menu names it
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

    // A press on a selected field that moves starts a drag of the selection and keeps it.
    shown.EscapeTheDrag();
    QTest::mousePress(viewport, Qt::LeftButton, {}, at(2));
    QMouseEvent move(QEvent::MouseMove, QPointF(at(2) + QPoint(0, 3 * QApplication::startDragDistance())),
                     viewport->mapToGlobal(QPointF(at(2))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    const auto drags = list->findChildren<QDrag*>(); // made for this press, deleted later
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(TFrmFieldSelect::DroppedFields(drags.front()->mimeData(), &doc.report).size(), 3u);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(2));
    EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at(0));
    EXPECT_EQ(list->selectedItems().size(), 5);
}

// A drag carries the field pressed: with the selection when that field is in it, else alone (and
// it becomes the selection); a press off the fields drags nothing. A hand settles before it
// drags: moves under the drag distance change nothing, one just past it starts the drag.
TEST(FieldList, ADragCarriesTheFieldPressedAfterSmallMoves) {
    const struct {
        const char* name;
        std::vector<int> selectedBefore;
        int pressed; // -1: below the last field
        std::vector<std::string> carried;
        std::vector<int> selectedAfter;
    } cases[] = {
        {"on a selected field", {1, 3}, 3, {"t", "b"}, {1, 3}},
        {"on an unselected field", {4}, 1, {"t"}, {1}},
        {"with nothing selected", {}, 2, {"f"}, {2}},
        {"off the fields", {4}, -1, {}, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownList shown;
        QListWidget* list = shown.list;
        QWidget* viewport = shown.viewport;
        const QPoint press = c.pressed >= 0 ? shown.At(c.pressed) : shown.At(4) + QPoint(0, 40);
        ASSERT_TRUE(viewport->rect().contains(press));
        auto send = [&](QPoint pos) {
            QMouseEvent move(QEvent::MouseMove, QPointF(pos), viewport->mapToGlobal(QPointF(pos)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        };
        auto selected = [&] {
            std::vector<int> rows;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->isSelected())
                    rows.push_back(i);
            return rows;
        };
        QTest::mouseClick(viewport, Qt::LeftButton, {}, shown.At(0)); // the list's own anchor at the first
        list->clearSelection();
        for (int row : c.selectedBefore)
            list->item(row)->setSelected(true);

        shown.EscapeTheDrag();
        QTest::mousePress(viewport, Qt::LeftButton, {}, press);
        const int distance = QApplication::startDragDistance();
        const int step = std::max(1, distance / 3);
        for (QPoint d : {QPoint(0, step), QPoint(step, step), QPoint(0, -step)})
            send(press + d);
        EXPECT_TRUE(list->findChildren<QDrag*>().empty());
        EXPECT_EQ(selected(), c.selectedBefore);
        send(press + QPoint(0, distance));
        const auto drags = list->findChildren<QDrag*>();
        std::vector<std::string> carried;
        if (!drags.empty())
            for (_QVFieldXch* field :
                 TFrmFieldSelect::DroppedFields(drags.front()->mimeData(), &shown.doc.report))
                carried.push_back(field->Name);
        EXPECT_EQ(carried, c.carried);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, press);
        EXPECT_EQ(selected(), c.selectedAfter);
    }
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
