// Printers and their paper forms, as page setup lists them. The installed catalogue reads the
// print system; tests install a fixed one.
#pragma once

#include <string>
#include <vector>

#include "platform/Types.h"

struct TQVPaperForm {
    std::string Name;
    int Width = 0; // thousandths of a millimetre, portrait
    int Height = 0;
};

class TQVPrinterCatalogue {
public:
    virtual ~TQVPrinterCatalogue() = default;
    virtual TStrings Printers() const;
    // The printer's forms in the print system's order; none for an unknown printer.
    virtual std::vector<TQVPaperForm> Forms(const std::string& printer) const;
};

// The catalogue in use (the print system's when none was installed). Never null.
TQVPrinterCatalogue& QVPrinterCatalogue();
// Installs a catalogue (not owned; null restores the print system's); returns the previous one.
TQVPrinterCatalogue* QVSetPrinterCatalogue(TQVPrinterCatalogue* catalogue);
