// The select tool with mouse and keys: selecting, moving across bands, copying, resizing by the
// grips, band heights, keys, field drops and the key hook.
#include <QMimeData>
#include <QShortcut>

#include "designer/forms/FrmFieldSelect.h"
#include "designer/forms/tests/ScriptedUi.h"
#include "designer/surface/QVPopupMenu.h"
#include "designer/surface/tests/SurfaceFixture.h"
#include "model/QVExchange.h"

namespace {

// A drop as the drag machinery delivers it: entered first, then dropped.
void DropOn(QWidget* w, QPointF at, const QMimeData* data) {
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(w, &enter);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(w, &drop);
}

TEST_F(Surface, ClickSelectsAndDragMovesByRoundedMillimetres) {
    struct Case {
        int px, mm;
    };
    for (const Case& k : {Case{1, 0}, Case{2, 1}, Case{5, 1}, Case{6, 2}, Case{-2, -1}}) {
        SCOPED_TRACE(k.px);
        TQVControl* c = Label(detail, TRect(10, 2, 40, 7));
        QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(2, 2)); // empty: nothing selected
        EXPECT_EQ(report->Selection().Count(), 0);
        const QPoint inside(60, 16);
        Drag(inside, inside + QPoint(k.px, k.px));
        ASSERT_EQ(report->Selection().Count(), 1);
        EXPECT_EQ(report->Selection().Get(0), c);
        EXPECT_EQ(Bounds(c), TRect(10 + k.mm, 2 + k.mm, 40 + k.mm, 7 + k.mm));
        // Undo takes back the move, or, when nothing moved, the add itself.
        EXPECT_TRUE(report->Undo());
        EXPECT_EQ(report->Controls().Count(), k.mm == 0 ? 0 : 1);
        if (k.mm != 0) {
            EXPECT_EQ(Bounds(c), TRect(10, 2, 40, 7));
            EXPECT_TRUE(report->Undo());
        }
        EXPECT_EQ(report->Controls().Count(), 0);
    }
}

TEST_F(Surface, TopmostIsHitAndShiftClickTogglesWhatLiesUnderThePoint) {
    TQVControl* below = Label(detail, TRect(10, 2, 40, 7));
    TQVControl* above = Label(detail, TRect(20, 3, 50, 9));
    TQVControl* far = Label(detail, TRect(60, 2, 70, 5));
    const QPoint overlap(4 * 25, 4 * 5);
    QTest::mouseClick(client, Qt::LeftButton, {}, overlap);
    ASSERT_EQ(report->Selection().Count(), 1);
    EXPECT_EQ(report->Selection().Get(0), above);
    QTest::mouseClick(client, Qt::LeftButton, Qt::ShiftModifier, overlap);
    EXPECT_FALSE(Selected(above));
    EXPECT_TRUE(Selected(below));
    // Clicking a control of a multiple selection keeps the selection: all of it moves.
    report->SelectControl(far, true);
    Drag(QPoint(4 * 65, 4 * 3), QPoint(4 * 65 + 8, 4 * 3));
    EXPECT_EQ(Bounds(below), TRect(12, 2, 42, 7));
    EXPECT_EQ(Bounds(far), TRect(62, 2, 72, 5));
    EXPECT_EQ(Bounds(above), TRect(20, 3, 50, 9));
}

TEST_F(Surface, RubberBandReachesTheControlsOfEveryBandItCovers) {
    TQVControl* top = Label(header, TRect(10, 2, 20, 5));
    TQVControl* mid = Label(detail, TRect(10, 2, 20, 5));
    TQVControl* aside = Label(detail, TRect(60, 2, 70, 5));
    TQVControl* line = report->AddControl(detail, 20, TRect(30, 9, 40, 12));
    report->SetSelectionBounds({TRect(30, 9, 40, 9)}); // a line of no height
    report->ClearSelection();
    const TRect h = rc->BandClientRect(header), d = rc->BandClientRect(detail);
    // From empty paper of the detail up into the page header, over two labels and the line.
    const QPoint from(4 * 45, 4 * 12);
    const QPoint to(4 * 5, h.Top - d.Top + 4 * 1);
    Drag(from, to);
    EXPECT_TRUE(Selected(top));
    EXPECT_TRUE(Selected(mid));
    EXPECT_TRUE(Selected(line));
    EXPECT_FALSE(Selected(aside));
    EXPECT_TRUE(rc->Overlay()->Feedback().IsEmpty()); // the rubber band is gone
}

TEST_F(Surface, DraggedIntoAnotherBandOrItsTitleStrip) {
    TQVControl* c = Label(detail, TRect(10, 2, 40, 7));
    const TRect h = rc->BandClientRect(header), d = rc->BandClientRect(detail);
    const QPoint grab(4 * 20, 4 * 4);
    // Up by whole millimetres until its top lies 14 px (3.5 mm) into the page header's client.
    const QPoint into(grab.x() + 8, grab.y() + h.Top - d.Top + 6);
    QTest::mousePress(client, Qt::LeftButton, {}, grab);
    QTest::mouseMove(client, into);
    const TQVFeedback& frames = rc->Overlay()->Feedback(); // a frame where it would land
    ASSERT_EQ(frames.Frames.size(), 1u);
    EXPECT_EQ(frames.Frames[0].top(), h.Top + 14);
    QTest::mouseRelease(client, Qt::LeftButton, {}, into);
    EXPECT_EQ(c->GetBand(), header);
    EXPECT_EQ(Bounds(c), TRect(12, 3, 42, 8)); // measured from the page header's client
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(c->GetBand(), detail);
    EXPECT_EQ(Bounds(c), TRect(10, 2, 40, 7));

    // Its top dropped into the detail's own title strip: it lands at the top of the client.
    Drag(grab, QPoint(grab.x(), grab.y() - 4 * 2 - 10));
    EXPECT_EQ(c->GetBand(), detail);
    EXPECT_EQ(Bounds(c), TRect(10, 0, 40, 5));
}

TEST_F(Surface, CtrlHeldAtTheReleaseCopies) {
    TQVControl* a = Label(detail, TRect(10, 2, 20, 5));
    TQVControl* b = Label(detail, TRect(30, 2, 40, 5));
    report->SelectAll();
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(4 * 12, 4 * 3));
    QTest::mouseMove(client, QPoint(4 * 12 + 20, 4 * 3));
    QTest::mouseMove(client, QPoint(4 * 12 + 40, 4 * 3));
    QTest::mouseRelease(client, Qt::LeftButton, Qt::ControlModifier, QPoint(4 * 12 + 40, 4 * 3));
    ASSERT_EQ(report->Controls().Count(), 4);
    EXPECT_EQ(Bounds(a), TRect(10, 2, 20, 5)); // the sources stay
    EXPECT_EQ(Bounds(b), TRect(30, 2, 40, 5));
    ASSERT_EQ(report->Selection().Count(), 2);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        TQVControl* copy = report->Selection().Get(i);
        EXPECT_NE(copy, a);
        EXPECT_NE(copy, b);
        EXPECT_EQ(copy->GetBand(), detail);
        names.push_back(copy->GetModel()->GetName());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Label3", "Label4"}));
    TRect moved[2] = {Bounds(report->Selection().Get(0)), Bounds(report->Selection().Get(1))};
    std::sort(std::begin(moved), std::end(moved), [](TRect x, TRect y) { return x.Left < y.Left; });
    EXPECT_EQ(moved[0], TRect(20, 2, 30, 5));
    EXPECT_EQ(moved[1], TRect(40, 2, 50, 5));
    EXPECT_TRUE(report->Undo()); // one step takes both copies away
    EXPECT_EQ(report->Controls().Count(), 2);
}

TEST_F(Surface, SelectionOverTwoBandsOnlyMovesSideways) {
    TQVControl* a = Label(header, TRect(10, 2, 20, 5));
    TQVControl* b = Label(detail, TRect(10, 2, 20, 5));
    report->SelectAll();
    Drag(QPoint(4 * 12, 4 * 3), QPoint(4 * 12 + 8, 4 * 3 + 40));
    EXPECT_EQ(Bounds(a), TRect(12, 2, 22, 5));
    EXPECT_EQ(Bounds(b), TRect(12, 2, 22, 5));
    EXPECT_EQ(a->GetBand(), header);
    EXPECT_EQ(b->GetBand(), detail);
}

TEST_F(Surface, GripsResizeOneControlAndStopAtTheBandsEdges) {
    TQVControl* c = Label(detail, TRect(10, 2, 40, 7));
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(4 * 20, 4 * 4));
    // The pointer over a grip shows the size cursor of that grip.
    QTest::mouseMove(client, QPoint(4 * 40, 4 * 7));
    EXPECT_EQ(client->cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseMove(client, QPoint(4 * 40, 4 * 4 + 2));
    EXPECT_EQ(client->cursor().shape(), Qt::SizeHorCursor);
    Drag(QPoint(4 * 40, 4 * 7), QPoint(4 * 40 + 8, 4 * 7 + 4)); // bottom-right grip
    EXPECT_EQ(Bounds(c), TRect(10, 2, 42, 8));
    Drag(QPoint(4 * 10, 4 * 5), QPoint(4 * 10 - 80, 4 * 5)); // left-middle grip, 20 mm left
    EXPECT_EQ(Bounds(c), TRect(0, 2, 42, 8));
    Drag(QPoint(4 * 21, 4 * 2), QPoint(4 * 21, 4 * 2 - 1)); // top-middle, less than 1 mm
    EXPECT_EQ(Bounds(c), TRect(0, 2, 42, 8));
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(Bounds(c), TRect(10, 2, 42, 8));
}

TEST_F(Surface, KeysResizeMoveSelectAllDeleteAndEscape) {
    TQVControl* a = Label(detail, TRect(10, 2, 40, 7));
    TQVControl* b = Label(detail, TRect(50, 2, 60, 7));
    const int height = detail->GetHeight();
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(4 * 20, 4 * 4));
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        TRect bounds;
    };
    for (const Case& k : {Case{Qt::Key_Right, Qt::ShiftModifier, TRect(10, 2, 41, 7)},
                          Case{Qt::Key_Up, Qt::ShiftModifier, TRect(10, 2, 41, 6)},
                          Case{Qt::Key_Down, Qt::ControlModifier, TRect(10, 3, 41, 7)},
                          Case{Qt::Key_Left, Qt::ControlModifier, TRect(9, 3, 40, 7)},
                          Case{Qt::Key_Right, {}, TRect(9, 3, 40, 7)}}) {
        QTest::keyClick(client, k.key, k.mods);
        EXPECT_EQ(Bounds(a), k.bounds) << k.key << " " << int(k.mods);
    }
    // Ctrl+Down at the bottom grows the band.
    report->SetSelectionBounds({TRect(9, height - 4, 40, height)});
    QTest::keyClick(client, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(detail->GetHeight(), height + 1);

    QTest::keyClick(client, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(report->Selection().Count(), 2);
    QTest::keyClick(client, Qt::Key_Delete);
    EXPECT_EQ(report->Controls().Count(), 0);
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(report->Controls().Count(), 2);
    EXPECT_EQ(report->Controls().Get(1), b); // back on top, in their order
    report->SelectAll();
    QTest::keyClick(client, Qt::Key_Escape);
    EXPECT_EQ(report->Selection().Count(), 0);
}

// The selection lives in the page header while the detail has the focus: Ctrl+Down moves it
// within its own band.
TEST_F(Surface, CtrlArrowMovesEachControlWithinItsOwnBand) {
    TQVControl* a = Label(header, TRect(10, 0, 20, 3));
    TQVControl* b = Label(header, TRect(30, 1, 40, 4));
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(4 * 80, 4 * 10)); // focus in the detail
    ASSERT_TRUE(client->hasFocus());
    QTest::keyClick(client, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(client, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(a->GetBand(), header);
    EXPECT_EQ(b->GetBand(), header);
    EXPECT_EQ(Bounds(a), TRect(10, 1, 20, 4));
    EXPECT_EQ(Bounds(b), TRect(30, 2, 40, 5));

    // Over two bands, Ctrl+Up stops when the highest control reaches its band's top; a move that
    // is held there records nothing.
    TQVControl* c = Label(detail, TRect(10, 3, 20, 6));
    report->SelectAll();
    QTest::keyClick(client, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(client, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Bounds(a), TRect(10, 0, 20, 3));
    EXPECT_EQ(Bounds(c), TRect(10, 2, 20, 5));
    EXPECT_EQ(c->GetBand(), detail);
    EXPECT_TRUE(report->Undo()); // the one move that happened
    EXPECT_EQ(Bounds(c), TRect(10, 3, 20, 6));
    report->SelectControl(a); // one band at its top: held too
    QTest::keyClick(client, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(client, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(Bounds(a), TRect(10, 0, 20, 3));
    EXPECT_EQ(a->GetBand(), header);
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(Bounds(a), TRect(10, 1, 20, 4));
}

TEST_F(Surface, BandEdgeDragStopsAtTheLowestControl) {
    report->AddControl(detail, 21, TRect(10, 2, 20, 12));
    const int height = detail->GetHeight();
    const int edge = client->height() - 1;
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(300, edge));
    EXPECT_EQ(client->cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseMove(client, QPoint(300, 4));
    const QPoint lowest = rc->BandToCanvas(detail, QPoint(0, 4 * 12));
    EXPECT_EQ(rc->Overlay()->Feedback().GuideY, lowest.y()); // the guide stops at the control
    QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(300, 4));
    EXPECT_EQ(detail->GetHeight(), 12);
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(detail->GetHeight(), height);
    Drag(QPoint(300, client->height() - 1), QPoint(300, client->height() + 4 * 5)); // lower
    EXPECT_EQ(detail->GetHeight(), height + 5);
    EXPECT_EQ(client->height(), 4 * (height + 5));
}

TEST_F(Surface, DroppedFieldsBecomeCaptionAndDataControls) {
    for (auto [name, type] : {std::pair{"amount", 1}, {"paid", 3}}) {
        auto* field = new _QVFieldXch;
        field->Name = name;
        field->DefaultCtrType = type;
        report->GetModel()->Fields->Add(field);
    }
    TQVControl* before = Label(detail, TRect(100, 0, 110, 3));
    report->SelectControl(before);
    TFrmFieldSelect list;
    list.SetReport(report);
    list.SelectAllFields();
    std::unique_ptr<QMimeData> data(list.DragData());
    DropOn(client, QPointF(4 * 10 + 2, 4 * 2 + 1), data.get());

    ASSERT_EQ(report->Controls().Count(), 5);
    struct Want {
        const char* name;
        TRect bounds;
        const char* text;
    };
    const Want want[] = {{"Label2", TRect(10, 2, 40, 7), "amount"},
                         {"amount", TRect(42, 2, 72, 7), "[amount]"},
                         {"Label3", TRect(10, 8, 40, 13), "paid"},
                         {"paid", TRect(42, 8, 72, 13), "[paid]"}};
    for (int i = 0; i < 4; ++i) {
        TKTControl* m = report->Controls().Get(i + 1)->GetModel();
        EXPECT_EQ(m->GetName(), want[i].name);
        EXPECT_EQ(m->GetBoundsRect(), want[i].bounds);
        const std::string text =
            i % 2 ? m->Properties->Find("Field")->GetAsText() : m->Properties->Find("Caption")->GetAsText();
        EXPECT_EQ(text, want[i].text);
    }
    EXPECT_EQ(report->Controls().Get(2)->GetModel()->ClassName(), "TKTEdit");
    EXPECT_EQ(report->Controls().Get(4)->GetModel()->ClassName(), "TKTCheckBox");
    EXPECT_EQ(report->Selection().Count(), 4);
    EXPECT_TRUE(report->Undo()); // all four in one step; what was there stays
    EXPECT_EQ(report->Controls().Count(), 1);
    EXPECT_EQ(report->Controls().Get(0), before);

    // Anything else dropped is refused audibly.
    ScriptedUi ui;
    QMimeData text;
    text.setText("amount");
    DropOn(client, QPointF(8, 8), &text);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(report->Controls().Count(), 1);
}

// A host shortcut on Ctrl+Right does not take the key from the band client.
TEST_F(Surface, BandClientKeysReachTheToolBeforeTheHostsShortcuts) {
    TQVControl* c = Label(detail, TRect(10, 2, 40, 7));
    int taken = 0;
    QShortcut shortcut(QKeySequence(Qt::CTRL | Qt::Key_Right), frame.get());
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++taken; });
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(4 * 20, 4 * 4));
    ASSERT_TRUE(client->hasFocus());
    QTest::keyClick(frame->windowHandle(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Bounds(c), TRect(11, 2, 41, 7));
    EXPECT_EQ(taken, 0);
    // The designer's own shortcuts on its surface still work there: copy, then paste a twin.
    QTest::keyClick(frame->windowHandle(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(frame->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(report->Controls().Count(), 2);
}

} // namespace
