#include "host/FrmMain.h"

#include "host/FrmPrintReport.h"

#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

TFrmMain::TFrmMain(const std::string& driverPath, QWidget* parent) : QMainWindow(parent) {
    setObjectName("FrmMain");
    setWindowTitle(QStringLiteral("Quilvane 报表设计系统 - [ADO版]"));
    resize(1000, 680);

    auto* splitter = new QSplitter(this);
    FList = new QTreeWidget(splitter);
    FList->setObjectName("lstvReportList");
    FList->setColumnCount(2);
    FList->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("说明")});
    FList->setRootIsDecorated(false);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->header()->resizeSection(0, 100);
    FList->header()->resizeSection(1, 350);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    FMdi = new QMdiArea(splitter);
    FMdi->setObjectName("MdiArea");
    splitter->addWidget(FList);
    splitter->addWidget(FMdi);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 740});
    setCentralWidget(splitter);

    QStyle* st = style();
    auto* open = AddAction("OpenReport", "打开", "打开报表");
    auto* connect = AddAction("ConnectSystem", "选择驱动程序", "选择驱动程序");
    connect->setVisible(false); // the driver catalogue is reached through Option.ini for now
    auto* init = AddAction("IninalizeSystem", "初始化驱动程序", "初始化驱动程序");
    init->setIcon(st->standardIcon(QStyle::SP_DriveNetIcon));
    auto* cascade = AddAction("WindowCascade1", "层叠(&C)", "层叠");
    cascade->setIcon(st->standardIcon(QStyle::SP_TitleBarNormalButton));
    auto* tileH = AddAction("WindowTileHorizontal1", "水平平铺(&H)", "水平平铺");
    tileH->setIcon(st->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
    auto* tileV = AddAction("WindowTileVertical1", "垂直平铺(&V)", "垂直平铺");
    tileV->setIcon(st->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton));
    auto* minAll = AddAction("WindowMinimizeAll1", "最小化所有(&M)", "最小化所有");
    auto* arrange = AddAction("WindowArrangeAll1", "排列图标(&A)", "排列图标");
    auto* about = AddAction("About", "关于(&A)...", "关于");
    about->setStatusTip(QStringLiteral("显示程序信息、版本号和版权信息"));
    auto* newReport = AddAction("NewReport", "新建报表", "新建报表");
    auto* del = AddAction("DelReport", "删除报表", "删除报表");
    auto* preview = AddAction("PreviewReport", "预览报表", "预览报表");
    auto* print = AddAction("PrintReport", "打印报表", "打印报表");
    auto* exitAction = AddAction("Exit", "退出", "退出");
    exitAction->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));

    auto* system = menuBar()->addMenu(QStringLiteral("系统"));
    system->addAction(connect);
    system->addAction(init);
    system->addSeparator();
    system->addAction(exitAction);
    auto* window = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    for (QAction* a : {cascade, tileH, tileV, minAll, arrange})
        window->addAction(a);
    menuBar()->addMenu(QStringLiteral("帮助(&H)"))->addAction(about);

    auto* bar = addToolBar(QStringLiteral("ToolBar2"));
    bar->setObjectName("ToolBar2");
    bar->setMovable(false);
    bar->addAction(connect);
    bar->addAction(init);
    bar->addSeparator();
    bar->addAction(cascade);
    bar->addAction(tileH);
    bar->addAction(tileV);
    bar->addSeparator();
    bar->addAction(exitAction);

    auto* popup = new QMenu(FList);
    popup->setObjectName("pmnuReport");
    popup->addAction(open);
    popup->setDefaultAction(open);
    popup->addAction(preview);
    popup->addAction(print);
    popup->addAction(del);
    popup->addSeparator();
    popup->addAction(newReport);
    QObject::connect(FList, &QWidget::customContextMenuRequested, this,
             [this, popup](const QPoint& p) { popup->popup(FList->viewport()->mapToGlobal(p)); });
    QObject::connect(FList, &QTreeWidget::itemDoubleClicked, open, &QAction::trigger);

    QObject::connect(open, &QAction::triggered, this, [this] {
        RunAction("打开报表", [this] {
            if (auto* item = SelectedItem())
                FManager->OpenDesigner(item);
        });
    });
    QObject::connect(init, &QAction::triggered, this, [this] {
        RunAction("配置驱动程序", [this] {
            if (FManager->DriverPath().empty())
                NVError("没有指定驱动程序", "FrmMainUnit", __LINE__);
            else
                FManager->InitializeDriver();
        });
    });
    QObject::connect(del, &QAction::triggered, this, [this] {
        RunAction("删除报表", [this] {
            if (auto* item = SelectedItem())
                FManager->DeleteReport(item);
        });
    });
    QObject::connect(preview, &QAction::triggered, this, [this] {
        RunAction("预览报表", [this] {
            if (auto* item = SelectedItem())
                FManager->PreviewReport(item);
        });
    });
    QObject::connect(print, &QAction::triggered, this, [this] {
        RunAction("打印报表", [this] {
            if (auto* item = SelectedItem())
                FManager->PrintReport(item);
        });
    });
    QObject::connect(newReport, &QAction::triggered, this, [this] {
        RunAction("新建报表", [this] {
            // The report designer is not part of this program yet: say so instead of opening an
            // empty window.
            NVError("报表设计窗口尚未提供，暂时不能新建报表", "FrmMainUnit", __LINE__);
        });
    });
    QObject::connect(cascade, &QAction::triggered, FMdi, &QMdiArea::cascadeSubWindows);
    QObject::connect(tileH, &QAction::triggered, FMdi, &QMdiArea::tileSubWindows);
    QObject::connect(tileV, &QAction::triggered, FMdi, &QMdiArea::tileSubWindows);
    QObject::connect(minAll, &QAction::triggered, this, [this] {
        for (auto* w : FMdi->subWindowList())
            w->showMinimized();
    });
    QObject::connect(arrange, &QAction::triggered, FMdi, &QMdiArea::cascadeSubWindows);
    QObject::connect(about, &QAction::triggered, this, [] {
        uiService().MessageBox("Quilvane 报表设计系统", "关于");
    });
    QObject::connect(exitAction, &QAction::triggered, this, &QWidget::close);

    // Panel2: the status bar with the hints of actions, and pnlHint with the formatting
    // progress, one in front of the other.
    FBottom = new QStackedWidget;
    FBottom->setObjectName("Panel2");
    FStatus = new QStatusBar;
    FStatus->setObjectName("StatusBar");
    FStatus->setSizeGripEnabled(false);
    auto* hint = new QFrame;
    hint->setObjectName("pnlHint");
    auto* hintLayout = new QHBoxLayout(hint);
    hintLayout->setContentsMargins(1, 1, 1, 1);
    FHintLabel = new QLabel;
    FHintLabel->setObjectName("lblHint");
    FHintBar = new QProgressBar;
    FHintBar->setObjectName("pgbHint");
    FHintBar->setRange(0, 100);
    FHintBar->setMaximumHeight(16);
    hintLayout->addWidget(FHintLabel);
    hintLayout->addWidget(FHintBar, 1);
    FBottom->addWidget(FStatus);
    FBottom->addWidget(hint);
    FBottom->setFixedHeight(22);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(FBottom, 1);
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    // Hints of actions and menu items go to our status bar.
    QObject::connect(statusBar(), &QStatusBar::messageChanged, FStatus,
                     [this](const QString& text) { FStatus->showMessage(text); });

    FManager = std::make_unique<TQVReportManager>(this);
    FManager->LoadDriver(driverPath.empty() ? TQVReportManager::DefaultDriverPath() : driverPath);
    FManager->EnumReports();
    const int count = NVGetErrorCount();
    NVManageError("选择报表驱动程序");
    FStatus->showMessage(count == 0 ? QStringLiteral("就绪") : QStringLiteral("报表驱动程序未能载入"));
}

TFrmMain::~TFrmMain() {
    // The manager deletes the items and their windows while the list still exists.
    FManager.reset();
}

QAction* TFrmMain::AddAction(const char* name, const char* caption, const char* hint) {
    auto* a = new QAction(QString::fromUtf8(caption), this);
    a->setObjectName(name);
    a->setToolTip(QString::fromUtf8(hint));
    a->setStatusTip(QString::fromUtf8(hint));
    return a;
}

QAction* TFrmMain::Action(const char* name) const { return findChild<QAction*>(name); }

void TFrmMain::RunAction(const char* operation, const std::function<void()>& body) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    body();
    QApplication::restoreOverrideCursor();
    NVManageError(operation);
}

QTreeWidgetItem* TFrmMain::FindListItem(_QVReportItem* item) const {
    for (int i = 0; i < FList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = FList->topLevelItem(i);
        if (row->data(0, Qt::UserRole).value<void*>() == item)
            return row;
    }
    return nullptr;
}

_QVReportItem* TFrmMain::SelectedItem() const {
    const auto rows = FList->selectedItems();
    return rows.isEmpty() ? nullptr : static_cast<_QVReportItem*>(rows.first()->data(0, Qt::UserRole).value<void*>());
}

void TFrmMain::AddRow(_QVReportItem& item) {
    auto* row = new QTreeWidgetItem(FList);
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&item)));
    row->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
}

void TFrmMain::UpdateRow(_QVReportItem& item, const std::string& caption, const std::string& description) {
    if (auto* row = FindListItem(&item)) {
        row->setText(0, Q(caption));
        row->setText(1, Q(description));
    }
}

void TFrmMain::RemoveRow(_QVReportItem& item) { delete FindListItem(&item); }

void TFrmMain::ClearRows() { FList->clear(); }

TQVPrintWindow* TFrmMain::CreatePrinter(_QVReportItem& item) {
    TFrmPrintReport::Progress progress;
    progress.Begin = [this](int max) {
        FHintBar->setRange(0, max);
        FHintBar->setValue(0);
        FHintLabel->setText(QStringLiteral("正在格式化..."));
        FBottom->setCurrentIndex(1);
    };
    progress.Step = [this](int position) { FHintBar->setValue(position); };
    progress.End = [this] { FBottom->setCurrentIndex(0); };
    auto* window = new TFrmPrintReport(*FManager, std::move(progress));
    FMdi->addSubWindow(window);
    window->BindReportItem(item);
    window->show();
    return window;
}
