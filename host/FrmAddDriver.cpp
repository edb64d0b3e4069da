/*
 * Builds the dialog that collects a driver's display name and library path, with a browse button
 * that fills the path from a file dialog limited to .so files. OK stays disabled until both fields
 * hold non-blank text, and on click it accepts only when the path names an existing regular file.
 * Callers read the trimmed values through DriverName and DriverPath after the dialog is accepted.
 */
#include "host/FrmAddDriver.h"

#include "host/QVHostUi.h"
#include "platform/UiService.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

TFrmAddDriver::TFrmAddDriver(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmAddDriver");
    setWindowTitle(QStringLiteral("驱动程序添加"));
    setFont(QVFormFont());
    edName = new QLineEdit;
    edName->setObjectName("edName");
    edPos = new QLineEdit;
    edPos->setObjectName("edPos");
    edPos->setMinimumWidth(300);
    btOpen = new QPushButton(QStringLiteral("..."));
    btOpen->setObjectName("btOpen");
    btOpen->setFixedWidth(28);
    // Not an auto-default, so Enter in a field goes to OK rather than opening the file dialog.
    btOpen->setAutoDefault(false);
    btOK = new QPushButton(QStringLiteral("确定"));
    btOK->setObjectName("btOK");
    // Disabled at start; EditChanged enables it once both fields are non-blank.
    btOK->setEnabled(false);
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("取消"));
    btCancel->setObjectName("btCancel");
    btCancel->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("名称：")), 0, 0);
    grid->addWidget(edName, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("驱动程序的位置：")), 1, 0);
    grid->addWidget(edPos, 1, 1);
    grid->addWidget(btOpen, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    grid->addLayout(buttons, 2, 0, 1, 3);

    connect(edName, &QLineEdit::textChanged, this, &TFrmAddDriver::EditChanged);
    connect(edPos, &QLineEdit::textChanged, this, &TFrmAddDriver::EditChanged);
    connect(btOpen, &QPushButton::clicked, this, &TFrmAddDriver::BrowseClicked);
    connect(btOK, &QPushButton::clicked, this, &TFrmAddDriver::OkClicked);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string TFrmAddDriver::DriverName() const {
    // Trimmed, so leading or trailing blanks typed around the name never reach the catalogue.
    return edName->text().trimmed().toStdString();
}

std::string TFrmAddDriver::DriverPath() const {
    return edPos->text().trimmed().toStdString();
}

void TFrmAddDriver::EditChanged() {
    // Whitespace-only text counts as empty: a name of three spaces keeps OK disabled.
    btOK->setEnabled(!edName->text().trimmed().isEmpty() && !edPos->text().trimmed().isEmpty());
}

void TFrmAddDriver::BrowseClicked() {
    QFileDialog dialog(this, QStringLiteral("驱动程序的位置"));
    dialog.setObjectName("OpenDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("接口文件 (*.so)"));
    dialog.setDefaultSuffix(QStringLiteral("so"));
    dialog.selectFile(QStringLiteral("libQuilvaneI.so"));
    std::string file;
    // The path field changes only when the file dialog returns a chosen file; a cancel leaves it
    // as it was.
    if (QVExecFileDialog(dialog, file))
        edPos->setText(QString::fromStdString(file));
}

void TFrmAddDriver::OkClicked() {
    namespace fs = std::filesystem;
    const fs::path path(DriverPath());
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path report false instead of throwing.
    // A bare file name such as "libQuilvaneI.so" has no parent path, so it is rejected even when
    // such a file exists in the working folder.
    if (path.has_parent_path() && fs::is_regular_file(path, ec)) {
        accept();
        return;
    }
    // On rejection the warning uses the dialog's own title, and the path text is then focused and
    // fully selected so it can be retyped straight away.
    uiService().MessageBox("指明的文件目录不存在，请重新指定驱动程序的位置。", windowTitle().toStdString(),
                           UiService::mbOK, UiService::iconWarning);
    edPos->setFocus();
    edPos->selectAll();
}
