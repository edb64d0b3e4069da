// The design surface driven as a user drives it: palette, mouse on the band clients, and the
// results read back from the document; a grabbed picture of the frame.
#include <memory>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "designer/QVBand.h"
#include "designer/QVReport.h"
#include "designer/surface/FramDesign.h"
#include "designer/surface/QVSurfaceTools.h"

namespace {

class WidgetEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "quilvane-surface-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

class Surface : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<TFramDesign>();
        frame->resize(900, 400);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        report = frame->GetReport();
        detail = report->GetDetail();
        client = frame->GetReportClient()->BandClient(detail);
        ASSERT_NE(client, nullptr);
    }

    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        QTest::mousePress(client, Qt::LeftButton, mods, from);
        QTest::mouseMove(client, (from + to) / 2);
        QTest::mouseMove(client, to);
        QTest::mouseRelease(client, Qt::LeftButton, mods, to);
    }

    static TRect Bounds(TQVControl* c) { return c->GetModel()->GetBoundsRect(); }

    std::unique_ptr<TFramDesign> frame;
    TQVReport* report = nullptr;
    TQVBand* detail = nullptr;
    TQVBandClient* client = nullptr;
};

TEST_F(Surface, NewControlByDragInEitherDirection) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        frame->PaletteButton(17)->click();
        EXPECT_EQ(report->GetOp(), report->GetNewControlOp());
        const QPoint a(40, 8), b(160, 28); // (10, 2) to (40, 7) mm
        reverse ? Drag(b, a) : Drag(a, b);
        EXPECT_EQ(report->GetOp(), report->GetSelectOp()); // one control, then back to selecting
        EXPECT_TRUE(frame->ArrowButton()->isChecked());
    }
    ASSERT_EQ(report->Controls().Count(), 2);
    for (int i = 0; i < 2; ++i) {
        TQVControl* c = report->Controls().Get(i);
        EXPECT_EQ(Bounds(c), TRect(10, 2, 40, 7));
        EXPECT_EQ(c->GetBand(), detail);
        EXPECT_EQ(c->GetModel()->GetName(), i == 0 ? "Label1" : "Label2");
    }
    EXPECT_EQ(report->Selection().Count(), 1);
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(report->Controls().Count(), 1);
}

TEST_F(Surface, NewControlBelowTheBandGrowsItAndUndoesInTwoSteps) {
    const int height = detail->GetHeight();
    frame->PaletteButton(21)->click();
    Drag(QPoint(8, 8), QPoint(80, 4 * (height + 10)));
    ASSERT_EQ(report->Controls().Count(), 1);
    EXPECT_EQ(detail->GetHeight(), height + 10);
    EXPECT_EQ(client->height(), 4 * (height + 10)); // the layout reached the widgets
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(detail->GetHeight(), height);
    EXPECT_EQ(report->Controls().Count(), 1);
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(report->Controls().Count(), 0);
}

TEST_F(Surface, EscapeLeavesTheNewControlToolWithNothingMade) {
    frame->PaletteButton(1)->click();
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::keyClick(client, Qt::Key_Escape);
    EXPECT_EQ(report->GetOp(), report->GetSelectOp());
    EXPECT_EQ(report->Controls().Count(), 0);
}

TEST_F(Surface, ClickSelectsAndDragMovesByRoundedMillimetres) {
    struct Case {
        int px, mm;
    };
    for (const Case& k : {Case{1, 0}, Case{2, 1}, Case{5, 1}, Case{6, 2}, Case{-2, -1}}) {
        SCOPED_TRACE(k.px);
        TQVControl* c = report->AddControl(detail, 17, TRect(10, 2, 40, 7));
        ASSERT_NE(c, nullptr);
        report->ClearSelection();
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

TEST_F(Surface, TopmostControlIsHitAndArrowKeysMove) {
    TQVControl* below = report->AddControl(detail, 17, TRect(10, 2, 40, 7));
    TQVControl* above = report->AddControl(detail, 21, TRect(20, 3, 50, 9));
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(4 * 25, 4 * 5)); // both overlap here
    ASSERT_EQ(report->Selection().Count(), 1);
    EXPECT_EQ(report->Selection().Get(0), above);
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(4 * 12, 4 * 3));
    EXPECT_EQ(report->Selection().Get(0), below);
    QTest::keyClick(client, Qt::Key_Right);
    QTest::keyClick(client, Qt::Key_Down);
    EXPECT_EQ(Bounds(below), TRect(11, 3, 41, 8));
    QTest::keyClick(client, Qt::Key_Delete);
    EXPECT_EQ(report->Controls().Count(), 1);
}

TEST_F(Surface, RubberBandAndShiftClickSelect) {
    TQVControl* a = report->AddControl(detail, 17, TRect(10, 2, 20, 5));
    TQVControl* b = report->AddControl(detail, 17, TRect(30, 2, 40, 5));
    TQVControl* far = report->AddControl(detail, 17, TRect(60, 2, 70, 5));
    report->ClearSelection();
    Drag(QPoint(4, 4), QPoint(4 * 35, 4 * 3)); // from empty paper over a and part of b
    EXPECT_EQ(report->Selection().Count(), 2);
    EXPECT_GE(report->Selection().IndexOf(a), 0);
    EXPECT_GE(report->Selection().IndexOf(b), 0);
    QTest::mouseClick(client, Qt::LeftButton, Qt::ShiftModifier, QPoint(4 * 65, 4 * 3)); // adds
    QTest::mouseClick(client, Qt::LeftButton, Qt::ShiftModifier, QPoint(4 * 15, 4 * 3)); // removes
    EXPECT_EQ(report->Selection().Count(), 2);
    EXPECT_LT(report->Selection().IndexOf(a), 0);
    EXPECT_GE(report->Selection().IndexOf(far), 0);
}

TEST_F(Surface, BandEdgeDragStopsAtTheLowestControl) {
    report->AddControl(detail, 21, TRect(10, 2, 20, 12));
    const int height = detail->GetHeight();
    const int edge = client->height() - 1;
    Drag(QPoint(300, edge), QPoint(300, edge + 1 + 4 * 5)); // the edge is the row below the client
    EXPECT_EQ(detail->GetHeight(), height + 5);
    EXPECT_EQ(client->height(), 4 * (height + 5));
    Drag(QPoint(300, client->height() - 1), QPoint(300, 4));
    EXPECT_EQ(detail->GetHeight(), 12); // never above the lowest control
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(detail->GetHeight(), height + 5);
}

TEST_F(Surface, GrabbedFrameShowsRulerTicksAndTheCurrentTitleStrip) {
    report->SetPageHeader(true);
    report->Relayout();
    report->AddControl(detail, 17, TRect(10, 2, 40, 7));
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(2, 2)); // the detail becomes current
    QApplication::processEvents();
    const QImage image = frame->grab().toImage();
    const QString dir = qEnvironmentVariable("QV_SURFACE_PNG_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath("surface.png"));

    // The horizontal ruler: 17 px ticks at every centimetre, 8 px at the half, 4 px otherwise.
    TQVRuler* ruler = frame->RulerH();
    ASSERT_NE(ruler, nullptr);
    const QImage r = ruler->grab().toImage();
    const QRgb black = qRgb(0, 0, 0);
    auto tickLength = [&](int x) {
        int n = 0;
        for (int y = TQVRuler::Thickness - 1; y >= 0 && r.pixel(x, y) == black; --y)
            ++n;
        return n;
    };
    EXPECT_EQ(tickLength(4 * 10), 17);
    EXPECT_EQ(tickLength(4 * 5), 8);
    EXPECT_EQ(tickLength(4 * 3), 4);

    // The current band's strip is dark, the other one is not.
    TQVReportClient* rc = frame->GetReportClient();
    EXPECT_TRUE(rc->TitleBar(detail)->IsCurrent());
    EXPECT_FALSE(rc->TitleBar(report->GetPageHeader())->IsCurrent());
    const QImage title = rc->TitleBar(detail)->grab().toImage();
    EXPECT_EQ(title.pixel(title.width() - 2, 2), qRgb(0, 0, 128));
    // The label's frame is painted on the band client at its place, page pixels = mm × 4.
    const QImage band = client->grab().toImage();
    EXPECT_EQ(band.pixel(4 * 10, 4 * 2 + 6), black);
    EXPECT_EQ(band.pixel(4 * 10 - 2, 4 * 2 + 6), qRgb(255, 255, 255));
}

} // namespace
