/*
 * Tests for the property window (TFrmPropertys), run against a design document fixture. Each test
 * selects controls, a band or the report, then calls SetReport so the window fills its grid of
 * property rows. It then edits a row through the editor list's edit part, drop-down or custom
 * button, and checks the model values, the document's modify flag and its undo stack. Dialogs are
 * answered by ScriptedUi, and ShowActive gives the window real focus beside a separate surface
 * window for tests that send keys or move the focus. Rows are found by key, and each row's
 * property heads a Link chain through the selected controls.
 */
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <unistd.h>

#include "designer/forms/FrmPropertys.h"
#include "designer/forms/tests/DesignFixture.h"
#include "designer/forms/tests/ScriptedUi.h"
#include "editors/tests/WidgetTestEnvironment.h"
#include "model/KTControl.h"
#include "model/QVProperty.h"
#include "model/QVPropertyContain.h"
#include "platform/ErrorChannel.h"
#include "platform/tests/PaintSurface.h"
#include "utility/NVReportFile.h"

namespace {

// Members are built in declaration order, so the scripted UI service is installed before the
// document and window exist. They are destroyed in reverse, so the window goes before the document
// it may show, and the previous UI service comes back last.
struct PropertyWindow : ::testing::Test {
    ScriptedUi ui;
    DesignFixture doc;
    TFrmPropertys window;
    QWidget surface; // another window that takes the focus, as the design surface does

    // A fixed 174-pixel width and a shown window give the grid a real layout, which the
    // editor-position and scroll checks measure.
    PropertyWindow() {
        window.setGeometry(100, 100, 174, 475);
        window.show();
    }

    // Keyboard tests need the window active. The ASSERT here only returns from this helper, so a
    // failed activation fails the test but does not stop the caller.
    void ShowActive() {
        surface.setGeometry(400, 100, 100, 100);
        surface.setFocusPolicy(Qt::StrongFocus);
        surface.show();
        // The geometry is set again after the surface is shown, so every test that calls this
        // starts from the same window size.
        window.setGeometry(100, 100, 174, 475);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Scans the grid top to bottom and compares each row's property key; it gives -1 when no row
    // has the key.
    int RowOf(const std::string& key) const {
        for (int r = 0; r < window.QVPropertysList->rowCount(); ++r)
            if (window.RowProperty(r)->Key == key)
                return r;
        return -1;
    }
    // Column 1 is made current, and the window's own CurrentRow must follow the grid's selection
    // for the editor to belong to that row.
    void GoTo(const std::string& key) {
        const int row = RowOf(key);
        ASSERT_GE(row, 0) << key;
        window.QVPropertysList->setCurrentCell(row, 1);
        ASSERT_EQ(window.CurrentRow(), row);
    }
    // Keys in grid order, so two fills can be compared row for row.
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (int r = 0; r < window.QVPropertysList->rowCount(); ++r)
            keys.push_back(window.RowProperty(r)->Key);
        return keys;
    }
    // The line edit inside the editor list, where typed text and key clicks go.
    QLineEdit* Edit() const { return window.QVEditorList->EditPart(); }
    // Find's result is used unchecked, so this is only called on controls that have a Color
    // property.
    static int Color(TQVControl* c) { return c->GetModel()->Properties->Find("Color")->GetAsInteger(); }
};

// At the window's first size, every "name : class" of the sample report shows whole in the
// object picker.
TEST(PropertyWindowSize, TheSampleReportsObjectsShowWhole) {
    TNVReportFile file;
    // The sample report is loaded from its file, and its structure text is handed to a live
    // report.
    ASSERT_TRUE(file.LoadFromFile(QV_SAMPLE_REPORT));
    TQVReport report;
    ASSERT_TRUE(report.SetReportStruct(file.Report.GetMsgFieldsStr()));
    TFrmPropertys window;
    window.show();
    window.SetReport(&report);
    TQVEditorItems items;
    window.QVObjectListGetItems(items);
    // The check below means little on a small report, so the sample must list more than ten
    // objects.
    ASSERT_GT(items.size(), 10u);
    const QLineEdit* edit = window.QVObjectList->EditPart();
    const QFontMetrics metrics(edit->font());
    size_t widest = 0;
    for (const TQVEditorItem& item : items) {
        const QString text = QString::fromStdString(item.Text);
        // Four pixels are allowed beyond the text's advance inside the edit's contents rectangle.
        EXPECT_LE(metrics.horizontalAdvance(text) + 4, edit->contentsRect().width()) << item.Text;
        widest = std::max(widest, item.Text.size());
    }
    // The longest entry must be at least as long as the report footer's, so a long name is
    // actually measured.
    EXPECT_GE(widest, std::string("ReportFooter1 : TQVReportFooter").size());
    // The window is detached from the report before the locals go out of scope.
    window.SetReport(nullptr);
}

// The property lists the window makes kept for a selection are counted in the report memory
// budget beside the document's controls: past it the rows come from one list of each kind of
// control, made for the call, and no further control keeps one; within it every control's list
// is kept and linked. The rows are the same either way.
TEST_F(PropertyWindow, ListsKeptForASelectionCountInTheMemoryBudget) {
    std::vector<TQVControl*> controls;
    // i % 3 == 0 adds kind 1 (an edit) and the rest kind 17 (a label): i = 0 gives an edit, i = 1
    // and 2 give labels. The second argument is the Left value, which repeats every 100 controls.
    for (int i = 0; i < 200; ++i)
        controls.push_back(doc.Add(i % 3 ? 17 : 1, i % 100));
    doc.report.SelectControl(controls[0]);
    for (size_t i = 1; i < controls.size(); ++i)
        doc.report.SelectControl(controls[i], true);
    // controls[0] is left out of the count, so the expected values cover the other 199 controls.
    auto built = [&] {
        int count = 0;
        for (size_t i = 1; i < controls.size(); ++i)
            count += controls[i]->GetModel()->Properties.Built() ? 1 : 0;
        return count;
    };
    // The process id in the file name keeps parallel test runs from sharing one settings file.
    const std::string path = testing::TempDir() + "quilvane-propwin-" + std::to_string(getpid()) + ".ini";
    std::ofstream(path, std::ios::trunc) << "[Setting]\nMaxReportMemoryMB=1\n";
    // The variable is set only around the first SetReport. The second call runs without it, and
    // the expectations switch from no kept lists to 199.
    setenv("QUILVANE_CONFIG", path.c_str(), 1);
    window.SetReport(&doc.report);
    unsetenv("QUILVANE_CONFIG");
    std::remove(path.c_str());
    const std::vector<std::string> byKind = Keys();
    EXPECT_EQ(window.ListsKept(), 0);
    EXPECT_EQ(built(), 0);
    ASSERT_FALSE(byKind.empty());
    // Edits have no Caption, so the rows for this mixed selection must not include it.
    EXPECT_EQ(std::count(byKind.begin(), byKind.end(), "Caption"), 0); // a label's, not an edit's

    window.SetReport(&doc.report);
    EXPECT_EQ(Keys(), byKind);
    EXPECT_EQ(window.ListsKept(), 199);
    EXPECT_EQ(built(), 199);
    // Following Link from row 0 visits one property per selected control: 200 in all.
    int linked = 0;
    for (TQVProperty* p = window.RowProperty(0); p; p = p->Link)
        ++linked;
    EXPECT_EQ(linked, 200);
}

TEST_F(PropertyWindow, SharedRowsOfSeveralControlsAndOneUndoForAll) {
    TQVControl* a = doc.Add(17, 2);
    TQVControl* b = doc.Add(17, 30);
    TQVControl* e = doc.Add(1, 60);
    doc.report.SelectControl(a);
    doc.report.SelectControl(b, true);
    doc.report.SelectControl(e, true);
    window.SetReport(&doc.report);

    // The object picker shows the first selected control by name, with the label class.
    EXPECT_EQ(window.QVObjectList->GetEditText(), a->GetModel()->GetName() + " : TQVCLabel");
    const auto keys = Keys();
    ASSERT_FALSE(keys.empty());
    // None of these keys may be a row when labels and edits are selected together.
    for (const char* absent : {"Name", "Caption", "Field"})
        EXPECT_EQ(std::count(keys.begin(), keys.end(), absent), 0) << absent;
    for (const auto& key : keys) {
        for (TQVControl* c : {a, b, e}) {
            TQVProperty* p = c->GetModel()->Properties->Find(key);
            ASSERT_NE(p, nullptr) << key;
            // Every key that is shown must be stored and marked for multi-edit on each of the
            // three controls.
            EXPECT_TRUE(p->HasFlag(pfStored) && p->HasFlag(pfMultiEdit)) << key;
        }
    }
    // Each row links exactly the property of that key of every selected control.
    for (int r = 0; r < window.QVPropertysList->rowCount(); ++r) {
        std::set<TQVProperty*> linked, expected;
        for (TQVProperty* p = window.RowProperty(r); p; p = p->Link)
            linked.insert(p);
        for (TQVControl* c : {a, b, e})
            expected.insert(c->GetModel()->Properties->Find(window.RowProperty(r)->Key));
        EXPECT_EQ(linked, expected) << window.RowProperty(r)->Key;
    }

    // The values before the change, for the undo check below.
    const int before[] = {Color(a), Color(b), Color(e)};
    GoTo("Color");
    EXPECT_TRUE(window.QVEditorList->isVisible());
    EXPECT_EQ(window.QVEditorList->GetEditorStyle(), qvesPickList);
    EXPECT_EQ(window.QVEditorList->GetListStyle(), qvlsOwnerDraw);
    // The drop-down is opened, clRed is chosen by its item text, and CloseUp(true) accepts the
    // choice for every linked property.
    window.QVEditorList->DropDown();
    TQVEditorListBox* list = window.QVEditorList->ListPart();
    list->setCurrentRow(list->row(list->findItems("clRed", Qt::MatchExactly).front()));
    window.QVEditorList->CloseUp(true);
    for (TQVControl* c : {a, b, e})
        EXPECT_EQ(Color(c), clRed);

    EXPECT_TRUE(doc.report.ModifyFlag);
    ASSERT_TRUE(doc.report.CanUndo());
    // One Undo restores all three colours, so the change to three controls was recorded as a
    // single step.
    doc.report.Undo();
    EXPECT_EQ(Color(a), before[0]);
    EXPECT_EQ(Color(b), before[1]);
    EXPECT_EQ(Color(e), before[2]);
    EXPECT_TRUE(doc.report.CanRedo());
}

// An edit first in the selection: rows it alone has are taken out above the edited one when the
// window refills after the change, and the grid's current row must stay the edited row.
TEST_F(PropertyWindow, TheGridKeepsTheEditedRowCurrentAfterARefill) {
    TQVControl* e = doc.Add(1, 2);
    TQVControl* a = doc.Add(17, 30);
    doc.report.SelectControl(e);
    doc.report.SelectControl(a, true);
    window.SetReport(&doc.report);
    GoTo("Color");
    // Text set directly and then applied by the list's close-up, with no key events.
    window.QVEditorList->SetEditText("clRed");
    window.QVEditorListListCloseUp();
    EXPECT_EQ(Color(a), clRed);
    // The refill removes rows above Color that only the edit has. Both the window's row and the
    // grid's current row must move to Color's new index.
    window.SetReport(&doc.report); // the document's refresh after the change
    EXPECT_EQ(window.CurrentRow(), RowOf("Color"));
    EXPECT_EQ(window.QVPropertysList->currentRow(), RowOf("Color"));
}

TEST_F(PropertyWindow, TheReportItselfIsEditedWithoutUndo) {
    // With no current band, the report itself is the object shown.
    doc.report.ClearCurrentBand();
    ShowActive();
    window.SetReport(&doc.report);
    EXPECT_EQ(window.QVObjectList->GetEditText(), doc.report.GetModel()->GetName() + " : TQVReport");
    GoTo("Caption");
    // Cleared so that the check below sees the edit set the flag again.
    doc.report.ModifyFlag = false;
    Edit()->selectAll();
    // insert() puts the text in at once, without key clicks, as input-method text arrives.
    Edit()->insert("月报"); // typed through an input method
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(doc.report.GetModel()->Properties->Find("Caption")->GetAsText(), "月报");
    EXPECT_TRUE(doc.report.ModifyFlag);
    // Report edits record no undo step.
    EXPECT_FALSE(doc.report.CanUndo());
}

TEST_F(PropertyWindow, DownDropsTypedTextAndEnterAppliesIt) {
    TQVControl* a = doc.Add(17, 2);
    ShowActive();
    window.SetReport(&doc.report);
    TQVProperty* left = a->GetModel()->Properties->Find("Left");
    TQVProperty* top = a->GetModel()->Properties->Find("Top");
    GoTo("Left");
    const int row = window.CurrentRow();
    Edit()->selectAll();
    QTest::keyClicks(Edit(), "33");
    // Down moves to the next row without applying "33": Left keeps its stored 2, and the edit
    // shows the next row's text.
    QTest::keyClick(Edit(), Qt::Key_Down);
    EXPECT_EQ(window.CurrentRow(), row + 1);
    EXPECT_EQ(left->GetAsInteger(), 2);
    EXPECT_EQ(window.QVEditorList->GetEditText(),
              window.RowProperty(row + 1)->Attribute->GetText(window.RowProperty(row + 1)));
    EXPECT_TRUE(Edit()->hasFocus());

    GoTo("Top");
    Edit()->selectAll();
    // Spaces around the number are accepted, and Return stores 7.
    QTest::keyClicks(Edit(), " 7 ");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(top->GetAsInteger(), 7);
    Edit()->selectAll();
    // "7x" is not stored: Escape brings back "7" and clears the editor's modify flag.
    QTest::keyClicks(Edit(), "7x"); // rejected: the stored value shows again after Esc
    QTest::keyClick(Edit(), Qt::Key_Escape);
    EXPECT_EQ(window.QVEditorList->GetEditText(), "7");
    EXPECT_FALSE(window.QVEditorList->GetModifyFlag());
}

TEST_F(PropertyWindow, TypedTextGoesToTheObjectsShownWhenTheFocusLeaves) {
    TQVControl* a = doc.Add(17, 2);
    TQVControl* b = doc.Add(17, 30);
    doc.report.SelectControl(a);
    ShowActive();
    window.SetReport(&doc.report);
    GoTo("Width");
    Edit()->selectAll();
    QTest::keyClicks(Edit(), "44");
    // A click into the surface: the focus leaves first, then the surface selects another control.
    surface.activateWindow();
    surface.setFocus();
    QApplication::processEvents();
    doc.report.SelectControl(b);
    window.SetReport(&doc.report); // the document's refresh
    EXPECT_EQ(a->GetModel()->Properties->Find("Width")->GetAsInteger(), 44);
    // b's width stays at 20; only a took the typed value.
    EXPECT_EQ(b->GetModel()->Properties->Find("Width")->GetAsInteger(), 20);
    EXPECT_EQ(window.QVObjectList->GetObject(), static_cast<TQVObject*>(b));
}

TEST_F(PropertyWindow, TheBuilderSetsTheFirstControlOnly) {
    TQVControl* e1 = doc.Add(1, 2);
    TQVControl* e2 = doc.Add(1, 30);
    doc.report.SelectControl(e1);
    doc.report.SelectControl(e2, true);
    window.SetReport(&doc.report);
    GoTo("Field");
    EXPECT_EQ(window.QVEditorList->GetEditorStyle(), qvesCustomPickList);
    // While in scope, the builder answers "[t]" when the window opens it.
    ScriptedBuilder builder("[t]");
    window.QVEditorListCustomClick();
    EXPECT_EQ(builder.shown, 1);
    EXPECT_EQ(e1->GetModel()->Properties->Find("Field")->GetAsText(), "[t]");
    // Only the first selected edit gets the builder's text.
    EXPECT_EQ(e2->GetModel()->Properties->Find("Field")->GetAsText(), "");
    // Undo clears the field again, so the step was recorded before the dialog opened.
    doc.report.Undo(); // recorded before the dialog opened
    EXPECT_EQ(e1->GetModel()->Properties->Find("Field")->GetAsText(), "");

    TQVEditorItems items;
    // The Field drop-down lists five items, the last being "[d]".
    window.QVEditorListGetItems(items);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[4].Text, "[d]");
}

// The font dialog edits the text colour too: the label draws in it and the report text keeps it.
TEST_F(PropertyWindow, TheFontDialogSetsTheTextColour) {
    TQVControl* label = doc.Add(17, 2);
    doc.report.SelectControl(label);
    window.SetReport(&doc.report);
    GoTo("Font");
    TQVProperty* font = label->GetModel()->Properties->Find("Font");
    // Paints the label onto a white 120 x 40 image and counts strongly red pixels: red above 160,
    // with green and blue below 90.
    auto redPixels = [&] {
        QImage image = WhiteImage(120, 40);
        QPainter painter(&image);
        Canvas canvas(&painter);
        label->GetModel()->Paint(&canvas);
        painter.end();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 160 && c.green() < 90 && c.blue() < 90;
            }
        return n;
    };
    EXPECT_EQ(redPixels(), 0);
    std::string offered;
    // The font dialog is answered by parsing the offered text, setting the colour to clRed,
    // writing the text back and accepting it.
    ui.font = [&](std::string& text) {
        offered = text;
        FontSpec spec;
        std::string error;
        EXPECT_TRUE(ReadFontText(text, spec, error));
        spec.Color = clRed;
        text = WriteFontText(spec);
        return true;
    };
    window.QVEditorListCustomClick();
    // Only the second field of the font text changes, from the offered value to the one
    // WriteFontText gave for clRed.
    EXPECT_EQ(offered, "宋体;-2147483640;-12;0;");
    EXPECT_EQ(font->GetAsText(), "宋体;255;-12;0;");
    EXPECT_GT(redPixels(), 10);
    // The new font text is kept in the report's structure text.
    EXPECT_NE(doc.report.GetReportStruct().find("宋体;255;-12;0;"), std::string::npos);
    doc.report.Undo();
    // Undo brings back exactly the text the dialog was offered.
    EXPECT_EQ(font->GetAsText(), offered);
}

TEST_F(PropertyWindow, TheEditorFollowsTheRowAndTheColumnBorder) {
    doc.Add(17, 2);
    window.resize(174, 200);
    ShowActive();
    // Resized again after ShowActive, which sets the height back to 475, so that the grid has to
    // scroll.
    window.resize(174, 200);
    window.SetReport(&doc.report);
    GoTo("Left");
    ASSERT_TRUE(window.QVEditorList->isVisible());
    QScrollBar* bar = window.QVPropertysList->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // With the current row scrolled out of sight, the editor hides; scrolling back shows it again.
    bar->setValue(bar->maximum());
    EXPECT_FALSE(window.QVEditorList->isVisible());
    bar->setValue(0);
    EXPECT_TRUE(window.QVEditorList->isVisible());
    const QRect cell =
        window.QVPropertysList->visualRect(window.QVPropertysList->model()->index(window.CurrentRow(), 0));
    // The editor sits one pixel above the top of the row's cell, mapped into pnlPropertys.
    EXPECT_EQ(window.QVEditorList->y(),
              window.QVPropertysList->viewport()->mapTo(window.pnlPropertys, cell.topLeft()).y() - 1);

    QWidget* viewport = window.QVPropertysList->viewport();
    // Pressing at x 80 and releasing at x 100 on the top row drags the column border. The label
    // width then reads 100.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(80, 3));
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 3), viewport->mapToGlobal(QPointF(100, 3)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 3));
    EXPECT_EQ(window.QVEditorList->GetLabelWidth(), 100);
}

TEST_F(PropertyWindow, TheObjectPickerChoosesWhatIsShown) {
    TQVControl* a = doc.Add(17, 2);
    TQVControl* b = doc.Add(17, 30);
    doc.report.ClearCurrentBand();
    window.SetReport(&doc.report);
    TQVEditorItems items;
    window.QVObjectListGetItems(items);
    // The detail band is item 1, and b is item 3.
    ASSERT_EQ(items.size(), 4u); // the report, the detail band, two labels
    EXPECT_EQ(items[0].Text, doc.report.GetModel()->GetName() + " : TQVReport");
    EXPECT_EQ(items[1].Text, "Detail1 : TQVDetail");

    window.QVObjectList->SetObject(items[3].Object);
    // Closing the picker on b makes the detail band current and selects b alone.
    window.QVObjectListListCloseUp();
    EXPECT_EQ(doc.report.GetCurrentBand(), doc.report.GetDetail());
    ASSERT_EQ(doc.report.Selection().Count(), 1);
    EXPECT_EQ(doc.report.Selection().Get(0), b);

    window.QVObjectList->SetObject(items[1].Object);
    // Picking the band clears the control selection. After a refresh, the picker names the band.
    window.QVObjectListListCloseUp();
    EXPECT_EQ(doc.report.Selection().Count(), 0);
    window.SetReport(&doc.report);
    EXPECT_EQ(window.QVObjectList->GetEditText(), "Detail1 : TQVDetail");

    window.QVObjectList->SetObject(items[0].Object);
    // Picking the report item makes the report current.
    window.QVObjectListListCloseUp();
    EXPECT_TRUE(doc.report.IsReportCurrent());
    (void)a;
}

TEST_F(PropertyWindow, ADestroyedReportIsForgotten) {
    auto other = std::make_unique<DesignFixture>();
    window.SetReport(&other->report);
    // The notice arrives through the TQVToolWindow interface, before the report is actually
    // destroyed.
    TQVToolWindow& tool = window;
    tool.ReportDestroyed(&other->report);
    other.reset();
    EXPECT_EQ(window.GetReport(), nullptr);
    // After the notice, the window holds no report and the grid has no rows.
    EXPECT_EQ(window.QVPropertysList->rowCount(), 0);
    window.QVEditorListExit(); // nothing to apply to
    window.DeleteRow(3);       // a row outside the grid: a failed check, nothing deleted
}

} // namespace

namespace {

// A band is not made higher than the print engine takes a page; the refused text gives way to
// the stored height, and nothing is recorded.
TEST_F(PropertyWindow, BandHeightStopsAtTheEngineLimit) {
    // Errors are collected as "operation: message" lines while this test runs. The previous
    // presenter is put back at the end.
    ErrorChannel::clear();
    std::vector<std::string> reported;
    const ErrorChannel::Presenter previous =
        ErrorChannel::setPresenter([&](const std::string& op, const std::vector<ErrorRecord>& records) {
            for (const ErrorRecord& r : records)
                reported.push_back(op + ": " + r.message);
        });
    // The detail band is selected, and no control is, so the band's rows are shown.
    TQVBand* detail = doc.report.GetDetail();
    detail->Select(true);
    doc.report.ClearSelection();
    ShowActive();
    window.SetReport(&doc.report);
    GoTo("Height");
    Edit()->selectAll();
    // 10001 is refused: the height stays 25, one error is reported, the edit shows "25" again and
    // no undo step is kept.
    QTest::keyClicks(Edit(), "10001");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(detail->GetHeight(), 25);
    EXPECT_EQ(reported, std::vector<std::string>{"设置属性值: 带区的高度不能大于10000毫米"});
    EXPECT_EQ(window.QVEditorList->GetEditText(), "25");
    EXPECT_FALSE(doc.report.CanUndo());
    Edit()->selectAll();
    // 10000 itself is accepted, and no further error is reported.
    QTest::keyClicks(Edit(), "10000");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(detail->GetHeight(), 10000);
    EXPECT_EQ(reported.size(), 1u);
    ErrorChannel::setPresenter(previous);
}

// Typed heights of 0 or less store 1, as every other path does: the text reads back as written.
TEST_F(PropertyWindow, BandHeightOfZeroOrLessIsOne) {
    TQVBand* detail = doc.report.GetDetail();
    detail->Select(true);
    doc.report.ClearSelection();
    window.SetReport(&doc.report);
    // Each typed value must store 1. The structure text read back through a second report must
    // then come out unchanged.
    for (const char* typed : {"-3", "0"}) {
        GoTo("Height");
        window.QVEditorList->SetEditText(typed);
        window.QVEditorListListCloseUp();
        EXPECT_EQ(detail->GetHeight(), 1) << typed;
        const std::string text = doc.report.GetReportStruct();
        TQVReport other;
        other.SetReportStruct(text);
        EXPECT_EQ(other.GetReportStruct(), text) << typed;
        // The height is reset so the next typed value starts from 25.
        detail->SetHeight(25);
    }
}

// The report shown while controls are selected (select all): the report is edited, and no step
// is recorded against the controls; a value that changes nothing leaves the document unmodified.
TEST_F(PropertyWindow, AReportEditWithControlsSelectedRecordsNoStep) {
    doc.Add(17, 2);
    // Cleared so that CanUndo below only reflects this edit.
    doc.report.GetRedoUndo()->Clear();
    doc.report.ClearCurrentBand();
    // The one label is selected, but with no current band the report is what the window shows.
    doc.report.SelectAll();
    ASSERT_EQ(doc.report.Selection().Count(), 1);
    window.SetReport(&doc.report);
    GoTo("Caption");
    window.QVEditorList->SetEditText("月报");
    window.QVEditorListListCloseUp();
    EXPECT_EQ(doc.report.GetModel()->GetCaption(), "月报");
    EXPECT_FALSE(doc.report.CanUndo());
    doc.report.ModifyFlag = false;
    // Applying the caption it already has leaves the modify flag false.
    window.QVEditorList->SetEditText("月报");
    window.QVEditorListListCloseUp();
    EXPECT_FALSE(doc.report.ModifyFlag);
}

} // namespace
