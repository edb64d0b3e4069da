#include "editors/HookWnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QThread>

#include <algorithm>

namespace {

// The per-thread hook: an application event filter in the application's thread. It may be
// removed from inside its own filter (a window destroyed while it handles its key); it then
// deletes itself when the filter returns.
class ThreadHook : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        ++FDepth;
        const bool taken = GetHookWndManager()->GetMsgHookProc(watched, event);
        if (--FDepth == 0 && FRemoved)
            delete this;
        return taken;
    }
    void Remove() {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeEventFilter(this);
        if (FDepth > 0)
            FRemoved = true;
        else
            delete this;
    }

private:
    int FDepth = 0;
    bool FRemoved = false;
};

} // namespace

THookWnd::THookWnd(QWidget* window, Qt::HANDLE threadId, QObject* hook)
    : FWindow(window), FHandle(window), FThreadId(threadId), FHook(hook) {
    FDestroyed = QObject::connect(window, &QObject::destroyed, [this] {
        QObject::disconnect(FDestroyed);
        GetHookWndManager()->UnhookWindow(this);
    });
}

THookWnd::~THookWnd() {
    QObject::disconnect(FDestroyed);
}

void THookWnd::AddMessage(int eventType) {
    FMessages.push_back(eventType);
}

bool THookWnd::Takes(int eventType) const {
    return std::find(FMessages.begin(), FMessages.end(), eventType) != FMessages.end();
}

bool THookWnd::FilterMessage(QObject* target, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && Takes(QEvent::KeyPress)) {
        event->accept(); // the key goes to the window, not to a shortcut
        return true;
    }
    if (!Takes(event->type()))
        return false;
    // The window may be destroyed while it handles the event, and this object with it: touch
    // nothing of this object afterwards.
    QPointer<QWidget> window = FWindow;
    if (window)
        static_cast<QObject*>(window.data())->event(event);
    return true;
}

THookWndManager::~THookWndManager() {
    while (!FItems.empty())
        UnhookWindow(*FItems.begin());
}

THookWnd* THookWndManager::HookWindow(QWidget* window) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!window || !app || app->thread() != QThread::currentThread())
        return nullptr;
    const Qt::HANDLE thread = QThread::currentThreadId();
    QObject* hook = FindHook(thread);
    if (!hook) {
        hook = new ThreadHook;
        app->installEventFilter(hook);
    }
    auto* item = new THookWnd(window, thread, hook);
    FItems.insert(item);
    FByWindow[window].push_back(item);
    return item;
}

void THookWndManager::UnhookWindow(THookWnd* hook) {
    if (!FItems.erase(hook))
        return;
    const auto hooks = FByWindow.find(hook->Handle());
    if (hooks != FByWindow.end()) {
        std::vector<THookWnd*>& list = hooks->second;
        list.erase(std::find(list.begin(), list.end(), hook));
        if (list.empty())
            FByWindow.erase(hooks);
    }
    if (!FindHook(hook->ThreadId()))
        static_cast<ThreadHook*>(hook->Hook())->Remove();
    delete hook;
}

THookWnd* THookWndManager::FindByHandle(const QObject* window) const {
    // Every event of the application asks: one look-up, whatever the number of hooked windows.
    const auto it = window ? FByWindow.find(window) : FByWindow.end();
    return it != FByWindow.end() && it->second.front()->Window() == window ? it->second.front() : nullptr;
}

QObject* THookWndManager::FindHook(Qt::HANDLE threadId) const {
    for (THookWnd* item : FItems)
        if (item->ThreadId() == threadId)
            return item->Hook();
    return nullptr;
}

QObject* THookWndManager::GetThreadHook() const {
    return FindHook(QThread::currentThreadId());
}

bool THookWndManager::GetMsgHookProc(QObject* target, QEvent* event) {
    THookWnd* item = FindByHandle(target);
    return item ? item->FilterMessage(target, event) : false;
}

THookWndManager* GetHookWndManager() {
    static THookWndManager* manager = new THookWndManager; // lives until the process ends
    return manager;
}
