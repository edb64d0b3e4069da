/*
 * Builds the program's about dialog at a fixed 300 by 160 size: a sunken panel holding a 32-pixel
 * standard icon beside the product name and version, stacked above a centred OK button. Each
 * widget gets an object name, and the dialog takes the shared form font.
 */
#include "host/FrmAbout.h"

#include "host/QVHostUi.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TFrmAbout::TFrmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmAbout");
    setWindowTitle(QStringLiteral("关于"));
    setFont(QVFormFont());
    auto* panel = new QFrame;
    panel->setObjectName("Panel1");
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* icon = new QLabel;
    icon->setObjectName("ProgramIcon");
    // The icon comes from the current style's standard set rather than a bundled image, so its
    // look follows the style.
    icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
    auto* product = new QLabel(QStringLiteral("Quilvane - [ADO]版"));
    product->setObjectName("ProductName");
    auto* version = new QLabel(QStringLiteral("Version 1.1"));
    version->setObjectName("Version");
    auto* texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(version);
    texts->addStretch(1);
    auto* inner = new QHBoxLayout(panel);
    // The right margin is twice the others, leaving room after the longer product line.
    inner->setContentsMargins(12, 12, 24, 12);
    inner->addWidget(icon, 0, Qt::AlignTop);
    inner->addSpacing(12);
    inner->addLayout(texts, 1);
    auto* ok = new QPushButton(QStringLiteral("确定"));
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    // OK is the default button and only accepts; the dialog has no other way to return a result.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // Fixed size, so the layout's stretch factors only share out these 300 by 160 pixels.
    setFixedSize(300, 160);
}
