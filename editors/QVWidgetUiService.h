// The UI service of the windows programs: real message boxes, input boxes and dialogs.
#pragma once

#include "editors/DravikExport.h"
#include "platform/Canvas.h"
#include "platform/UiService.h"

class DRAVIK_EXPORT TQVWidgetUiService : public UiService {
public:
    int MessageBox(const std::string& text, const std::string& caption, int buttons = mbOK,
                   int icon = iconNone) override;
    bool InputBox(const std::string& caption, const std::string& prompt, std::string& value) override;
    void Beep() override;
    // The font dialog with its colour list (TFrmFontDialog), run through ExecModal.
    bool FontDialog(std::string& fontText) override;
    bool OpenPictureDialog(std::string& fileName) override;
    bool TextDialog(const std::string& caption, std::string& text) override;
    bool PrintDialog(QPrinter* printer, int minPage, int maxPage, int& kind, int& first, int& last) override;
    int ExecModal(QDialog& dialog) override;
};
