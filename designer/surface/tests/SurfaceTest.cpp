// The surface itself: drawing new controls, scrolling, the rulers and their corner, grabbed
// pictures, and reports with huge coordinates.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollBar>

#include "designer/QVGroup.h"
#include "designer/surface/tests/SurfaceFixture.h"
#include "model/KTLine.h"

namespace {

TEST_F(Surface, NewControlByDragInEitherDirection) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        frame->PaletteButton(17)->click();
        EXPECT_EQ(report->GetOp(), report->GetNewControlOp());
        const QPoint a(40, 8), b(160, 28); // (10, 2) to (40, 7) mm
        QTest::mousePress(client, Qt::LeftButton, {}, reverse ? b : a);
        QTest::mouseMove(client, reverse ? a : b);
        ASSERT_EQ(rc->Overlay()->Feedback().Frames.size(), 1u); // the rectangle being drawn
        EXPECT_EQ(rc->Overlay()->Feedback().Frames[0].normalized().topLeft(), rc->BandToCanvas(detail, a));
        QTest::mouseRelease(client, Qt::LeftButton, {}, reverse ? a : b);
        EXPECT_TRUE(rc->Overlay()->Feedback().IsEmpty());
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

TEST_F(Surface, NewLineTakesItsSlantFromTheDragAndAClickGivesTheDefaultSize) {
    TQVControl* plain = report->AddControl(detail, 20, TRect(10, 2, 10, 2));
    report->AddControl(detail, 17, TRect(10, 2, 10, 2));
    const TRect lineDefault = Bounds(plain), labelDefault = Bounds(report->Controls().Get(1));
    report->SelectAll();
    report->DeleteSelection();
    struct Case {
        int kind;
        QPoint from, to;
        int bias;
        TRect bounds;
    };
    const Case cases[] = {
        {20, {40, 8}, {160, 28}, 0, TRect(10, 2, 40, 7)}, // top-left to bottom-right: "\"
        {20, {160, 8}, {40, 28}, 1, TRect(10, 2, 40, 7)}, // top-right to bottom-left: "/"
        {20, {40, 8}, {160, 8}, 0, lineDefault},          // flat: default size and slant
        {17, {40, 8}, {41, 9}, -1, labelDefault},         // a click: the default size there
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.bias);
        frame->PaletteButton(k.kind)->click();
        Drag(k.from, k.to);
        TQVControl* c = report->Controls().Last();
        EXPECT_EQ(Bounds(c), k.bounds);
        if (k.bias >= 0) {
            EXPECT_EQ(static_cast<TKTLine*>(c->GetModel())->GetBias(), k.bias);
        }
    }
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

TEST_F(Surface, InsertDefaultStacksFromTheBandsCentre) {
    auto* tool = static_cast<TQVOp_NewControl*>(report->GetNewControlOp());
    tool->SetType(17);
    report->SetOp(tool);
    const int x = report->GetModel()->PapeSet.GetPrintRect().Width() / 2;
    for (TQVBand* band : {detail, detail, detail, header}) {
        tool->InsertDefault(band);
        EXPECT_EQ(report->GetOp(), tool);
    }
    const int y = detail->GetHeight() / 2;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RectTopLeft(Bounds(report->Controls().Get(i))), TPoint(x + 2 * i, y + 2 * i));
    EXPECT_EQ(RectTopLeft(Bounds(report->Controls().Get(3))), TPoint(x, header->GetHeight() / 2));
}

// The horizontal bar counts millimetres: with it at 50 a control drawn from client x 0 starts at
// 50 mm; at 20 a click at client x 0 hits a control whose Left is 20, drawn at that very place.
TEST_F(Surface, HorizontalScrollShiftsDrawingHitsAndNewControls) {
    rc->horizontalScrollBar()->setValue(50);
    EXPECT_EQ(report->GetHorzScroll(), 50);
    EXPECT_EQ(frame->RulerH()->GetStartPosition(), 50);
    frame->PaletteButton(17)->click();
    Drag(QPoint(0, 8), QPoint(80, 28));
    EXPECT_EQ(Bounds(report->Controls().Last()), TRect(50, 2, 70, 7));

    rc->horizontalScrollBar()->setValue(20);
    TQVControl* c = Label(detail, TRect(20, 10, 30, 15));
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(0, 4 * 12));
    ASSERT_EQ(report->Selection().Count(), 1);
    EXPECT_EQ(report->Selection().Get(0), c);
    QTest::mouseMove(client, QPoint(4 * 10, 4 * 15)); // its bottom-right grip, where it is drawn
    EXPECT_EQ(client->cursor().shape(), Qt::SizeFDiagCursor);
    QApplication::processEvents();
    const QImage band = client->grab().toImage();
    EXPECT_NE(band.pixel(0, 4 * 12 + 2), qRgb(255, 255, 255)); // its frame at client x 0
    EXPECT_EQ(band.pixel(4 * 5, 4 * 12 + 2), qRgb(255, 255, 255));
}

TEST_F(Surface, VerticalScrollMovesTheBandsUpAndTheRulerAlong) {
    const int top = rc->Canvas()->y();
    rc->verticalScrollBar()->setValue(10);
    EXPECT_EQ(report->GetVertScroll(), 10);
    EXPECT_EQ(rc->Canvas()->y(), top - 40);
    EXPECT_EQ(frame->RulerV()->GetStartPosition(), 10);
    EXPECT_EQ(rc->horizontalScrollBar()->maximum(), TQVReportClient::ScrollMax);
    report->SetVertScroll(5); // scrolled from elsewhere: the bar and the ruler follow
    EXPECT_EQ(rc->verticalScrollBar()->value(), 5);
    EXPECT_EQ(rc->Canvas()->y(), top - 20);
    EXPECT_EQ(frame->RulerV()->GetStartPosition(), 5);
    const QString dir = qEnvironmentVariable("QV_SURFACE_PNG_DIR");
    if (!dir.isEmpty()) { // scrolled both ways, with a label at 20 mm, 12 mm of the detail
        Label(detail, TRect(20, 12, 40, 17));
        rc->horizontalScrollBar()->setValue(10);
        QApplication::processEvents();
        frame->grab().toImage().save(QDir(dir).filePath("surface-scrolled.png"));
    }
}

TEST_F(Surface, RulerEdgeSetsBandHeightsAndHeadersSelectBands) {
    report->AddControl(detail, 21, TRect(10, 2, 20, 12));
    const int height = detail->GetHeight();
    TQVRuler* ruler = frame->RulerV();
    ASSERT_EQ(ruler->GetBandCount(), 3);
    pQVRulerBand band = ruler->GetBand(1);
    EXPECT_EQ(band->Owner, detail);
    EXPECT_EQ(band->Length, 4 * height);
    const TRect r = ruler->GetBandRect(band);
    EXPECT_EQ(ruler->BandHitInfo(band, TPoint(5, r.Bottom - 1)), 5);
    EXPECT_EQ(ruler->BandHitInfo(band, TPoint(5, r.Top + 9)), 2);

    // Dragged far up: the guide stops at the lowest control; the release sets that height.
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(5, r.Bottom - 1));
    QTest::mouseMove(ruler, QPoint(5, r.Top + 20));
    EXPECT_EQ(rc->Overlay()->Feedback().GuideY, rc->BandToCanvas(detail, QPoint(0, 4 * 12)).y());
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(5, r.Top + 20));
    EXPECT_EQ(detail->GetHeight(), 12);
    EXPECT_TRUE(rc->Overlay()->Feedback().IsEmpty());
    EXPECT_TRUE(report->Undo());
    EXPECT_EQ(detail->GetHeight(), height);
    // Lower by 5 mm and a bit: whole millimetres.
    const TRect again = ruler->GetBandRect(ruler->GetBand(1));
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(5, again.Bottom));
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(5, again.Bottom + 4 * 5 + 2));
    EXPECT_EQ(detail->GetHeight(), height + 5);

    // A header click selects its band; the corner makes the report current.
    const TRect first = ruler->GetBandRect(ruler->GetBand(0));
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(5, first.Top + 9));
    EXPECT_EQ(report->GetCurrentBand(), header);
    ASSERT_EQ(rc->Corners().size(), 1u);
    TQVRulerCorner* corner = rc->Corners()[0];
    EXPECT_FALSE(corner->IsReportCurrent());
    QTest::mouseClick(corner, Qt::LeftButton);
    EXPECT_TRUE(report->IsReportCurrent());
    EXPECT_TRUE(corner->IsReportCurrent());
}

// A band without controls dragged up into its header: 1 px, which the band raises to 1 mm.
TEST_F(Surface, RulerDragOfAnEmptyBandIntoItsHeaderLeavesOneMillimetre) {
    TQVRuler* ruler = frame->RulerV();
    const TRect r = ruler->GetBandRect(ruler->GetBand(0));
    QTest::mousePress(ruler, Qt::LeftButton, {}, QPoint(5, r.Bottom));
    QTest::mouseRelease(ruler, Qt::LeftButton, {}, QPoint(5, r.Top + 3));
    EXPECT_EQ(header->GetHeight(), 1);
}

// Events are still handled between the bands of a load, but the surface is painted only once
// the whole report is in.
TEST_F(Surface, ALoadPaintsWhenItEndsNotPerBand) {
    Label(header, TRect(2, 2, 30, 7));
    Label(detail, TRect(2, 2, 30, 7));
    const std::string text = report->GetReportStruct();
    struct PaintSpy : QObject {
        TQVReport* report;
        QWidget* surface;
        int during = 0, after = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* w = qobject_cast<QWidget*>(watched);
            if (event->type() == QEvent::Paint && w && surface->isAncestorOf(w))
                ++(report->IsLoading() ? during : after);
            return false;
        }
    } spy;
    spy.report = report;
    spy.surface = frame.get();
    qApp->installEventFilter(&spy);
    ASSERT_TRUE(report->SetReportStruct(text));
    EXPECT_EQ(spy.during, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.after > 0; }, 20000));
    qApp->removeEventFilter(&spy);
}

// The vertical ruler keeps one record a band and makes one only for a band it has none for: a
// load of many groups makes one a band, not one a band for every band loaded before it; a height
// changed, a group added and one removed make only the records of the bands they bring.
TEST_F(Surface, TheRulerMakesRecordsOnlyForNewBands) {
    for (int i = 0; i < 200; ++i) {
        TQVGroup* group = report->AddGroup();
        group->SetHeaderVisible(true);
        group->SetFooterVisible(true);
    }
    TQVRuler* ruler = frame->RulerV();
    auto records = [ruler] {
        std::vector<pQVRulerBand> all;
        for (int i = 0; i < ruler->GetBandCount(); ++i)
            all.push_back(ruler->GetBand(i));
        return all;
    };
    auto inStep = [&] {
        TNVList<TQVBand>& bands = report->Bands();
        bool same = ruler->GetBandCount() == bands.Count();
        for (int i = 0; same && i < bands.Count(); ++i)
            same = ruler->GetBand(i)->Owner == bands.Get(i) &&
                   ruler->GetBand(i)->Length == bands.Get(i)->GetClientHeight();
        return same;
    };
    const std::string text = report->GetReportStruct();
    uint64_t made = ruler->BandsMade();
    ASSERT_TRUE(report->SetReportStruct(text));
    ASSERT_EQ(report->Bands().Count(), 403);
    EXPECT_TRUE(inStep());
    EXPECT_EQ(ruler->BandsMade() - made, 403u);

    made = ruler->BandsMade();
    const std::vector<pQVRulerBand> loaded = records();
    TQVBand* middle = report->Bands().Get(200);
    ASSERT_TRUE(report->SetBandHeight(middle, 33));
    EXPECT_TRUE(inStep());
    EXPECT_EQ(ruler->GetBand(200)->Length, 4 * 33);
    EXPECT_EQ(records(), loaded);

    TQVGroup* added = report->AddGroup();
    added->SetHeaderVisible(true);
    added->SetFooterVisible(true);
    EXPECT_TRUE(inStep());
    EXPECT_EQ(ruler->BandsMade() - made, 2u);
    report->RemoveGroup(added);
    EXPECT_TRUE(inStep());
    EXPECT_EQ(records(), loaded);
    EXPECT_EQ(ruler->BandsMade() - made, 2u);
}

TEST_F(Surface, GrabbedPicturesShowTicksGridAndTheCurrentStrip) {
    report->AddControl(detail, 17, TRect(10, 2, 40, 7));
    QTest::mouseClick(client, Qt::LeftButton, {}, QPoint(2, 2)); // the detail becomes current
    QApplication::processEvents();
    const QImage image = frame->grab().toImage();
    const QString dir = qEnvironmentVariable("QV_SURFACE_PNG_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath("surface.png"));

    // The horizontal ruler: 25 px ticks every centimetre, 17 px at the half, 8 px otherwise.
    const QImage r = frame->RulerH()->grab().toImage();
    const QRgb black = qRgb(0, 0, 0);
    auto tickLength = [&](int x) {
        int n = 0;
        for (int y = TQVRuler::Thickness - 1; y >= 0 && r.pixel(x, y) == black; --y)
            ++n;
        return n;
    };
    EXPECT_EQ(tickLength(4 * 10), 25);
    EXPECT_EQ(tickLength(4 * 5), 17);
    EXPECT_EQ(tickLength(4 * 3), 8);

    // The grid: dotted silver lines every 40 px, none between.
    const QImage band = client->grab().toImage();
    auto silverIn = [&](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += band.pixel(x, y) == qRgb(192, 192, 192);
        return n;
    };
    EXPECT_GT(silverIn(4 * 60, 40, 90), 10);
    EXPECT_GT(silverIn(4 * 70, 40, 90), 10);
    EXPECT_EQ(silverIn(4 * 65, 41, 79), 0);

    // The current band's strip is dark, the other ones are not.
    EXPECT_TRUE(rc->TitleBar(detail)->IsCurrent());
    EXPECT_FALSE(rc->TitleBar(header)->IsCurrent());
    const QImage title = rc->TitleBar(detail)->grab().toImage();
    EXPECT_EQ(title.pixel(title.width() - 2, 2), qRgb(0, 0, 128));
    // The label's frame is painted on the band client at its place, page pixels = mm × 4.
    EXPECT_EQ(band.pixel(4 * 10, 4 * 2 + 6), black);
    EXPECT_EQ(band.pixel(4 * 10 - 2, 4 * 2 + 6), qRgb(255, 255, 255));

    // While the label is dragged 10 mm right and down, its frame shows above the band client.
    QTest::mousePress(client, Qt::LeftButton, {}, QPoint(4 * 20, 4 * 4));
    QTest::mouseMove(client, QPoint(4 * 30, 4 * 14));
    QTest::mouseMove(client, QPoint(4 * 30, 4 * 14), 0);
    QApplication::processEvents();
    const QImage dragging = rc->Canvas()->grab().toImage();
    if (!dir.isEmpty())
        frame->grab().toImage().save(QDir(dir).filePath("surface-drag.png"));
    const QPoint corner = rc->BandToCanvas(detail, QPoint(4 * 20, 4 * 12));
    int dark = 0;
    for (int x = corner.x(); x < corner.x() + 4 * 30; ++x)
        dark += dragging.pixel(x, corner.y()) == black;
    EXPECT_GT(dark, 4 * 30 / 4);
    QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(4 * 30, 4 * 14));
    EXPECT_EQ(Bounds(report->Controls().Get(0)), TRect(20, 12, 50, 17));
}

// Top 1,000,000 mm and Left 2,000,000,000 mm: painted, saved back as loaded, moved by keys.
TEST_F(Surface, HugeCoordinatesLoadPaintSaveAndMove) {
    TQVControl* huge = report->AddControl(detail, 17, TRect(10, 1000000, 40, 1000005));
    TQVControl* wide = report->AddControl(detail, 21, TRect(2000000000, 2, 2000000010, 6));
    ASSERT_EQ(Bounds(huge), TRect(10, 1000000, 40, 1000005));
    ASSERT_EQ(Bounds(wide), TRect(2000000000, 2, 2000000010, 6));
    const std::string text = report->GetReportStruct();

    TFramDesign other;
    other.resize(600, 400);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    TQVReport* loaded = other.GetReport();
    ASSERT_TRUE(loaded->SetReportStruct(text));
    other.GetReportClient()->verticalScrollBar()->setValue(TQVReportClient::ScrollMax);
    QApplication::processEvents();
    const QImage picture = other.grab().toImage(); // paints only what is exposed
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(loaded->GetReportStruct(), text);

    loaded->SelectAll();
    TQVBandClient* c = other.GetReportClient()->BandClient(loaded->GetDetail());
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(c, Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(loaded->Controls().Count(), 2);
    EXPECT_EQ(Bounds(loaded->Controls().Get(0)), TRect(11, 1000001, 41, 1000006));
    EXPECT_EQ(Bounds(loaded->Controls().Get(1)), TRect(2000000001, 3, 2000000011, 7));
    EXPECT_GE(loaded->GetDetail()->GetHeight(), 1000006);
    EXPECT_TRUE(loaded->Undo());
    EXPECT_TRUE(loaded->Undo());
    EXPECT_TRUE(loaded->Undo());
    EXPECT_EQ(Bounds(loaded->Controls().Get(1)), TRect(2000000000, 2, 2000000010, 6));
}

} // namespace

namespace {

// The centimetre numbers of both rulers: digits of a readable height, none of their pixels on a
// tick (the ticks run from the baseline inward, GetLengh long, every 4 px).
TEST(Ruler, NumbersAreReadableAndClearOfTheTicks) {
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        SCOPED_TRACE(orientation);
        const bool vertical = orientation == Qt::Vertical;
        TQVRuler ruler(nullptr, orientation, nullptr);
        ruler.resize(vertical ? QSize(TQVRuler::Thickness, 400) : QSize(400, TQVRuler::Thickness));
        const QImage image = ruler.grab().toImage();
        const QString dir = qEnvironmentVariable("QV_SURFACE_PNG_DIR");
        if (!dir.isEmpty())
            image.save(QDir(dir).filePath(vertical ? "ruler-v.png" : "ruler-h.png"));
        // (along, across): across runs from the outer edge (0) to the baseline (Thickness).
        auto dark = [&](int along, int across) {
            return qGray(vertical ? image.pixel(across, along) : image.pixel(along, across)) < 128;
        };
        auto onTick = [&](int along, int across) {
            return along % 4 == 0 && across >= TQVRuler::Thickness - TQVRuler::GetLengh(along / 4);
        };
        for (int cm = 0; cm < 9; ++cm) {
            SCOPED_TRACE(cm);
            // The digits of this centimetre: dark pixels off the ticks up to the next number.
            int top = 1000, bottom = -1, first = 1000, last = -1;
            for (int along = 40 * cm + 1; along < 40 * cm + 40; ++along)
                for (int across = 0; across < TQVRuler::Thickness; ++across)
                    if (dark(along, across) && !onTick(along, across)) {
                        top = std::min(top, across), bottom = std::max(bottom, across);
                        first = std::min(first, along), last = std::max(last, along);
                    }
            ASSERT_GE(bottom, 0);
            EXPECT_GE(vertical ? last - first + 1 : bottom - top + 1, 8); // upright digits
            for (int along = first; along <= last; ++along)
                for (int across = top; across <= bottom; ++across)
                    EXPECT_FALSE(onTick(along, across)) << along << "," << across;
        }
    }
}

// The ruler on its own: band rectangles, hit codes and points in both directions, and a drag of
// a band's far edge that its handler may veto.
TEST(Ruler, BandsHitsAndDragsInBothDirections) {
    TQVRuler ruler(nullptr, Qt::Horizontal, nullptr);
    ruler.resize(400, TQVRuler::Thickness);
    ruler.SetBandCount(2); // 18 px header, 25 px body each
    pQVRulerBand first = ruler.GetBand(0), second = ruler.GetBand(1);
    pQVRulerBand between = ruler.AddBand(1, 10, 5, nullptr); // after the equal key
    EXPECT_EQ(ruler.GetBand(2), between);
    ruler.DelBand(between);
    EXPECT_EQ(ruler.GetBandCount(), 2);

    struct Case {
        TQVRuler::TQVDirection direction;
        TRect first, second;
        int outer, boundary, header, far, body, lengthTen;
    };
    const Case cases[] = {
        {TQVRuler::drPositive, TRect(0, 0, 43, 25), TRect(43, 0, 86, 25), 0, 18, 10, 43, 30, 28},
        {TQVRuler::drNegative, TRect(357, 0, 400, 25), TRect(314, 0, 357, 25), 400, 382, 390, 357, 370, 372},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.direction);
        ruler.SetDirection(k.direction);
        EXPECT_EQ(ruler.GetBandRect(first), k.first);
        EXPECT_EQ(ruler.GetBandRect(second), k.second);
        EXPECT_EQ(ruler.BandHitInfo(first, TPoint(k.outer, 5)), 1);
        EXPECT_EQ(ruler.BandHitInfo(first, TPoint(k.boundary, 5)), 3);
        EXPECT_EQ(ruler.BandHitInfo(first, TPoint(k.header, 5)), 2);
        EXPECT_EQ(ruler.BandHitInfo(first, TPoint(k.far, 5)), 5);
        EXPECT_EQ(ruler.BandHitInfo(first, TPoint(k.body, 5)), 4);
        EXPECT_EQ(ruler.BandHitInfo(first, TPoint(k.body, 40)), 0);
        EXPECT_EQ(ruler.PointFromBand(first, 10).X, k.lengthTen);
        EXPECT_EQ(ruler.GetBandFrom(TPoint(k.far, 5)), first); // a shared edge is the first band's
    }
    ruler.SetDirection(TQVRuler::drPositive);
    ruler.SetStartPosition(2); // everything 8 px to the left
    EXPECT_EQ(ruler.GetBandRect(first), TRect(-8, 0, 35, 25));
    ruler.SetStartPosition(0);
    EXPECT_EQ(ruler.GetLengh(20), 25);
    EXPECT_EQ(ruler.GetLengh(-5), 17);
    EXPECT_EQ(ruler.GetLengh(7), 8);

    // The second band's far edge dragged 12 px on: vetoed, then allowed.
    int changed = 0;
    bool allow = false;
    ruler.OnBandCanChange = [&](pQVRulerBand, int&, bool& change) { change = allow; };
    ruler.OnBandChanged = [&](pQVRulerBand b) {
        ++changed;
        EXPECT_EQ(b, second);
    };
    for (bool permitted : {false, true}) {
        allow = permitted;
        QTest::mousePress(&ruler, Qt::LeftButton, {}, QPoint(86, 5));
        QTest::mouseMove(&ruler, QPoint(98, 5));
        QTest::mouseRelease(&ruler, Qt::LeftButton, {}, QPoint(98, 5));
        EXPECT_EQ(second->Length, permitted ? 37 : 25);
    }
    EXPECT_EQ(changed, 1);
}

} // namespace
