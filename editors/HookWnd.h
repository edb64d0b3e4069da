// A window that takes chosen events straight from its thread's event delivery, before anything
// else of the application (shortcuts, dialogs' key handling, a host's own filters) sees them.
// One THookWnd per hooked window; THookWndManager owns them all and keeps one hook, an
// application event filter, per thread while that thread has a hooked window.
#pragma once

#include "editors/DravikExport.h"

#include <QPointer>
#include <QWidget>

#include <unordered_map>
#include <unordered_set>
#include <vector>

class QEvent;
class QObject;

class DRAVIK_EXPORT THookWnd {
public:
    THookWnd(QWidget* window, Qt::HANDLE threadId, QObject* hook);
    virtual ~THookWnd();
    THookWnd(const THookWnd&) = delete;
    THookWnd& operator=(const THookWnd&) = delete;

    // Adds an event type (QEvent::Type) to take; no check for duplicates.
    void AddMessage(int eventType);
    // Delivers an event of a taken type to the window at once and answers true, so that normal
    // delivery drops it; false for any other event. A shortcut check of a taken key is
    // answered for the window, so no shortcut takes the key first.
    virtual bool FilterMessage(QObject* target, QEvent* event);

    QWidget* Window() const { return FWindow; }
    // The window's address when it was hooked: the manager's key for it, also once it has gone.
    const QObject* Handle() const { return FHandle; }
    Qt::HANDLE ThreadId() const { return FThreadId; }
    QObject* Hook() const { return FHook; }

private:
    bool Takes(int eventType) const;

    QPointer<QWidget> FWindow;
    const QObject* FHandle;
    Qt::HANDLE FThreadId;
    QObject* FHook;
    std::vector<int> FMessages;
    QMetaObject::Connection FDestroyed; // unhooks the window when it goes
};

class DRAVIK_EXPORT THookWndManager {
public:
    THookWndManager() = default;
    ~THookWndManager();
    THookWndManager(const THookWndManager&) = delete;
    THookWndManager& operator=(const THookWndManager&) = delete;

    // Hooks a window of the calling thread; null (and nothing made) when the thread cannot
    // have a hook (no application object in it).
    THookWnd* HookWindow(QWidget* window);
    // Removes and deletes it; with the thread's last hooked window the thread's hook goes.
    void UnhookWindow(THookWnd* hook);
    THookWnd* FindByHandle(const QObject* window) const;
    QObject* FindHook(Qt::HANDLE threadId) const;
    QObject* GetThreadHook() const;
    int Count() const { return static_cast<int>(FItems.size()); }

    // The hook's entry: the hooked window's filter when the target is hooked, else false.
    bool GetMsgHookProc(QObject* target, QEvent* event);

private:
    std::unordered_set<THookWnd*> FItems;
    // Each hooked window's hooks, in the order they were made: the first one takes its events.
    std::unordered_map<const QObject*, std::vector<THookWnd*>> FByWindow;
};

// The module's manager: made on the first call, never deleted.
DRAVIK_EXPORT THookWndManager* GetHookWndManager();
