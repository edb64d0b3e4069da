// The shared tool windows follow the activation of the designers' MDI sub-windows.
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>

#include "designer/surface/tests/SurfaceFixture.h"

namespace {

// A property window that remembers every report it was filled for.
struct StubWindow : TQVToolWindow {
    static inline std::vector<TQVReport*> filled;
    TQVReport* report = nullptr;
    bool visible = false;
    void Show() override { visible = true; }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void SetReport(TQVReport* r) override {
        report = r;
        filled.push_back(r);
    }
    TQVReport* GetReport() const override { return report; }
    void ReportDestroyed(TQVReport* r) override {
        if (report == r)
            report = nullptr;
    }
};

TEST(ToolWindows, FollowTheActiveDesignerAndNeverShowADestroyedOne) {
    TQVToolWindows::SetFactory(TQVToolWindow::PropertyWindow, [] { return std::make_unique<StubWindow>(); });
    QMainWindow host;
    auto* area = new QMdiArea;
    host.setCentralWidget(area);
    auto* a = new TFramDesign;
    auto* b = new TFramDesign;
    QMdiSubWindow* subA = area->addSubWindow(a);
    QMdiSubWindow* subB = area->addSubWindow(b);
    QMdiSubWindow* plain = area->addSubWindow(new QWidget);
    host.resize(1000, 700);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (QMdiSubWindow* sub : {subA, subB, plain})
        sub->show();
    QApplication::processEvents();
    EXPECT_EQ(a->GetReportClient()->TopWindow(), subA);

    area->setActiveSubWindow(subA);
    a->GetReport()->ShowPropertyWindow();
    auto* window = static_cast<StubWindow*>(TQVToolWindows::Find(TQVToolWindow::PropertyWindow));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->report, a->GetReport());

    area->setActiveSubWindow(subB); // the other designer: still shown, for its report
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->report, b->GetReport());
    area->setActiveSubWindow(plain); // no designer there: hidden
    EXPECT_FALSE(window->visible);
    area->setActiveSubWindow(subA); // back: shown for this designer's report
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->report, a->GetReport());

    window->Hide(); // closed by the user: stays closed
    area->setActiveSubWindow(plain);
    area->setActiveSubWindow(subA);
    EXPECT_FALSE(window->visible);

    // B shown, then destroyed: its report is forgotten and never filled in again.
    area->setActiveSubWindow(subB);
    b->GetReport()->ShowPropertyWindow();
    TQVReport* gone = b->GetReport();
    StubWindow::filled.clear();
    delete subB;
    QApplication::processEvents();
    EXPECT_NE(window->report, gone);
    area->setActiveSubWindow(plain);
    area->setActiveSubWindow(subA);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->report, a->GetReport());
    EXPECT_EQ(std::count(StubWindow::filled.begin(), StubWindow::filled.end(), gone), 0);

    TQVToolWindows::Reset();
    TQVToolWindows::SetFactory(TQVToolWindow::PropertyWindow, {});
}

} // namespace
