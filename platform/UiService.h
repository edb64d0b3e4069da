// The one injectable service for what would block on a user: modal dialogs, message boxes,
// input boxes, beeps, the busy cursor. Layers without widgets ask through it; the designer and
// the host install a widget-backed service, tests install one that answers at once. The
// default service shows nothing and answers "cancelled".
#pragma once

#include "platform/Export.h"

#include <string>

class QDialog;
class QPrinter;
class QWidget;

class QV_EXPORT UiService {
public:
    // Buttons of a message box and its answers (the platform's codes).
    enum Buttons { mbOK = 0, mbOKCancel = 1, mbYesNoCancel = 3, mbYesNo = 4 };
    enum Icon {
        iconNone = 0,
        iconError = 0x10,
        iconQuestion = 0x20,
        iconWarning = 0x30,
        iconInformation = 0x40
    };
    enum Answer { idCancelled = 0, idOK = 1, idCancel = 2, idYes = 6, idNo = 7 };

    virtual ~UiService() = default;

    virtual int MessageBox(const std::string& text, const std::string& caption, int buttons = mbOK,
                           int icon = iconNone);
    // Shows a prompt with an editable value; true and the edited value when confirmed.
    virtual bool InputBox(const std::string& caption, const std::string& prompt, std::string& value);
    virtual void Beep();
    // The font dialog preset from a font text ("name;colour;height;style;"); writes the chosen font back.
    virtual bool FontDialog(std::string& fontText);
    // The open-picture dialog with a file name to start from; writes the chosen file name back.
    virtual bool OpenPictureDialog(std::string& fileName);
    // The multi-line text editor; writes the edited text back when closed with OK.
    virtual bool TextDialog(const std::string& caption, std::string& text);
    // The print dialog over a printer, which it may change (printer, file, copies), with the
    // pages to print: kind 0 all, 1 the selection, 2 pages first to last, each between minPage
    // and maxPage. False when cancelled.
    virtual bool PrintDialog(QPrinter* printer, int minPage, int maxPage, int& kind, int& first, int& last);
    // Runs a modal dialog built by the caller and answers its result code (QDialog::Accepted
    // 1, Rejected 0). The widget-backed service runs the dialog's event loop.
    virtual int ExecModal(QDialog& dialog);
    // Sets the screen cursor shape (crDefault 0, crHourGlass -11); not a nesting push: the
    // hour-glass keeps the nesting count itself.
    virtual void SetScreenCursor(int cursor);
    virtual int ScreenCursor() const { return FCursor; }

    // The window the dialogs belong to while it is set: an embedded control sets its own
    // top-level window around its prompts, so they stay over the host's window. Null: the
    // active window.
    void SetDialogOwner(QWidget* owner) { FDialogOwner = owner; }
    QWidget* DialogOwner() const { return FDialogOwner; }

protected:
    int FCursor = 0;
    QWidget* FDialogOwner = nullptr;
};

// The installed service (the default one when none was installed). Never null.
QV_EXPORT UiService& uiService();
// Installs a service (not owned; null restores the default) and returns the previous one.
QV_EXPORT UiService* setUiService(UiService* service);

// Makes a window the dialogs' owner for a scope.
class TDialogOwnerScope {
public:
    explicit TDialogOwnerScope(QWidget* owner) : service_(uiService()), previous_(service_.DialogOwner()) {
        service_.SetDialogOwner(owner);
    }
    ~TDialogOwnerScope() { service_.SetDialogOwner(previous_); }
    TDialogOwnerScope(const TDialogOwnerScope&) = delete;
    TDialogOwnerScope& operator=(const TDialogOwnerScope&) = delete;

private:
    UiService& service_;
    QWidget* previous_;
};
