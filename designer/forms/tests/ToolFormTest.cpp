#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

#include "designer/forms/FrmGroupEditor.h"
#include "designer/forms/FrmPropertys.h"
#include "designer/forms/QVToolForm.h"
#include "designer/forms/tests/DesignFixture.h"
#include "editors/QVWidgetUiService.h"
#include "editors/tests/WidgetTestEnvironment.h"
#include "expr/QVExpressionBuilder.h"
#include "model/QVProperty.h"

namespace {

// A screen of 1600 x 1000 with the host's window from 100,16 to the screen's right edge (too
// little room left of it for a tool window): its menu and tool bar on top, a design window below
// them with its own title bar and tool bar, its surface below those.
TQVToolForm::Surroundings Around(QRect design, QRect screen = QRect(0, 0, 1600, 1000), QRect host = QRect()) {
    if (host.isEmpty())
        host = QRect(QPoint(100, 16), screen.bottomRight());
    TQVToolForm::Surroundings around;
    around.Screen = screen;
    around.Design = design;
    around.Host = host;
    around.Bars = {QRect(host.left(), host.top() + 24, host.width(), 22), // menu and tool bar
                   QRect(host.left(), host.top() + 46, host.width(), 30),
                   QRect(design.left(), design.top(), design.width(), 24),
                   QRect(design.left(), design.top() + 24, design.width(), 28)};
    around.Surface = design.adjusted(0, 52, 0, 0);
    return around;
}

// The first place of a tool window: wholly on the screen and over no bar; beside the design
// where the screen has room, else over the design's surface from the screen's right edge
// leftwards, then further left past it, else stacked at the right edge below the title bars of
// the windows there.
TEST(ToolForm, FirstPlaceOnTheScreenClearOfTheBars) {
    const QSize frame(180, 480);
    const QRect narrow(250, 100, 800, 600), wide(250, 100, 1350, 880);
    const int title = TQVToolForm::FrameAllowance.top();
    const struct {
        const char* what;
        QRect design;
        std::vector<QRect> others;
        QPoint expected;
    } cases[] = {
        {"beside", narrow, {}, QPoint(1054, 100)},
        {"beside, below another", narrow, {QRect(1054, 100, 180, 300)}, QPoint(1054, 404)},
        {"beside the other", narrow, {QRect(1054, 100, 180, 700)}, QPoint(1238, 100)},
        // No room beside: over the surface, from the right edge leftwards.
        {"no room beside", wide, {}, QPoint(1420, 152)},
        {"left of another", wide, {QRect(1420, 152, 180, 480)}, QPoint(1236, 152)},
        {"below another", wide, {QRect(1420, 152, 180, 300)}, QPoint(1420, 456)},
        // A design low on the screen: raised to fit beside it.
        {"raised", QRect(250, 700, 800, 200), {}, QPoint(1054, 520)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TQVToolForm::Surroundings around = Around(c.design);
        around.Others = c.others;
        EXPECT_EQ(TQVToolForm::Place(frame, 200, around), QRect(c.expected, frame));
    }
    // No free place over the surface: left of the others past it (over the host's own list),
    // every title free.
    TQVToolForm::Surroundings around = Around(QRect(1100, 100, 500, 880));
    around.Others = {QRect(1420, 152, 180, 480), QRect(1236, 152, 180, 480)};
    EXPECT_EQ(TQVToolForm::Place(frame, 200, around), QRect(QPoint(1052, 152), frame));
    // Nor there (the screen ends at the design's left edge): made shorter, below one of them.
    around.Screen.setLeft(1100);
    EXPECT_EQ(TQVToolForm::Place(frame, 200, around), QRect(1420, 636, 180, 364));
    // Not even that at its least height: at the right edge, below the title bars there, the
    // others' frames overlapped but their titles free.
    EXPECT_EQ(TQVToolForm::Place(frame, 400, around), QRect(QPoint(1420, 152 + title), frame));
    // Below a third one's title too; made shorter to end on the screen, not below its least.
    around.Others.push_back(QRect(1420, 152 + title, 180, 480));
    around.Screen.setBottom(700);
    EXPECT_EQ(TQVToolForm::Place(frame, 200, around),
              QRect(1420, 152 + 2 * title, 180, 701 - 152 - 2 * title));
    // Not even that at its least height: from the surface's top (raised to end on the screen)
    // where it covers least of their title bars.
    EXPECT_EQ(TQVToolForm::Place(frame, 600, around), QRect(1100, 101, 180, 600));
}

// The places the three windows of a session get, one after the other, on the screen sizes
// users have: each on the screen, over no bar, over the design's surface only, over no title
// bar of one placed before it; where there is room, over no other window either, and where the
// screen has room around the program's window (1000 x 680 in the middle of 1920 x 1080), over
// none of it.
TEST(ToolForm, EveryWindowOfASessionIsPlacedClearOfTheBars) {
    const QSize frames[] = {QSize(256, 523), QSize(178, 355), QSize(356, 420)};
    const struct {
        QRect screen, design, host;
        bool room;    // for the three without overlap
        bool outside; // for the three beside the program's window
    } cases[] = {
        {QRect(0, 0, 1024, 768), QRect(262, 92, 762, 676), QRect(), false, false},
        {QRect(0, 0, 1600, 1000), QRect(551, 240, 750, 627), QRect(), true, false},
        {QRect(0, 0, 1920, 1080), QRect(551, 240, 750, 627), QRect(), true, false},
        {QRect(0, 0, 1920, 1080), QRect(722, 292, 738, 588), QRect(460, 200, 1000, 680), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width() << (c.outside ? " centred" : ""));
        TQVToolForm::Surroundings around = Around(c.design, c.screen, c.host);
        std::vector<QRect> placed;
        for (const QSize& frame : frames) {
            const QRect r = TQVToolForm::Place(frame, 300, around);
            EXPECT_TRUE(c.screen.contains(r));
            for (const QRect& bar : around.Bars)
                EXPECT_FALSE(r.intersects(bar));
            EXPECT_TRUE(!r.intersects(c.design) || around.Surface.contains(r & c.design));
            if (c.outside) {
                EXPECT_FALSE(r.intersects(c.host)) << r.x() << "," << r.y();
            }
            for (const QRect& other : placed) {
                EXPECT_FALSE(r.intersects(QRect(other.topLeft(), QSize(other.width(), 40))));
                if (c.room) {
                    EXPECT_FALSE(r.intersects(other));
                }
            }
            placed.push_back(r);
            around.Others.push_back(r);
        }
    }
}

// At 1024 x 768 with the host's window not maximised the sorting and grouping window, at the
// height its layout needs, takes all of the screen below the design's tool bar: opened after
// the other two, it had covered the property window's title bar wholly. In whatever order the
// three open, every title bar stays free of the other windows.
TEST(ToolForm, AtTheSmallestScreenEveryTitleBarStaysInSight) {
    const int title = TQVToolForm::FrameAllowance.top();
    const TQVToolForm::Surroundings start = Around(QRect(262, 92, 762, 676), QRect(0, 0, 1024, 768));
    // Property window, field list, sorting and grouping, with their frames' room; the least
    // height of each.
    const std::pair<QSize, int> windows[] = {
        {QSize(256, 523), 300}, {QSize(178, 355), 200}, {QSize(404, 607), 607}};
    int order[] = {0, 1, 2};
    do {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        TQVToolForm::Surroundings around = start;
        for (int i : order) {
            const QRect r = TQVToolForm::Place(windows[i].first, windows[i].second, around);
            EXPECT_TRUE(around.Screen.contains(r));
            EXPECT_TRUE(around.Surface.contains(r & around.Design));
            for (const QRect& bar : around.Bars)
                EXPECT_FALSE(r.intersects(bar));
            for (const QRect& other : around.Others) {
                // Each title bar free of the other's frame, both ways.
                EXPECT_FALSE(r.intersects(QRect(other.topLeft(), QSize(other.width(), title))));
                EXPECT_FALSE(other.intersects(QRect(r.topLeft(), QSize(r.width(), title))));
            }
            around.Others.push_back(r);
        }
    } while (std::next_permutation(std::begin(order), std::end(order)));
}

// For each modal dialog opened: how many visible tool windows were kept on top meanwhile; then
// the dialog is closed.
struct DialogWatch {
    std::vector<int> onTop;
    QTimer timer;
    DialogWatch() {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            int n = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (dynamic_cast<TQVToolForm*>(w) && w->isVisible() &&
                    ((w->windowFlags() | w->windowHandle()->flags()) & Qt::WindowStaysOnTopHint))
                    ++n;
            onTop.push_back(n);
            dialog->reject();
        });
        timer.start();
    }
};

// How often a tool window was hidden while it lived.
struct HideCount : QObject {
    int count = 0;
    HideCount() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && dynamic_cast<TQVToolForm*>(watched))
            ++count;
        return false;
    }
};

// The dialogs opened from the tool windows and the design frame (font, expression builder from
// the property window and from the sorting and grouping window, page setup, a message) come
// above the stay-on-top tool windows: those step down while a dialog is open, and up after.
TEST(ToolForm, DialogsComeAboveTheToolWindows) {
    TQVWidgetUiService widgets;
    UiService* previousUi = setUiService(&widgets);
    const TQVBuilderFactory previousBuilder = QVExpressionBuilderFactory();
    QVRegisterDesignerWindows();
    {
        DesignFixture doc;
        TQVControl* label = doc.Add(17, 2);
        TQVControl* edit = doc.Add(1, 30);
        doc.report.ShowFieldList();
        doc.report.ShowGroupEditor();
        doc.report.ShowPropertyWindow();
        auto* properties = dynamic_cast<TFrmPropertys*>(TQVToolWindows::Find(TQVToolWindow::PropertyWindow));
        auto* groups = dynamic_cast<TFrmGroupEditor*>(TQVToolWindows::Find(TQVToolWindow::GroupEditor));
        ASSERT_TRUE(properties && groups);
        std::vector<QWidget*> tools;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<TQVToolForm*>(w) && w->isVisible())
                tools.push_back(w);
        ASSERT_EQ(tools.size(), 3u);
        auto editRow = [&](TQVControl* control, const std::string& key) {
            doc.report.ClearSelection();
            doc.report.SelectControl(control);
            properties->SetReport(&doc.report);
            for (int r = 0; r < properties->QVPropertysList->rowCount(); ++r)
                if (properties->RowProperty(r)->Key == key)
                    properties->QVPropertysList->setCurrentCell(r, 1);
            ASSERT_EQ(properties->RowProperty(properties->CurrentRow())->Key, key);
            properties->QVEditorListCustomClick();
        };

        // The level is changed on the shown window itself: a widget's flags set anew would hide
        // and show it again (a new map the window manager may place and paint anew).
        std::vector<std::pair<QWindow*, WId>> handles;
        for (QWidget* w : tools)
            handles.emplace_back(w->windowHandle(), w->winId());
        HideCount hides;
        DialogWatch watch;
        editRow(label, "Font");
        editRow(edit, "Field");
        groups->SetReport(&doc.report);
        groups->btnAddGroupClick();
        groups->edtlstGroupFieldCustomClick();
        doc.report.PageSetup();
        uiService().MessageBox("?", "Quilvane");
        EXPECT_EQ(watch.onTop, std::vector<int>(5, 0));
        EXPECT_EQ(hides.count, 0);
        for (size_t i = 0; i < tools.size(); ++i)
            EXPECT_EQ(std::make_pair(tools[i]->windowHandle(), tools[i]->winId()), handles[i]);
        for (QWidget* w : tools) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->windowFlags() & w->windowHandle()->flags() & Qt::WindowStaysOnTopHint)
                << w->objectName().toStdString();
        }
        EXPECT_TRUE(TQVToolForm::KeptOnTop());
    }
    TQVToolWindows::Reset();
    for (int kind = 0; kind < 3; ++kind)
        TQVToolWindows::SetFactory(static_cast<TQVToolWindow::Kind>(kind), {});
    SetPageSetupProvider(nullptr);
    QVSetExpressionBuilderFactory(previousBuilder);
    setUiService(previousUi);
}

} // namespace
