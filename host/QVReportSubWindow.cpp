#include "host/QVReportSubWindow.h"

#include "platform/HeapSettings.h"

#include <QCloseEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QVBoxLayout>

QString TQVReportSubWindow::ReportTitle(const std::string& caption, const std::string& name) {
    const std::string& title = caption.empty() ? name : caption;
    return title.empty() ? QStringLiteral("新报表") : QString::fromStdString(title);
}

TQVReportSubWindow::TQVReportSubWindow(QWidget* parent) : QMdiSubWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
}

TQVReportSubWindow::~TQVReportSubWindow() {
    QVHeapSettings::GiveBackFreed();
}

void TQVReportSubWindow::SetControlWidget(QWidget* widget) {
    auto* panel = new QFrame;
    panel->setObjectName("Panel1");
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    if (widget)
        layout->addWidget(widget);
    setWidget(panel);
}

TQVReportSubWindow::InControl::~InControl() {
    if (--FWindow.FInControl == 0)
        FWindow.ControlReturned();
}

void TQVReportSubWindow::ControlReturned() {
    if (FReleasePending) {
        Leaving();
        deleteLater();
    } else if (FCloseRequested) {
        close();
    } else {
        ControlIdle();
    }
    if (OnReturned)
        OnReturned();
}

void TQVReportSubWindow::ReleaseWindow() {
    ForgetItem();
    if (!IsBusy()) {
        Leaving();
        delete this;
        return;
    }
    FReleasePending = true;
    FCloseRequested = true;
    hide();
}

void TQVReportSubWindow::closeEvent(QCloseEvent* event) {
    FCloseRequested = true;
    if (IsBusy()) {
        // Stays until the control has returned (a formatting run stops at its next progress
        // event); then the close is carried out.
        event->ignore();
        return;
    }
    if (!FReleasePending && !QueryClose()) {
        FCloseRequested = false;
        event->ignore();
        return;
    }
    Leaving();
    QMdiSubWindow::closeEvent(event);
}

void TQVReportSubWindow::mousePressEvent(QMouseEvent* event) {
    // A window that came under a pointer standing still (the window above it closed) has not
    // seen the pointer arrive, and its title bar takes a press on a button for one beside them
    // all: it is told where the pointer is first.
    QMouseEvent arrived(QEvent::MouseMove, event->position(), event->scenePosition(), event->globalPosition(),
                        Qt::NoButton, Qt::NoButton, event->modifiers());
    QMdiSubWindow::mouseMoveEvent(&arrived);
    QMdiSubWindow::mousePressEvent(event);
}
