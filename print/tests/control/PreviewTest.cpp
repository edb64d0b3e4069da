#include "print/tests/control/ControlTestSupport.h"

#include "editors/QVCustomPages.h"
#include "print/FramPrint.h"
#include "print/QVReportClient.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

namespace qvtest {
namespace {

// A shown preview frame over a report of `rows` rows, five a page, formatted.
struct Preview {
    RecordingUi ui;
    TFramPrint frame;
    Table table;
    explicit Preview(int rows = 25, QSize size = {900, 700}, std::string text = RowsReport())
        : table(ChineseRows(rows)) {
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

// Every kind of control, some painting beyond their bounds: a frame wider than its text box, a
// thick line (solid: Qt lays out the dashes of a clipped line from where the clip starts), a check box
// smaller than its mark, a 3D shadow, and a label that runs off its sheet into the gap and the next page of
// the grid.
std::string ManyKindsReport() {
    const std::string header =
        Band("TQVPageHeader", Height(12) + "<BackColor='65535'/>",
             Label("h1", 0, 1, 70, 8, "页眉标题 Header", "<Font='黑体;255;-16;1;'/><FrameWidth='12'/>"));
    const std::string detail = Band(
        "TQVDetail", Height(30) + "<BackColor='15790320'/>",
        Edit("e1", 0, 0, 40, 6, "s", "<Font='宋体;0;-12;2;'/>") +
            Label("l2", 42, 0, 30, 10, "斜体加粗文字很长很长很长很长",
                  "<Font='楷体;16711680;-14;3;'/><WordWrap='true'/>") +
            Control("TKTLine",
                    "<Name='ln'/><Left='0'/><Top='12'/><Width='70'/><Height='6'/><LineWidth='60'/>") +
            Control("TKTRectangle", "<Name='r'/><Left='50'/><Top='12'/><Width='25'/><Height='12'/"
                                    "><BackGround='6'/><Color='255'/><FrameWidth='4'/>") +
            Control(
                "TKTCheckBox",
                "<Name='c'/><Left='74'/><Top='0'/><Width='2'/><Height='2'/><Caption=''/><Field='[n] > 3'/>") +
            Label("l3", 10, 24, 40, 5, "3D", "<SpecialEffect='4'/>") +
            Label("off", 70, 20, 40, 6, "越过纸边的标签"));
    const std::string footer = Band("TQVPageFooter", Height(8),
                                    Edit("pf", 0, 1, 60, 6, "\"第\" & Page & \"页 共\" & Pages & \"页\""));
    return Report(header + detail + footer, Paper(100, 100, 12));
}

// The canvas as painting every page of the grid whole would make it, each page asked for all of
// the canvas (where what lies past its sheet shows too).
QImage PaintedWhole(TQVReportClient* client) {
    TQVReport* r = client->Report();
    QImage image(client->size(), QImage::Format_RGB32);
    image.fill(QVWorkSpaceColor());
    QPainter p(&image);
    const double z = std::fabs(client->GetZoom());
    p.translate(-int(r->GetHorzScroll() * z), -int(r->GetVertScroll() * z));
    p.scale(z, z);
    const int w = r->Model->PapeSet.PapeSize.cx / 1000 * 4, h = r->Model->PapeSet.PapeSize.cy / 1000 * 4;
    for (int i = 0; i < r->ViewRows; ++i)
        for (int j = 0; j < r->ViewCols; ++j) {
            const int page = r->CurrentPage + r->ViewCols * i + j;
            if (page > r->GetPageCount())
                break;
            p.save();
            // Each sheet at a whole pixel.
            p.translate(QPointF(std::round(((w + 10) * j + 10) * z), std::round(((h + 10) * i + 10) * z)) /
                        z);
            const QRectF all = p.worldTransform().inverted().mapRect(QRectF(image.rect()));
            const TRect area(int(std::floor(all.left())), int(std::floor(all.top())),
                             int(std::ceil(all.right())), int(std::ceil(all.bottom())));
            Canvas canvas(&p);
            r->PaintPage(page - 1, &canvas, true, &area);
            p.restore();
        }
    return image;
}

QImage Rgb(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels of two images of one size that differ by more than the smoothing of an edge. Qt fills
// the edge of a wide line a pixel differently where a clip cuts it, so a part painted on its own
// may differ from the whole in a few pixels; a control left out differs in many.
int PixelsApart(const QImage& a, const QImage& b) {
    int apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            apart += std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                     std::abs(qBlue(p) - qBlue(q)) > 2;
        }
    return apart;
}

// A part of a widget painted on its own, at its place (where patterns line up as on the screen).
QImage PaintedPart(QWidget* widget, const QRect& part) {
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(Qt::green);
    widget->render(&image, part.topLeft(), QRegion(part));
    return image.copy(part);
}

// What a preview met while painting is its own: one report "预览" after the paint, each message
// naming the control and its band; nothing left for the next operation, nothing again at the
// next paint of the same run; a new run reports again.
TEST(Preview, ErrorsMetWhilePaintingAreReportedOnceByThePreview) {
    std::vector<std::string> shown;
    const ErrorChannel::Presenter previous = ErrorChannel::setPresenter(
        [&](const std::string& operation, const std::vector<ErrorRecord>& records) {
            for (const ErrorRecord& r : records)
                shown.push_back(operation + "|" + r.message);
        });
    const std::string text = Report(
        Band("TQVDetail", Height(15),
             Edit("e1", 0, 0, 60, 10, "s") +
                 Control("TKTCheckBox", "<Name='CheckBox1'/><Left='70'/><Top='0'/><Width='8'/><Height='8'/>"
                                        "<Caption=''/><Field='\"\"'/>")),
        Paper(100, 100, 10));
    {
        Preview p(25, {900, 700}, text);
        NVError("之前的错误", "Test", 1); // of the operation that is running
        // Not in the channel: the operation's own error alone is there.
        ASSERT_EQ(ErrorChannel::records().size(), 1u);
        EXPECT_EQ(ErrorChannel::records()[0].message, "之前的错误");
        NVManageError("编辑属性值");
        ASSERT_EQ(shown, std::vector<std::string>{"编辑属性值|之前的错误"});
        shown.clear();
        // Reported once the event loop runs and no run is in progress (a paint in the middle
        // of formatting waits for its end).
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 30000));
        const std::vector<std::string> once{"预览|控件CheckBox1（数据区）：\"\"不是有效的布尔值"};
        EXPECT_EQ(shown, once);
        if (const char* shots = std::getenv("QV_SHOT_DIR")) {
            // The box the program shows for it (its presenter: one box under the operation's name).
            QMessageBox box(QMessageBox::Critical, "预览",
                            QString::fromStdString(shown[0].substr(shown[0].find('|') + 1)));
            box.show();
            box.grab().save(QString::fromUtf8(shots) + "/PreviewErrorBox.png");
        }

        // Other pages, painted again: nothing more, and nothing for the next operation either.
        p.report()->SetCurrentPage(3);
        p.client()->repaint();
        p.frame.QVCustomPagesDisplayPage(1, 2);
        QTest::qWait(300);
        EXPECT_EQ(shown, once);
        EXPECT_EQ(NVGetErrorCount(), 0);
        NVManageError("导出报表");
        EXPECT_EQ(shown, once);

        // A new run of the report: its paint reports again.
        p.report()->LoadStructText(text);
        EXPECT_TRUE(p.frame.Preview());
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() > 1; }, 30000));
        QTest::qWait(300);
        EXPECT_EQ(shown, std::vector<std::string>(2, once[0]));
    }
    ErrorChannel::setPresenter(previous);
}

TEST(Preview, ZoomTextRules) {
    Preview p;
    ASSERT_EQ(p.report()->GetPageCount(), 5);
    const struct {
        const char* typed;
        const char* shown;
        double zoom; // -1: fit
    } cases[] = {
        {" 50 ", "50%", 0.5},  {"abc", "适当", -1},   {"0", "适当", -1},    {"5000", "1000%", 10.0},
        {"75.9", "75%", 0.75}, {"120%", "120%", 1.2}, {"5%0", "适当", -1},  {"", "适当", -1},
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
    } twoPage[] = {{&TQVScrollBarH::GoNext, 3},
                   {&TQVScrollBarH::GoNext, 5},
                   {&TQVScrollBarH::GoLast, 5},
                   {&TQVScrollBarH::GoPrior, 3},
                   {&TQVScrollBarH::GoFirst, 1}};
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
        {"3", 3, "", 0}, {"0", 3, "出错|输入的页码无效|16", 0}, {"x", 3, "出错|请输入整数|16", 0},
        {"9", 3, "", 1}, {"99999999999999", 3, "", 1},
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
    EXPECT_EQ(img.pixelColor(centre + QPoint(35, 0)), QColor(Qt::white)); // right of the fields
    EXPECT_EQ(img.pixelColor(5, 5), QVWorkSpaceColor());

    p.frame.ApplyZoomText("400");
    EXPECT_TRUE(p.bottom()->Bar()->isEnabled());
    EXPECT_TRUE(v->Bar()->isEnabled());
    EXPECT_EQ(p.report()->GetVertScroll(), 0);
    QTest::keyClick(p.client(), Qt::Key_Down);
    EXPECT_EQ(p.report()->GetVertScroll(), v->Bar()->pageStep());
}

TEST(Preview, TheWheelScrollsDownAndUpAndAcrossWithShift) {
    Preview p;
    p.frame.ApplyZoomText("400");
    QScrollBar* v = p.frame.View()->ScrollBarV()->Bar();
    QScrollBar* h = p.bottom()->Bar();
    auto turn = [&](QPoint delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF at(p.client()->width() / 2, p.client()->height() / 2);
        QWheelEvent wheel(at, p.client()->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(p.client(), &wheel);
        return wheel.isAccepted();
    };
    const int lines = QApplication::wheelScrollLines();
    const struct {
        QPoint delta;
        Qt::KeyboardModifiers modifiers;
        int down, across; // in wheel lines from the top left corner, after the turn
    } turns[] = {
        {{0, -120}, Qt::NoModifier, 1, 0},    // a notch toward the user: down
        {{0, -240}, Qt::NoModifier, 3, 0},    // two notches at once
        {{0, 120}, Qt::NoModifier, 2, 0},     // back up
        {{0, -120}, Qt::ShiftModifier, 2, 1}, // across with Shift
        {{-120, 0}, Qt::NoModifier, 2, 2},    // a sideways wheel
        {{120, 0}, Qt::NoModifier, 2, 1},     {{0, 600}, Qt::NoModifier, 0, 1}, // stops at the top
    };
    for (const auto& t : turns) {
        EXPECT_TRUE(turn(t.delta, t.modifiers));
        EXPECT_EQ(v->value(), t.down * lines * v->singleStep()) << t.delta.x() << "," << t.delta.y();
        EXPECT_EQ(h->value(), t.across * lines * h->singleStep()) << t.delta.x() << "," << t.delta.y();
    }
    // A touch pad's parts of a notch add up to the notch.
    for (int i = 0; i < 4; ++i)
        turn({0, -30});
    EXPECT_EQ(v->value(), lines * v->singleStep());
    // The whole grid in view: nothing to scroll, and the wheel goes on to the host.
    p.frame.ApplyZoomText("25");
    EXPECT_FALSE(turn({0, -120}));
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

TEST(Preview, APaintedPartShowsWhatPaintingEveryPageWholeShows) {
    Preview p(12, {700, 560}, ManyKindsReport());
    ASSERT_EQ(p.report()->GetPageCount(), 6) << Errors();
    QScrollBar* h = p.bottom()->Bar();
    QScrollBar* v = p.frame.View()->ScrollBarV()->Bar();
    const struct {
        int rows, cols;
        const char* zoom;
        int page;
    } views[] = {{1, 1, "150", 1}, {1, 2, "50", 3}, {2, 2, "适当", 1}, {1, 1, "400", 2}};
    for (const auto& view : views) {
        p.frame.QVCustomPagesDisplayPage(view.rows, view.cols);
        p.frame.ApplyZoomText(view.zoom);
        p.report()->SetCurrentPage(view.page);
        for (int step = 0; step < 2; ++step) {
            h->setValue(h->maximum() * step);
            v->setValue(v->maximum() * (1 - step) / 3);
            const std::string where = std::string(view.zoom) + " step " + std::to_string(step);
            const QImage whole = Rgb(p.client()->grab());
            ASSERT_EQ(whole, PaintedWhole(p.client())) << where;
            // The canvas in tiles painted on their own, as a window uncovered bit by bit.
            for (int y = 0; y < p.client()->height(); y += 37)
                for (int x = 0; x < p.client()->width(); x += 53) {
                    const QRect part = QRect(x, y, 53, 37).intersected(p.client()->rect());
                    ASSERT_LE(PixelsApart(PaintedPart(p.client(), part), whole.copy(part)), 4)
                        << where << " part " << part.x() << "," << part.y();
                }
        }
    }
    p.client()->grab().save("/tmp/qv-preview-many-kinds.png");
}

TEST(Preview, TheFirstPageIsPaintedAsSoonAsItIsComplete) {
    RecordingUi ui;
    TFramPrint frame;
    Table table = ChineseRows(25);
    TQVReport* report = frame.Report();
    report->OnGetRecordSet = [&table](TQVReport* r) {
        TableSource source(table);
        r->RecordSet()->LoadFromRowSource(&source);
    };
    report->LoadStructText(RowsReport());
    frame.resize(900, 700);
    frame.show();
    QCoreApplication::processEvents();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    frame.View()->Client()->installEventFilter(&counter);
    int paintsBeforeSecond = -1, paintsWithSecond = -1;
    report->OnFormating = [&](int) {
        if (report->GetPageCount() == 1)
            paintsBeforeSecond = counter.paints;
        else if (report->GetPageCount() == 2 && paintsWithSecond < 0)
            paintsWithSecond = counter.paints;
        return true;
    };
    ASSERT_TRUE(frame.Preview());
    EXPECT_EQ(paintsBeforeSecond, 0);
    EXPECT_EQ(paintsWithSecond, 1); // page 1, while the other pages are still to come
}

} // namespace
} // namespace qvtest
