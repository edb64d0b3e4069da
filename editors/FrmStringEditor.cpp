/*
 * Builds a resizable dialog with a maximize button, holding one plain-text area above
 * right-aligned OK and Cancel buttons that accept and reject it. SetText presets the area and Text
 * reads it back; OK is the default button.
 */
#include "editors/FrmStringEditor.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmStringEditor::TFrmStringEditor(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmStringEditor");
    setWindowTitle("文本编辑器");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(402, 252);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName("RichEdit1");
    btnOk = new QPushButton("确定", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("取消", this);
    btnCancel->setObjectName("btnCancel");
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RichEdit1);
    layout->addLayout(buttons);
}

// Plain text only, so no formatting survives; it passes through QString and comes back as UTF-8 in
// the std::string.
std::string TFrmStringEditor::Text() const {
    return RichEdit1->toPlainText().toStdString();
}

void TFrmStringEditor::SetText(const std::string& text) {
    RichEdit1->setPlainText(QString::fromStdString(text));
}
