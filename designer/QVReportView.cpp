/*
 * Keeps the process-wide tool-window registry in a function-local static and the page setup
 * provider in a file-level pointer. Each kind indexes one factory slot and one window slot. Obtain
 * builds a window on first use from its factory, Find only looks, and Reset frees the windows but
 * leaves the factories installed.
 */
#include "designer/QVReportView.h"

#include <array>

namespace {

struct Registry {
    std::array<TQVToolWindows::Factory, 3> factories;
    std::array<std::unique_ptr<TQVToolWindow>, 3> windows;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Every registry entry point checks the kind with this first, so a kind outside 0..2 gives an
// empty factory or null and never indexes the three-element arrays.
bool validKind(TQVToolWindow::Kind kind) {
    return kind >= TQVToolWindow::PropertyWindow && kind <= TQVToolWindow::GroupEditor;
}

TQVPageSetupProvider* gPageSetup = nullptr;

} // namespace

namespace TQVToolWindows {

Factory SetFactory(TQVToolWindow::Kind kind, Factory factory) {
    if (!validKind(kind))
        return Factory();
    Factory previous = std::move(registry().factories[kind]);
    registry().factories[kind] = std::move(factory);
    return previous;
}

TQVToolWindow* Find(TQVToolWindow::Kind kind) {
    return validKind(kind) ? registry().windows[kind].get() : nullptr;
}

TQVToolWindow* Obtain(TQVToolWindow::Kind kind) {
    if (!validKind(kind))
        return nullptr;
    Registry& r = registry();
    // The window is made only once: installing a new factory later does not replace an existing
    // window until Reset frees it.
    if (!r.windows[kind] && r.factories[kind])
        r.windows[kind] = r.factories[kind]();
    return r.windows[kind].get();
}

void ReportDestroyed(TQVReport* report) {
    for (auto& window : registry().windows)
        if (window)
            window->ReportDestroyed(report);
}

void Reset() {
    for (auto& window : registry().windows)
        window.reset();
}

} // namespace TQVToolWindows

TQVPageSetupProvider* SetPageSetupProvider(TQVPageSetupProvider* provider) {
    TQVPageSetupProvider* previous = gPageSetup;
    gPageSetup = provider;
    return previous;
}

TQVPageSetupProvider* PageSetupProvider() {
    return gPageSetup;
}
