// The multi-line text editor "文本编辑器": a text area above an OK and a Cancel button.
#pragma once

#include <QDialog>

#include <string>

#include "editors/DravikExport.h"

class QPlainTextEdit;
class QPushButton;

class DRAVIK_EXPORT TFrmStringEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFrmStringEditor(QWidget* parent = nullptr);

    std::string Text() const;
    void SetText(const std::string& text);

    QPlainTextEdit* RichEdit1;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};
