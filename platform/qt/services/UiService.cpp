/*
 * Default user-interface service that shows nothing: its dialog and message methods give back the
 * cancelled or false answer at once, and only the screen cursor has an effect, through Qt's
 * override cursor. uiService() and setUiService() keep one process-wide installed service, falling
 * back to a default one made on first use.
 */
#include "platform/UiService.h"

#include <QCursor>
#include <QGuiApplication>

int UiService::MessageBox(const std::string&, const std::string&, int, int) {
    return idCancelled;
}

bool UiService::InputBox(const std::string&, const std::string&, std::string&) {
    return false;
}

void UiService::Beep() {}

bool UiService::PrintDialog(QPrinter*, int, int, int&, int&, int&) {
    return false;
}

bool UiService::FontDialog(std::string&) {
    return false;
}

bool UiService::OpenPictureDialog(std::string&) {
    return false;
}

bool UiService::TextDialog(const std::string&, std::string&) {
    return false;
}

int UiService::ExecModal(QDialog&) {
    return 0;
}

namespace {
bool busyCursorShown = false; // whether the override cursor on top is the one set below
} // namespace

void UiService::SetScreenCursor(int cursor) {
    FCursor = cursor;
    // The screen cursor is the application's override cursor, where there is a GUI application.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // busyCursorShown makes repeated busy calls push the override cursor only once, and any other
    // value pop it only once, so Qt's override stack stays balanced.
    const bool busy = cursor == -11; // crHourGlass
    if (busy && !busyCursorShown) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        busyCursorShown = true;
    } else if (!busy && busyCursorShown) {
        QGuiApplication::restoreOverrideCursor();
        busyCursorShown = false;
    }
}

namespace {
UiService& defaultService() {
    static UiService service;
    return service;
}
UiService* installed = nullptr;
} // namespace

UiService& uiService() {
    return installed ? *installed : defaultService();
}

UiService* setUiService(UiService* service) {
    UiService* previous = installed ? installed : &defaultService();
    // Passing the default's address or null clears the slot; the returned pointer is never null,
    // so it can be passed back to restore the earlier service.
    installed = (service == &defaultService()) ? nullptr : service;
    return previous;
}
