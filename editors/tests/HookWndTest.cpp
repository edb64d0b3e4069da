/*
 * Checks the process-wide hook manager returned by GetHookWndManager. Hooks made for widgets of
 * one thread share a single thread hook, lookups find a widget's first live hook, and destroying a
 * widget unhooks it. Event types registered with AddMessage reach the hooked widget before Qt's
 * shortcut handling. KeyWidget counts the key presses it takes, and Window sets up an active
 * top-level whose Page Down shortcut would otherwise take that key from its focused child.
 */
#include "editors/HookWnd.h"
#include "editors/tests/WidgetTestEnvironment.h"

#include <QKeyEvent>
#include <QShortcut>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class KeyWidget : public QWidget {
public:
    using QWidget::QWidget;
    int keys = 0;

protected:
    // Accepting keeps the key from travelling on to the parent.
    void keyPressEvent(QKeyEvent* e) override {
        ++keys;
        e->accept();
    }
};

// A window whose shortcut for Page Down would take the key from its child.
struct Window {
    QWidget top;
    KeyWidget* child = new KeyWidget(&top);
    QShortcut* shortcut = new QShortcut(QKeySequence(Qt::Key_PageDown), &top);
    int shortcutHits = 0;
    Window() {
        QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutHits; });
        child->setFocusPolicy(Qt::StrongFocus);
        top.show();
        top.activateWindow(); // shortcuts of a window work while it is active
        EXPECT_TRUE(QTest::qWaitForWindowActive(&top));
        child->setFocus();
    }
};

TEST(HookWnd, TwoWindowsOfAThreadShareOneHookUntilBothAreGone) {
    THookWndManager* manager = GetHookWndManager();
    // The manager outlives each test, so counts are checked against the number before this one.
    const int before = manager->Count();
    auto a = std::make_unique<QWidget>();
    auto b = std::make_unique<QWidget>();
    THookWnd* ha = manager->HookWindow(a.get());
    THookWnd* hb = manager->HookWindow(b.get());
    ASSERT_TRUE(ha && hb);
    // Both hooks share one thread hook, which stays until the last hook of the thread goes and
    // then reads null.
    EXPECT_EQ(ha->Hook(), hb->Hook());
    EXPECT_EQ(manager->GetThreadHook(), ha->Hook());
    EXPECT_EQ(manager->FindByHandle(b.get()), hb);

    a.reset(); // destroying a window unhooks it
    EXPECT_EQ(manager->FindByHandle(b.get()), hb);
    EXPECT_EQ(manager->Count(), before + 1);
    EXPECT_NE(manager->GetThreadHook(), nullptr);
    b.reset();
    EXPECT_EQ(manager->Count(), before);
    EXPECT_EQ(manager->GetThreadHook(), nullptr);

    QWidget c;
    THookWnd* hc = manager->HookWindow(&c);
    ASSERT_TRUE(hc);
    EXPECT_NE(manager->GetThreadHook(), nullptr);
    // Unhooking by hand removes the hook without destroying the widget.
    manager->UnhookWindow(hc);
    EXPECT_EQ(manager->FindByHandle(&c), nullptr);
}

// A window hooked twice is found by its first hook until that one goes, then by the next.
TEST(HookWnd, AWindowHookedTwiceIsFoundByItsFirstHook) {
    THookWndManager* manager = GetHookWndManager();
    QWidget window;
    THookWnd* first = manager->HookWindow(&window);
    THookWnd* second = manager->HookWindow(&window);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(manager->FindByHandle(&window), first);
    manager->UnhookWindow(first);
    EXPECT_EQ(manager->FindByHandle(&window), second);
    manager->UnhookWindow(second);
    EXPECT_EQ(manager->FindByHandle(&window), nullptr);
}

TEST(HookWnd, AHookedWindowGetsItsKeysBeforeAnyShortcut) {
    Window plain;
    QTest::keyClick(plain.child, Qt::Key_PageDown);
    EXPECT_EQ(plain.shortcutHits, 1);
    // Without a hook, the shortcut takes Page Down and the child sees nothing.
    EXPECT_EQ(plain.child->keys, 0);

    Window hooked;
    THookWnd* hook = GetHookWndManager()->HookWindow(hooked.child);
    ASSERT_TRUE(hook);
    // Registering KeyPress hands both keys to the child first, so the shortcut never fires.
    hook->AddMessage(QEvent::KeyPress);
    QTest::keyClick(hooked.child, Qt::Key_PageDown);
    QTest::keyClick(hooked.child, Qt::Key_A);
    EXPECT_EQ(hooked.shortcutHits, 0);
    EXPECT_EQ(hooked.child->keys, 2); // once each, not twice
}

TEST(HookWnd, EventsNotAskedForTakeTheNormalWay) {
    Window w;
    THookWnd* hook = GetHookWndManager()->HookWindow(w.child);
    ASSERT_TRUE(hook);
    // Only double clicks are registered, so key presses keep their normal route.
    hook->AddMessage(QEvent::MouseButtonDblClick);
    QTest::keyClick(w.child, Qt::Key_PageDown);
    EXPECT_EQ(w.shortcutHits, 1);
    QTest::keyClick(w.child, Qt::Key_B);
    EXPECT_EQ(w.child->keys, 1);
}

TEST(HookWnd, AWindowDestroyedWhileHandlingItsKeyIsSafe) {
    struct SelfDeleting : KeyWidget {
        void keyPressEvent(QKeyEvent*) override { delete this; }
    };
    auto* s = new SelfDeleting;
    QPointer<QWidget> guard(s);
    GetHookWndManager()->HookWindow(s)->AddMessage(QEvent::KeyPress);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    // The hook procedure reports the event as handled even though the widget deleted itself while
    // handling it, and the manager no longer finds the widget afterwards.
    EXPECT_TRUE(GetHookWndManager()->GetMsgHookProc(s, &press));
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(GetHookWndManager()->FindByHandle(s), nullptr);
}

} // namespace
