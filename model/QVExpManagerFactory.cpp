/*
 * Keeps one process-wide set of expression-manager entry points, empty until installed, and makes
 * managers through it.
 */
#include "model/QVExpManagerFactory.h"

namespace {

TQVExpManagerFactory& Installed() {
    static TQVExpManagerFactory factory;
    return factory;
}

} // namespace

TQVExpManagerFactory QVSetExpManagerFactory(const TQVExpManagerFactory& factory) {
    const TQVExpManagerFactory previous = Installed();
    Installed() = factory;
    return previous;
}

const TQVExpManagerFactory& QVExpManagerFactory() {
    return Installed();
}

TQVExpManagerPtr QVCreateExpManager(TKTReport* report) {
    const TQVExpManagerFactory& factory = Installed();
    if (!factory.Create || !factory.Free)
        return TQVExpManagerPtr(nullptr, TQVExpManagerDeleter{});
    // The deleter captures Free now, so a later install does not change how this manager is freed.
    return TQVExpManagerPtr(factory.Create(report), TQVExpManagerDeleter{factory.Free});
}
