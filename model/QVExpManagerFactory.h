// How a report reaches its expression manager. The expression engine sits above the model, so
// the model names the manager only by declaration; the core library installs the entry points
// (core/QVCore.cpp) and the report calls them. With none installed a report has no manager.
#pragma once

#include <memory>
#include <string>

class TKTReport;
class TQVExpManager;

struct TQVExpManagerFactory {
    TQVExpManager* (*Create)(TKTReport* report) = nullptr;
    void (*Free)(TQVExpManager* manager) = nullptr;
    // Opens the expression builder on the text; true, with the text replaced, when confirmed.
    bool (*Edit)(TQVExpManager* manager, std::string& text) = nullptr;
};

// Frees a manager through the entry point that made it.
struct TQVExpManagerDeleter {
    void (*Free)(TQVExpManager* manager) = nullptr;
    void operator()(TQVExpManager* manager) const {
        if (manager && Free)
            Free(manager);
    }
};
using TQVExpManagerPtr = std::unique_ptr<TQVExpManager, TQVExpManagerDeleter>;

// Installs the entry points; returns the previous ones.
TQVExpManagerFactory QVSetExpManagerFactory(const TQVExpManagerFactory& factory);
const TQVExpManagerFactory& QVExpManagerFactory();
// A new manager for the report, or null when no factory is installed.
TQVExpManagerPtr QVCreateExpManager(TKTReport* report);
