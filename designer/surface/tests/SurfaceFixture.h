// A shown design frame with a page header, a detail and a page footer, driven with the mouse and
// keys as a user drives it; results are read back from the document.
#pragma once

#include <memory>

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "designer/QVBand.h"
#include "designer/QVReport.h"
#include "designer/surface/FramDesign.h"
#include "designer/surface/QVSurfaceTools.h"
#include "editors/tests/WidgetTestEnvironment.h"

class Surface : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<TFramDesign>();
        report = frame->GetReport();
        report->SetPageHeader(true);
        report->SetPageFooter(true);
        report->Relayout();
        frame->resize(900, 600);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        rc = frame->GetReportClient();
        detail = report->GetDetail();
        header = report->GetPageHeader();
        client = Client(detail);
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override { frame.reset(); }

    TQVBandClient* Client(TQVBand* band) const { return rc->BandClient(band); }
    TQVOp_Select* SelectTool() const { return static_cast<TQVOp_Select*>(report->GetSelectOp()); }

    // Press, two moves, release; the release may carry other modifiers than the press.
    static void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers press = {},
                     Qt::KeyboardModifiers release = {}) {
        QTest::mousePress(w, Qt::LeftButton, press, from);
        QTest::mouseMove(w, (from + to) / 2);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, release, to);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers press = {}, Qt::KeyboardModifiers release = {}) {
        Drag(client, from, to, press, release);
    }

    TQVControl* Label(TQVBand* band, TRect bounds) {
        TQVControl* c = report->AddControl(band, 17, bounds);
        report->ClearSelection();
        return c;
    }
    static TRect Bounds(const TQVControl* c) { return c->GetModel()->GetBoundsRect(); }
    bool Selected(TQVControl* c) const { return report->Selection().IndexOf(c) >= 0; }

    std::unique_ptr<TFramDesign> frame;
    TQVReport* report = nullptr;
    TQVReportClient* rc = nullptr;
    TQVBand* detail = nullptr;
    TQVBand* header = nullptr;
    TQVBandClient* client = nullptr;
};
