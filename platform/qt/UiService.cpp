/*
 * Dialogs, message boxes and the beep do nothing here and report cancel or false, keeping only the
 * cursor value; uiService() gives the installed service or a static default, and setUiService
 * swaps it in and returns the one it replaces.
 */
#include "platform/UiService.h"

int UiService::MessageBox(const std::string&, const std::string&, int, int) {
    return idCancelled;
}

bool UiService::InputBox(const std::string&, const std::string&, std::string&) {
    return false;
}

void UiService::Beep() {}

bool UiService::FontDialog(std::string&) {
    return false;
}

bool UiService::OpenPictureDialog(std::string&) {
    return false;
}

bool UiService::TextDialog(const std::string&, std::string&) {
    return false;
}

void UiService::SetScreenCursor(int cursor) {
    FCursor = cursor;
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
    // Passing the default stores null, so uiService() falls back to the static instance rather
    // than keeping a pointer to it.
    installed = (service == &defaultService()) ? nullptr : service;
    return previous;
}
