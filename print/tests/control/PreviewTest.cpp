#include "print/tests/control/ControlTestSupport.h"

#include "editors/QVCustomPages.h"
#include "print/FramPrint.h"
#include "print/QVReportClient.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace qvtest {
namespace {

// A shown preview frame over a report of `rows` rows, five a page, formatted.
struct Preview {
    RecordingUi ui;
    TFramPrint frame;
    Table table;
    explicit Preview(int rows = 25, QSize size = {900, 700}, std::string text = RowsReport()) : table(ChineseRows(rows)) {
        ErrorChannel::clear();
        frame.Report()->OnGetRecordSet = [this](TQVReport* r) {
            TableSource source(table);
            r->RecordSet()->LoadFromRowSource(&source);
        };
        frame.Report()->LoadStructText(text);
        frame.resize(size);
        frame.show();
        EXPECT_TRUE(frame.Preview());
    }
    TQVReport* report() { return frame.Report(); }
    TQVReportClient* client() { return frame.View()->Client(); }
    TQVScrollBarH* bottom() { return frame.View()->ScrollBarH(); }
    QString zoomText() { return frame.ZoomBox()->currentText(); }
};

TEST(Preview, ZoomTextRules) {
    Preview p;
    ASSERT_EQ(p.report()->GetPageCount(), 5);
    const struct {
        const char* typed;
        const char* shown;
        double zoom; // -1: fit
    } cases[] = {
        {" 50 ", "50%", 0.5}, {"abc", "适当", -1}, {"0", "适当", -1},   {"5000", "1000%", 10.0},
        {"75.9", "75%", 0.75}, {"120%", "120%", 1.2}, {"5%0", "适当", -1}, {"", "适当", -1},
        {"-20", "适当", -1},   {"10", "10%", 0.1},    {"适当", "适当", -1},
    };
    for (const auto& c : cases) {
        p.frame.NormalizeZoomText(c.typed);
        EXPECT_EQ(p.zoomText().toStdString(), c.shown) << c.typed;
        EXPECT_DOUBLE_EQ(p.report()->Zoom, c.zoom) << c.typed;
    }
    // The tool bar shows the factor with one decimal, and fit as "适当" whatever the factor.
    p.frame.ApplyZoomText("7");
    p.frame.UpdateToolbar();
    EXPECT_EQ(p.zoomText(), "07.0%");
    p.frame.ApplyZoomText("适当");
    p.frame.UpdateToolbar();
    EXPECT_EQ(p.zoomText(), "适当");
}

TEST(Preview, FitFollowsTheWindowSize) {
    Preview p;
    p.frame.ApplyZoomText("适当");
    const double before = p.client()->GetZoom();
    const int renders = p.client()->RenderCount();
    p.frame.resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_LT(p.client()->GetZoom(), 0);
    EXPECT_GT(p.client()->GetZoom(), before); // smaller factor, as a negative number
    EXPECT_GT(p.client()->RenderCount(), renders);
}

TEST(Preview, ZoomToggleSwapsWithTheSavedZoomFitIncluded) {
    Preview p;
    auto toggle = [&] {
        p.frame.btnZoomInClick();
        return p.report()->Zoom;
    };
    EXPECT_DOUBLE_EQ(toggle(), 0.5);
    EXPECT_EQ(p.zoomText(), "50.0%");
    EXPECT_DOUBLE_EQ(toggle(), 1.0);
    EXPECT_EQ(p.zoomText(), "100.0%");
    p.frame.ApplyZoomText("适当"); // remembers 100 %
    EXPECT_DOUBLE_EQ(toggle(), 1.0);
    EXPECT_DOUBLE_EQ(toggle(), -1);
    EXPECT_EQ(p.zoomText(), "适当");
}

TEST(Preview, NavigationInTwoPageAndRowsByColumnsViews) {
    Preview p;
    TQVScrollBarH* nav = p.bottom();
    p.frame.btnTwoPageClick();
    EXPECT_TRUE(p.frame.TwoPageButton()->isChecked());
    EXPECT_FALSE(p.frame.OnePageButton()->isChecked());
    const struct {
        void (TQVScrollBarH::*go)();
        int page;
    } twoPage[] = {{&TQVScrollBarH::GoNext, 3}, {&TQVScrollBarH::GoNext, 5}, {&TQVScrollBarH::GoLast, 5},
                   {&TQVScrollBarH::GoPrior, 3}, {&TQVScrollBarH::GoFirst, 1}};
    for (const auto& step : twoPage) {
        (nav->*step.go)();
        EXPECT_EQ(p.report()->GetCurrentPage(), step.page);
        EXPECT_EQ(nav->PageBox()->text().toInt(), step.page);
    }
    EXPECT_FALSE(nav->FirstButton()->isEnabled());
    EXPECT_TRUE(nav->NextButton()->isEnabled());

    // Two rows by two columns from the picker: four pages a step.
    p.frame.PagePicker()->OnDisplayPage(2, 2);
    EXPECT_EQ(p.report()->ViewRows, 2);
    EXPECT_FALSE(p.frame.TwoPageButton()->isChecked());
    nav->GoNext();
    EXPECT_EQ(p.report()->GetCurrentPage(), 5);
    EXPECT_FALSE(nav->NextButton()->isEnabled());
    EXPECT_FALSE(nav->LastButton()->isEnabled());
    nav->GoPrior();
    EXPECT_EQ(p.report()->GetCurrentPage(), 1);
    nav->GoLast();
    EXPECT_EQ(p.report()->GetCurrentPage(), 5);

    // Keys on the canvas, through the window hook.
    p.frame.btnOnePageClick();
    p.client()->setFocus();
    QTest::keyClick(p.client(), Qt::Key_Home);
    QTest::keyClick(p.client(), Qt::Key_PageDown);
    QTest::keyClick(p.client(), Qt::Key_PageDown);
    EXPECT_EQ(p.report()->GetCurrentPage(), 3);
    QTest::keyClick(p.client(), Qt::Key_End);
    EXPECT_EQ(p.report()->GetCurrentPage(), 5);
}

TEST(Preview, PageBoxAnswersBadNumbers) {
    Preview p;
    QLineEdit* box = p.bottom()->PageBox();
    const struct {
        const char* typed;
        int page;
        const char* message; // empty: none
        int beeps;
    } cases[] = {
        {"3", 3, "", 0},
        {"0", 3, "出错|输入的页码无效|16", 0},
        {"x", 3, "出错|请输入整数|16", 0},
        {"9", 3, "", 1},
        {"99999999999999", 3, "", 1},
    };
    for (const auto& c : cases) {
        p.ui.messages.clear();
        p.ui.beeps = 0;
        box->setText(QString::fromUtf8(c.typed));
        p.bottom()->PageBoxEntered();
        EXPECT_EQ(p.report()->GetCurrentPage(), c.page) << c.typed;
        EXPECT_EQ(p.ui.messages.empty() ? "" : p.ui.messages.front(), c.message) << c.typed;
        EXPECT_EQ(p.ui.beeps, c.beeps) << c.typed;
    }
    box->setText("0");
    p.bottom()->PageBoxEntered();
    EXPECT_EQ(box->text(), "3"); // back to the page shown
}

TEST(Preview, SmallGridIsCentredWithBothBarsDisabled) {
    Preview p;
    p.frame.ApplyZoomText("25");
    TQVScrollBarV* v = p.frame.View()->ScrollBarV();
    EXPECT_FALSE(p.bottom()->Bar()->isEnabled());
    EXPECT_FALSE(v->Bar()->isEnabled());
    EXPECT_LT(p.report()->GetHorzScroll(), 0);
    EXPECT_LT(p.report()->GetVertScroll(), 0);
    // Page (one 400-unit sheet at 25 % = 100 px) is in the middle of the canvas.
    const QImage img = p.client()->grab().toImage();
    const QPoint centre(img.width() / 2, img.height() / 2);
    EXPECT_EQ(img.pixelColor(centre), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(5, 5), QVWorkSpaceColor());

    p.frame.ApplyZoomText("400");
    EXPECT_TRUE(p.bottom()->Bar()->isEnabled());
    EXPECT_TRUE(v->Bar()->isEnabled());
    EXPECT_EQ(p.report()->GetVertScroll(), 0);
    QTest::keyClick(p.client(), Qt::Key_Down);
    EXPECT_EQ(p.report()->GetVertScroll(), v->Bar()->pageStep());
}

TEST(Preview, PagesRenderOncePerChangeAndMatchAFreshView) {
    Preview p;
    const int renders = p.client()->RenderCount();
    p.client()->repaint();
    p.client()->grab();
    EXPECT_EQ(p.client()->RenderCount(), renders); // painting replays the picture
    p.report()->SetCurrentPage(3);
    EXPECT_EQ(p.client()->RenderCount(), renders + 1);
    p.report()->SetCurrentPage(3); // no change, no render
    EXPECT_EQ(p.client()->RenderCount(), renders + 1);
    p.frame.QVCustomPagesDisplayPage(1, 2);
    p.frame.ApplyZoomText("50");
    EXPECT_EQ(p.client()->RenderCount(), renders + 3);

    Preview fresh;
    fresh.frame.QVCustomPagesDisplayPage(1, 2);
    fresh.frame.ApplyZoomText("50");
    fresh.report()->SetCurrentPage(3);
    const QImage a = p.client()->grab().toImage(), b = fresh.client()->grab().toImage();
    EXPECT_EQ(a, b);
    EXPECT_NE(a, Preview().client()->grab().toImage());
    a.save("/tmp/qv-preview-two-page.png");
    p.frame.grab().save("/tmp/qv-preview-frame.png");
}

} // namespace
} // namespace qvtest
