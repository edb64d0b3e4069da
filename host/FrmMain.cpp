#include "host/FrmMain.h"

#include "editors/QVFileFolders.h"
#include "editors/ToolWindowFrame.h"
#include "host/FrmAbout.h"
#include "host/FrmDesignReport.h"
#include "host/FrmDriverList.h"
#include "host/FrmPrintReport.h"
#include "host/QVHostUi.h"

#include "model/NVCursorHourGlass.h"
#include "platform/ErrorChannel.h"
#include "platform/IniFile.h"
#include "platform/UiService.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

const char* const kSource = "FrmMainUnit";
const char* const kReportFileFilter = "Quilvane  报表文件 (*.qvx)";

} // namespace

TFrmMain::TFrmMain(const std::string& driverPath, QWidget* parent) : QMainWindow(parent) {
    setObjectName("FrmMain");
    setWindowTitle(QStringLiteral("Quilvane 报表设计系统 - [ADO版]"));
    setFont(QVFormFont());
    resize(1000, 680);

    auto* splitter = new QSplitter(this);
    splitter->setObjectName("Splitter1");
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
    FRowIcon = style()->standardIcon(QStyle::SP_FileIcon);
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
    connect->setIcon(st->standardIcon(QStyle::SP_DriveNetIcon));
    connect->setVisible(false); // kept out of the menu and the tool bar, as it always was
    auto* init = AddAction("IninalizeSystem", "初始化驱动程序", "初始化驱动程序");
    init->setIcon(st->standardIcon(QStyle::SP_DriveNetIcon));
    auto* cascade = AddAction("WindowCascade1", "层叠(&C)", "层叠");
    cascade->setIcon(st->standardIcon(QStyle::SP_TitleBarNormalButton));
    auto* tileH = AddAction("WindowTileHorizontal1", "水平平铺(&H)", "水平平铺");
    tileH->setIcon(st->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton));
    auto* tileV = AddAction("WindowTileVertical1", "垂直平铺(&V)", "垂直平铺");
    tileV->setIcon(st->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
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
    auto* exportReport = AddAction("ExportReport", "导出...", "导出报表");
    auto* importReport = AddAction("ImportReport", "导入...", "导入报表");

    auto* system = menuBar()->addMenu(QStringLiteral("系统"));
    system->addAction(connect);
    system->addAction(init);
    system->addSeparator();
    system->addAction(exitAction);
    auto* window = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    window->setObjectName("Window1");
    window->setStatusTip(QStringLiteral("Window related commands"));
    for (QAction* a : {cascade, tileH, tileV, minAll, arrange})
        window->addAction(a);
    QObject::connect(window, &QMenu::aboutToShow, this, [this, window] { FillWindowMenu(window); });
    auto* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->setStatusTip(QStringLiteral("Help topics"));
    help->addAction(about);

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
    for (QAction* a : {open, preview, print, del, exportReport})
        popup->addAction(a);
    popup->setDefaultAction(open);
    popup->addSeparator();
    popup->addAction(newReport);
    popup->addAction(importReport);
    QObject::connect(FList, &QWidget::customContextMenuRequested, this,
                     [this, popup](const QPoint& p) { popup->popup(FList->viewport()->mapToGlobal(p)); });
    QObject::connect(FList, &QTreeWidget::itemDoubleClicked, open, &QAction::trigger);

    // The report actions: each runs on the selected report under the hour-glass and ends by
    // showing what it recorded under its own name.
    auto onSelected = [this](QAction* action, const char* operation, auto run) {
        QObject::connect(action, &QAction::triggered, this, [this, operation, run] {
            RunAction(operation, [this, run] {
                if (auto* item = SelectedItem())
                    run(item);
            });
        });
    };
    onSelected(open, "打开报表", [this](_QVReportItem* item) { FManager->OpenDesigner(item); });
    onSelected(del, "删除报表", [this](_QVReportItem* item) { FManager->DeleteReport(item); });
    onSelected(preview, "预览报表", [this](_QVReportItem* item) { FManager->PreviewReport(item); });
    onSelected(print, "打印报表", [this](_QVReportItem* item) { FManager->PrintReport(item); });
    QObject::connect(init, &QAction::triggered, this, [this] { InitializeDriverAction(); });
    QObject::connect(connect, &QAction::triggered, this, [this] { ChooseDriverAction(); });
    QObject::connect(exportReport, &QAction::triggered, this, [this] { ExportSelected(); });
    QObject::connect(importReport, &QAction::triggered, this, [this] { ImportFile(); });
    QObject::connect(newReport, &QAction::triggered, this,
                     [this] { RunAction("新建报表", [this] { FManager->NewReport(); }); });
    QObject::connect(cascade, &QAction::triggered, this, [this] { CascadeWindows(); });
    QObject::connect(tileH, &QAction::triggered, this, [this] { TileWindows(Qt::Horizontal); });
    QObject::connect(tileV, &QAction::triggered, this, [this] { TileWindows(Qt::Vertical); });
    QObject::connect(minAll, &QAction::triggered, this, [this] {
        for (auto* w : FMdi->subWindowList())
            w->showMinimized();
    });
    QObject::connect(arrange, &QAction::triggered, this, [this] { ArrangeIcons(); });
    FAbout = new TFrmAbout(this);
    QObject::connect(about, &QAction::triggered, this, [this] { uiService().ExecModal(*FAbout); });
    QObject::connect(exitAction, &QAction::triggered, this, &QWidget::close);

    // Panel2: the status bar with the hints of actions, and pnlHint with the formatting
    // progress, one in front of the other.
    FBottom = new QStackedWidget;
    FBottom->setObjectName("Panel2");
    FStatus = new QStatusBar;
    FStatus->setObjectName("StatusBar");
    FStatus->setSizeGripEnabled(false);
    FListState = new QLabel;
    FListState->setObjectName("lblListState");
    // A long reason is cut at the window's edge instead of widening it.
    FListState->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FStatus->addWidget(FListState, 1);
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
    ShowListState();
    NVManageError(FManager->Driver() ? "打开报表目录" : "选择报表驱动程序");
}

void TFrmMain::ShowListState() {
    if (!FManager->Driver()) {
        FListState->setText(QStringLiteral("报表驱动程序未能载入"));
        return;
    }
    if (FManager->Listed()) {
        FListState->setText(QStringLiteral("就绪"));
        return;
    }
    const std::vector<ErrorRecord> records = ErrorChannel::records();
    const std::string why = records.empty() ? std::string() : records.front().message;
    FListState->setText(QStringLiteral("报表目录未能读出") +
                        (why.empty() ? QString() : QStringLiteral("：") + Q(why.substr(0, why.find('\n')))));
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

QAction* TFrmMain::Action(const char* name) const {
    return findChild<QAction*>(name);
}

void TFrmMain::RunAction(const char* operation, const std::function<void()>& body) {
    {
        TNVCursorHourGlass busy;
        body();
    }
    NVManageError(operation);
}

void TFrmMain::ExportSelected() {
    _QVReportItem* item = SelectedItem();
    if (!item) {
        uiService().Beep();
        return;
    }
    QFileDialog dialog(this, QStringLiteral("导出报表"));
    dialog.setObjectName("ExportReportDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QString::fromUtf8(kReportFileFilter));
    dialog.setDefaultSuffix(QStringLiteral("qvx"));
    // The overwrite question is ours, so that it goes through the UI service as well.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(QVFileFolders::StartFolder(QVFileFolders::ReportFiles));
    dialog.selectFile(Q(item->Data->Caption + ".qvx"));
    std::string file;
    if (!QVExecFileDialog(dialog, file))
        return;
    QVFileFolders::Chosen(QVFileFolders::ReportFiles, Q(file));
    std::error_code ec;
    if (std::filesystem::exists(file, ec) &&
        uiService().MessageBox(file + " 已存在。\n要替换它吗？", "导出报表", UiService::mbYesNo,
                               UiService::iconWarning) != UiService::idYes)
        return;
    RunAction("导出报表", [&] {
        // The dialog ran a loop of its own: the item may have gone meanwhile.
        if (FindListItem(item))
            FManager->ExportReportFile(item, file);
    });
}

void TFrmMain::ImportFile() {
    QFileDialog dialog(this, QStringLiteral("导入报表"));
    dialog.setObjectName("ImportReportDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QString::fromUtf8(kReportFileFilter));
    dialog.setDirectory(QVFileFolders::StartFolder(QVFileFolders::ReportFiles));
    std::string file;
    if (!QVExecFileDialog(dialog, file))
        return;
    QVFileFolders::Chosen(QVFileFolders::ReportFiles, Q(file));
    RunAction("导入报表", [&] {
        if (FManager->ImportReportFile(file))
            if (QTreeWidgetItem* row = FindListItem(FManager->Last()))
                FList->setCurrentItem(row);
    });
}

void TFrmMain::ChooseDriverAction() {
    RunAction("选择报表驱动程序", [this] {
        std::string path = FManager->DriverPath();
        if (!ChooseDriver(path) || !FManager->QuerySaveAll())
            return;
        FManager->LoadDriver(path);
        FManager->EnumReports();
        ShowListState();
    });
}

void TFrmMain::InitializeDriverAction() {
    RunAction("配置驱动程序", [this] {
        if (FManager->DriverPath().empty())
            NVError("没有指定驱动程序", kSource, __LINE__);
        else if (FManager->QuerySaveAll()) {
            FManager->InitializeDriver();
            ShowListState();
        }
    });
}

namespace {
// The height of a report window's title bar: where its content starts.
int TitleBarHeight(const QMdiSubWindow* window) {
    return window->widget() ? window->widget()->y() : 0;
}
} // namespace

void TFrmMain::TileWindows(Qt::Orientation orientation) {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : FMdi->subWindowList())
        if (w->isVisible() && !w->isMinimized())
            windows.append(w);
    if (windows.isEmpty())
        return;
    const int n = static_cast<int>(windows.size());
    // Up to three windows share one column (horizontal) or one row (vertical); more make a grid.
    int across = n <= 3 ? 1 : static_cast<int>(std::sqrt(static_cast<double>(n)));
    int down = (n + across - 1) / across;
    if (orientation == Qt::Vertical)
        std::swap(across, down);
    const QRect area = FMdi->viewport()->rect();
    const int w = area.width() / across;
    const int h = area.height() / down;
    for (int i = 0; i < n; ++i) {
        const int col = orientation == Qt::Horizontal ? i / down : i % across;
        const int row = orientation == Qt::Horizontal ? i % down : i / across;
        if (windows[i]->isMaximized())
            windows[i]->showNormal();
        windows[i]->setGeometry(col * w, row * h, w, h);
    }
    KeepArrangedWindowsUsable();
}

void TFrmMain::CascadeWindows() {
    // The toolkit's cascade gives each window its size hint, which for a preview is a sliver, and
    // lets the later ones run past the area's edges, their close buttons with them.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : FMdi->subWindowList(QMdiArea::StackingOrder))
        if (w->isVisible() && !w->isMinimized())
            windows.append(w);
    if (windows.isEmpty())
        return;
    for (QMdiSubWindow* w : windows)
        if (w->isMaximized())
            w->showNormal();
    const QRect area = FMdi->viewport()->rect();
    const int step = TitleBarHeight(windows.front());
    const QSize least = QSize(TQVReportSubWindow::ArrangedMinWidth, TQVReportSubWindow::ArrangedMinHeight)
                            .boundedTo(area.size());
    // Each a title bar's height down and right of the one behind it, all of one size ending in the
    // area; where they do not all fit at the least size, the cascade starts again at the corner.
    int run = static_cast<int>(windows.size());
    auto sizeFor = [&](int count) { return area.size() - QSize(step, step) * (count - 1); };
    while (run > 1 && (sizeFor(run).width() < least.width() || sizeFor(run).height() < least.height()))
        --run;
    const QSize size = sizeFor(run);
    for (int i = 0; i < windows.size(); ++i)
        windows[i]->setGeometry(QRect(area.topLeft() + QPoint(step, step) * (i % run), size));
    // The front one keeps its bars clear of the tool windows.
    PlaceClear(windows.back(), windows.back()->pos());
}

void TFrmMain::KeepArrangedWindowsUsable() {
    const QRect area = FMdi->viewport()->rect();
    const QSize least(std::min(TQVReportSubWindow::ArrangedMinWidth, area.width()),
                      std::min(TQVReportSubWindow::ArrangedMinHeight, area.height()));
    for (QMdiSubWindow* w : FMdi->subWindowList()) {
        if (!dynamic_cast<TQVReportSubWindow*>(w) || !w->isVisible() || w->isMinimized() || w->isMaximized())
            continue;
        QRect g = w->geometry();
        if (g.width() >= least.width() && g.height() >= least.height())
            continue;
        g.setSize(g.size().expandedTo(least));
        g.moveLeft(std::max(area.left(), std::min(g.left(), area.right() + 1 - g.width())));
        g.moveTop(std::max(area.top(), std::min(g.top(), area.bottom() + 1 - g.height())));
        w->setGeometry(g);
    }
}

void TFrmMain::ArrangeIcons() {
    // The minimised windows in rows along the bottom of the area, from the left.
    const QRect area = FMdi->viewport()->rect();
    int x = 0;
    int y = -1;
    for (QMdiSubWindow* w : FMdi->subWindowList()) {
        if (!w->isMinimized())
            continue;
        const QSize size = w->size();
        if (y < 0)
            y = area.height() - size.height();
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= size.height();
        }
        w->move(x, y);
        x += size.width();
    }
}

void TFrmMain::FillWindowMenu(QMenu* menu) {
    qDeleteAll(FWindowActions);
    FWindowActions.clear();
    const auto windows = FMdi->subWindowList();
    if (windows.isEmpty())
        return;
    FWindowActions.append(menu->addSeparator());
    int number = 0;
    for (QMdiSubWindow* w : windows) {
        if (!w->isVisible() && !w->isMinimized())
            continue;
        auto* a = menu->addAction(QStringLiteral("&%1 %2").arg(++number).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == FMdi->activeSubWindow());
        QObject::connect(a, &QAction::triggered, this, [this, w] {
            if (FMdi->subWindowList().contains(w)) {
                if (w->isMinimized())
                    w->showNormal();
                FMdi->setActiveSubWindow(w);
            }
        });
        FWindowActions.append(a);
    }
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    if (!FClosing) {
        // Unsaved designs are asked about once; a cancel keeps the program running.
        const bool go = FManager->QuerySaveAll();
        NVManageError("退出");
        if (!go) {
            event->ignore();
            return;
        }
        FClosing = true;
        KeepPlace();
    }
    if (FManager->AnyBusy()) {
        // A control in the middle of a call: a formatting print window is asked to close (the run
        // stops at its next progress event); the exit goes on once every control has returned.
        for (int i = 0; i < FManager->Count(); ++i)
            if (auto* printer = dynamic_cast<TFrmPrintReport*>(FManager->Get(i)->Printer))
                if (printer->Busy())
                    printer->close();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

namespace {
const char* const kWindowSection = "Window";
const char* const kMainWindowKey = "MainWindow";
} // namespace

void TFrmMain::RestorePlace() {
    std::string kept;
    try {
        kept = IniFile(OptionIniPath()).ReadString(kWindowSection, kMainWindowKey, std::string());
    } catch (const EIniFileError&) {
        return; // the toolkit's place
    }
    // The toolkit checks what it reads, and keeps the window on a screen.
    if (!kept.empty() && kept.size() < 4096)
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(kept)));
}

void TFrmMain::KeepPlace() {
    try {
        IniFile(OptionIniPath())
            .WriteString(kWindowSection, kMainWindowKey, saveGeometry().toBase64().toStdString());
    } catch (const EIniFileError&) {
        // Not kept for the next start.
    }
}

QTreeWidgetItem* TFrmMain::FindListItem(_QVReportItem* item) const {
    return FRows.value(item, nullptr);
}

_QVReportItem* TFrmMain::SelectedItem() const {
    const auto rows = FList->selectedItems();
    return rows.isEmpty() ? nullptr
                          : static_cast<_QVReportItem*>(rows.first()->data(0, Qt::UserRole).value<void*>());
}

void TFrmMain::AddRow(_QVReportItem& item) {
    auto* row = new QTreeWidgetItem(FList);
    row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&item)));
    row->setIcon(0, FRowIcon);
    FRows.insert(&item, row);
}

void TFrmMain::UpdateRow(_QVReportItem& item, const std::string& caption, const std::string& description) {
    if (auto* row = FindListItem(&item)) {
        row->setText(0, Q(caption));
        row->setText(1, Q(description));
    }
}

void TFrmMain::RemoveRow(_QVReportItem& item) {
    delete FRows.take(&item);
}

void TFrmMain::ClearRows() {
    FRows.clear();
    FList->clear();
}

void TFrmMain::ControlReturned() {
    if (FClosing)
        QTimer::singleShot(0, this, [this] { close(); });
}

// A new window larger than the work area would be placed partly outside it, its tool bar and
// left edge out of reach: it is shrunk to the area and moved inside.
void TFrmMain::FitInArea(QMdiSubWindow* window) {
    const QSize area = FMdi->viewport()->size();
    if (area.isEmpty())
        return;
    QRect g = window->geometry();
    g.setSize(g.size().boundedTo(area));
    g.moveLeft(std::clamp(g.left(), 0, area.width() - g.width()));
    g.moveTop(std::clamp(g.top(), 0, area.height() - g.height()));
    window->setGeometry(g);
}

TQVReportWindow* TFrmMain::CreateDesigner(_QVReportItem& item) {
    auto* window = new TFrmDesignReport(*FManager);
    window->OnReturned = [this] { ControlReturned(); };
    FitIntoArea(window);
    FMdi->addSubWindow(window);
    window->BindReportItem(item);
    window->show();
    FitInArea(window);
    CascadeFromOthers(window);
    return window;
}

int TFrmMain::TitlesHidden(const QMdiSubWindow* window, const QRect& at) const {
    int hidden = 0;
    for (QMdiSubWindow* other : FMdi->subWindowList())
        if (other != window && other->isVisible() && !other->isMinimized() && !other->isMaximized() &&
            at.intersects(QRect(other->pos(), QSize(other->width(), TitleBarHeight(other)))))
            ++hidden;
    return hidden;
}

void TFrmMain::CascadeFromOthers(QMdiSubWindow* window) {
    if (window->isMaximized())
        return;
    const int step = TitleBarHeight(window);
    QMdiSubWindow* front = nullptr;
    for (QMdiSubWindow* other : FMdi->subWindowList(QMdiArea::StackingOrder))
        if (other != window && other->isVisible() && !other->isMinimized() && !other->isMaximized())
            front = other;
    if (!front || step <= 0)
        return PlaceClear(window, window->pos());
    // The windows of a cascade share a size: the front one's, where that leaves the least size.
    const QSize least(TQVReportSubWindow::ArrangedMinWidth, TQVReportSubWindow::ArrangedMinHeight);
    window->resize(front->size().expandedTo(least).boundedTo(window->size()));
    PlaceClear(window, front->pos() + QPoint(step, step));
}

// At the place asked for, made to end in the area, where it hides no other window's title bar
// and its own bars, and a design's palette and the start of its first band, are clear of the tool
// windows; else at the place, tried beside and above and below each tool window, at the area's
// edges and down and right from each window, with its bars clear of them, that hides the fewest
// title bars, has the fewest tool windows over its palette and first band, keeps the size it
// would have had there (made narrower to end left of the tool windows over what it keeps in
// sight, shorter to end in the area; a step less counts as kept) and moves least, then keeps
// most of that size. The window stays where it was put when no place keeps 320 x 200 pixels.
void TFrmMain::PlaceClear(QMdiSubWindow* window, QPoint asked) {
    QWidget* area = FMdi->viewport();
    if (!window->widget() || window->isMaximized())
        return;
    std::vector<QRect> tools; // their frames, in the area's pixels
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowFlags().testFlag(Qt::Tool)) {
            const QRect frame = ToolWindowFrame::Frame(w);
            tools.emplace_back(area->mapFromGlobal(frame.topLeft()), frame.size());
        }
    // The bars: the title strip above the content and the tool bars in it.
    int barsHeight = window->widget()->y();
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        if (bar->isVisible())
            barsHeight = std::max(barsHeight, bar->mapTo(window, QPoint(0, bar->height())).y());
    // What else of it stays in sight (a design's palette and first band), in the window's pixels.
    std::vector<QRect> kept;
    for (const QRect& r : ToolWindowFrame::KeptInSight(window))
        kept.emplace_back(window->mapFromGlobal(r.topLeft()), r.size());
    const QRect room = area->rect();
    const QRect put = window->geometry();

    const QSize least = QSize(TQVReportSubWindow::ArrangedMinWidth, TQVReportSubWindow::ArrangedMinHeight)
                            .boundedTo(room.size())
                            .boundedTo(put.size());
    // The size it would have at the place asked for; a place that cannot hold the least size
    // is given up for the area's corner.
    auto inArea = [&](QPoint at) { return QRect(at, put.size()) & room; };
    if (inArea(asked).width() < least.width() || inArea(asked).height() < least.height())
        asked = room.topLeft();
    const QSize wanted = inArea(asked).size();
    // What it keeps in sight at a place, in the area's pixels (within the window).
    auto sightAt = [&](const QRect& g) {
        std::vector<QRect> sight;
        for (const QRect& k : kept)
            if (const QRect at = k.translated(g.topLeft()) & g; !at.isEmpty())
                sight.push_back(at);
        return sight;
    };
    // The window at a top-left, made to end in the area and left of the tool windows over its
    // bars (and, with `keep`, its palette and first band); empty where that leaves less than the
    // least size or a tool window lies over them still.
    auto fitted = [&](int x, int y, bool keep) {
        QRect g = QRect(QPoint(x, y), wanted) & room;
        for (bool narrowed = true; narrowed && g.width() >= least.width();) {
            narrowed = false;
            std::vector<QRect> sight{QRect(g.topLeft(), QSize(g.width(), barsHeight))};
            if (keep)
                for (const QRect& at : sightAt(g))
                    sight.push_back(at);
            for (const QRect& t : tools)
                for (const QRect& at : sight)
                    if (t.intersects(at)) {
                        if (t.left() <= at.left())
                            return QRect();
                        g.setRight(std::min(g.right(), t.left() - 1));
                        narrowed = true;
                    }
        }
        return g.width() >= least.width() && g.height() >= least.height() ? g : QRect();
    };
    // How many tool windows lie over its palette or first band there.
    auto covered = [&](const QRect& g) {
        int n = 0;
        for (const QRect& at : sightAt(g))
            for (const QRect& t : tools)
                n += t.intersects(at) ? 1 : 0;
        return n;
    };
    std::vector<int> xs{asked.x(), put.left(), room.left()}, ys{asked.y(), put.top(), room.top()};
    for (const QRect& t : tools) {
        xs.insert(xs.end(), {t.right() + 1, t.left() - wanted.width()});
        ys.insert(ys.end(), {t.bottom() + 1, t.top() - barsHeight});
        for (const QRect& k : kept) { // what it keeps in sight right of or above the tool window
            xs.push_back(t.right() + 1 - k.left());
            ys.push_back(t.top() - 1 - k.bottom());
        }
    }
    // Down and right of each window, and a cascade from the area's corner.
    const int step = TitleBarHeight(window);
    for (QMdiSubWindow* other : FMdi->subWindowList())
        if (other != window && other->isVisible() && !other->isMinimized()) {
            xs.push_back(other->x() + step);
            ys.push_back(other->y() + step);
        }
    for (qsizetype n = 1; step > 0 && n <= FMdi->subWindowList().size(); ++n) {
        xs.push_back(room.left() + int(n) * step);
        ys.push_back(room.top() + int(n) * step);
    }
    // Made smaller by no more than a step, as a cascade makes each window, it counts as whole.
    auto shrunk = [&](const QRect& g) {
        return g.width() < wanted.width() - step || g.height() < wanted.height() - step;
    };
    QRect best;
    int bestHidden = 0, bestUnder = 0;
    bool bestShrunk = false;
    int64_t bestLost = 0, bestMoved = 0;
    for (int x : xs)
        for (int y : ys) {
            if (x < room.left() || y < room.top() || x > room.right() || y > room.bottom())
                continue;
            for (bool keep : {true, false}) {
                const QRect g = fitted(x, y, keep);
                if (g.isEmpty())
                    continue;
                const int hidden = TitlesHidden(window, g);
                const int under = keep ? 0 : covered(g);
                const int64_t lost =
                    int64_t(wanted.width()) * wanted.height() - int64_t(g.width()) * g.height();
                const int64_t moved = std::abs(x - asked.x()) + std::abs(y - asked.y());
                const bool smaller = shrunk(g);
                if (best.isEmpty() || std::tie(hidden, under, smaller, moved, lost) <
                                          std::tie(bestHidden, bestUnder, bestShrunk, bestMoved, bestLost))
                    std::tie(best, bestHidden, bestUnder, bestShrunk, bestMoved, bestLost) =
                        std::tie(g, hidden, under, smaller, moved, lost);
            }
        }
    if (!best.isEmpty())
        window->setGeometry(best);
}

TQVPrintWindow* TFrmMain::CreatePrinter(_QVReportItem& item) {
    TFrmPrintReport::Progress progress;
    progress.Begin = [this](int max) {
        // A total not known yet (rows still arriving) shows the bar as busy.
        FHintBar->setRange(0, max < 0 ? 0 : max);
        FHintBar->setValue(0);
        FHintLabel->setText(QStringLiteral("正在格式化..."));
        FBottom->setCurrentIndex(1);
    };
    progress.Step = [this](int position) {
        if (FHintBar->maximum() > 0)
            FHintBar->setValue(position);
    };
    progress.End = [this] { FBottom->setCurrentIndex(0); };
    auto* window = new TFrmPrintReport(*FManager, std::move(progress));
    window->OnReturned = [this] { ControlReturned(); };
    FitIntoArea(window);
    FMdi->addSubWindow(window);
    window->BindReportItem(item);
    window->show();
    FitInArea(window);
    return window;
}

void TFrmMain::FitIntoArea(QMdiSubWindow* window) {
    // A new window no larger than the area, so none of it opens out of reach.
    const QSize area = FMdi->viewport()->size();
    if (area.width() > 200 && area.height() > 150)
        window->resize(window->size().boundedTo(area));
}
