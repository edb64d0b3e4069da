/*
 * Implements the lenient conversions, the message box, the application title and the printer list.
 * Every conversion goes through one template: Null and Empty map straight to a default, and a
 * conversion exception becomes an NVError record plus that same default. The message box fills in
 * a missing caption, then splits its flags into button and icon codes before handing them to the
 * UI service.
 */
#include "expr/QVFunctions.h"

#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

#include <QtCore/QCoreApplication>
#include <QtPrintSupport/QPrinterInfo>

namespace {

constexpr const char* kSource = "QVFunctions";

// The line argument is only the location NVError records, so each conversion's failures carry
// their own tag.
template <class T, class Convert> T Lenient(const Variant& value, T fallback, int line, Convert&& convert) {
    const VarType type = value.type();
    if (type == varNull || type == varEmpty)
        return fallback;
    try {
        return convert(value);
    } catch (const EVariantError& e) {
        NVError(e.what(), kSource, line);
        return fallback;
    }
}

} // namespace

std::string QVVarToStr(const Variant& value) {
    return Lenient<std::string>(value, std::string(), 452, [](const Variant& v) { return v.toString(); });
}

std::string QVVarToStr(Variant&& value) {
    // A text value is moved out. Any other type goes through the copying overload, so it gets the
    // same Null, Empty and error handling.
    return value.isText() ? value.takeString() : QVVarToStr(static_cast<const Variant&>(value));
}

int QVVarToInt(const Variant& value) {
    return Lenient<int>(value, 0, 465, [](const Variant& v) { return v.toInt(); });
}

double QVVarToDouble(const Variant& value) {
    return Lenient<double>(value, 0.0, 478, [](const Variant& v) { return v.toDouble(); });
}

bool QVVarToBool(const Variant& value) {
    return Lenient<bool>(value, false, 491, [](const Variant& v) { return v.toBool(); });
}

int QVMessageBox(const std::string& text, std::string caption, int flags) {
    if (caption.empty())
        caption = QVApplicationTitle();
    // Example: flags 0x24 gives button code 4 and icon code 0x20. Bits above 0xFF are dropped.
    return uiService().MessageBox(text, caption, flags & 0x0F, flags & 0xF0);
}

std::string QVApplicationTitle() {
    // The application name is read only once a QCoreApplication exists. Without one, or when the
    // name is empty, the fixed title is returned.
    if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty())
        return QCoreApplication::applicationName().toStdString();
    return "Quilvane";
}

void QVGetPrinters(TStrings& list) {
    // Appends without clearing, so entries already in the list stay.
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        list.push_back(name.toStdString());
}
