// Small pieces the host's windows share.
#pragma once

#include <string>

class QFileDialog;
class QFont;

// The font of the host's windows: 宋体 with a 12-pixel character height.
QFont QVFormFont();
// Runs a file dialog through the UI service (the program's own dialog, so tests can answer it);
// true and the chosen file's full path when it was confirmed with a file.
bool QVExecFileDialog(QFileDialog& dialog, std::string& file);
// Installs Qt's own Chinese translations (button texts, font, print and file dialogs) into the
// application, once; false when the translation files are missing (the texts stay English).
bool QVLoadToolkitTranslations();
