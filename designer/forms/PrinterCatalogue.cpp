/*
 * Lists printers and their paper forms from the print system, and keeps which catalogue is in use:
 * an installed one, else one made on first use. Installing null or the print system's own
 * catalogue clears the installed pointer.
 */
#include "designer/forms/PrinterCatalogue.h"

#include <QPageSize>
#include <QPrinterInfo>

#include <cmath>

#include "expr/QVFunctions.h"

TStrings TQVPrinterCatalogue::Printers() const {
    TStrings names;
    QVGetPrinters(names);
    return names;
}

std::vector<TQVPaperForm> TQVPrinterCatalogue::Forms(const std::string& printer) const {
    std::vector<TQVPaperForm> forms;
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(printer));
    if (info.isNull())
        return forms;
    for (const QPageSize& size : info.supportedPageSizes()) {
        const QSizeF mm = size.size(QPageSize::Millimeter);
        // Millimetres become thousandths, rounded: a 210 mm width gives 210000.
        forms.push_back({size.name().toStdString(), static_cast<int>(std::lround(mm.width() * 1000)),
                         static_cast<int>(std::lround(mm.height() * 1000))});
    }
    return forms;
}

namespace {
TQVPrinterCatalogue* installed = nullptr;
TQVPrinterCatalogue& systemCatalogue() {
    static TQVPrinterCatalogue catalogue;
    return catalogue;
}
} // namespace

TQVPrinterCatalogue& QVPrinterCatalogue() {
    return installed ? *installed : systemCatalogue();
}

TQVPrinterCatalogue* QVSetPrinterCatalogue(TQVPrinterCatalogue* catalogue) {
    // The previous catalogue is never null, so it can be handed back to restore.
    TQVPrinterCatalogue* previous = installed ? installed : &systemCatalogue();
    installed = catalogue == &systemCatalogue() ? nullptr : catalogue;
    return previous;
}
