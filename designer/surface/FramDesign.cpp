/*
 * Builds the report designer's frame around one TQVReport it owns: a tool bar filled from kTools,
 * a column of checkable palette buttons filled from kPalette, and a sunken work area whose grid
 * places the ruler corner, the two rulers and the report client. Tool bar actions call a member
 * handler or AlignClick. Palette presses and double clicks switch the report between its select
 * tool and its new-control tool. The report's OnChange callback and several handlers end in
 * SyncButtons, which copies the current tool, ModifyFlag and undo history back into the buttons'
 * checked and enabled states. The event override answers the tool-window placement query with the
 * palette's rectangle and the first band's top.
 */
#include "designer/surface/FramDesign.h"

#include "editors/ToolWindowFrame.h"

#include <exception>

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "designer/surface/FrameIcons.h"
#include "designer/surface/QVPopupMenu.h"
#include "designer/surface/QVSurfaceTools.h"
#include "expr/QVFunctions.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"

namespace {

// One palette button per control kind. Name is both the button's object name and its FrameIcon
// key, TypeCode is handed to the new-control tool, and Y is the button's top edge in the palette
// panel, in pixels.
struct PaletteEntry {
    const char* Name;
    int TypeCode;
    int Y;
    const char* Hint;
};

// The palette's kinds, top to bottom below the arrow.
constexpr PaletteEntry kPalette[] = {
    {"btnNewLabel", 17, 31, "标签"},         {"btnNewEdit", 1, 59, "编辑框"},
    {"btnNewCheckBox", 3, 87, "单选框"},     {"btnNewImage", 18, 115, "静态图片"},
    {"btnNewDBImage", 4, 143, "数据库图片"}, {"btnNewLine", 20, 171, "直线"},
    {"btnNewRectangle", 21, 200, "矩形"},
};

// The tool bar, left to right; a null name is a separator.
struct ToolEntry {
    const char* Name;
    const char* Hint;
    // Null for the alignment entries, which BuildToolBar routes through AlignClick instead
    // whenever Align is 0 or more.
    void (TFramDesign::*Handler)();
    int Align; // the alignment command of the button, or -1
};

// Entry order is the tool bar's left-to-right order. SyncButtons looks up btnSaveReport, btnUndo
// and btnRedo by name, so those names must stay in the table, and each name must also appear in
// FrameIcons.cpp to get a picture.
constexpr ToolEntry kTools[] = {
    {"btnNewReport", "新建报表", &TFramDesign::btnNewReportClick, -1},
    {"btnOpenReport", "打开报表", &TFramDesign::btnOpenReportClick, -1},
    {"btnSaveReport", "保存报表", &TFramDesign::btnSaveReportClick, -1},
    {"btnSaveAsReport", "另存为报表", &TFramDesign::btnSaveAsReportClick, -1},
    {"btnDelReport", "删除报表", &TFramDesign::btnDelReportClick, -1},
    {nullptr, nullptr, nullptr, -1},
    {"btnReportSetting", "报表设置", &TFramDesign::btnReportSettingClick, -1},
    {"btnPrint", "打印报表", &TFramDesign::btnPrintClick, -1},
    {"btnPreview", "预览报表", &TFramDesign::btnPreviewClick, -1},
    {nullptr, nullptr, nullptr, -1},
    {"btnUndo", "撤消", &TFramDesign::btnUndoClick, -1},
    {"btnRedo", "重做", &TFramDesign::btnRedoClick, -1},
    {nullptr, nullptr, nullptr, -1},
    {"btnFieldList", "字段列表", &TFramDesign::btnFieldListClick, -1},
    {"btnGroupAndOrder", "排序与分组", &TFramDesign::btnGroupAndOrderClick, -1},
    {"btnProperty", "属性", &TFramDesign::btnPropertyClick, -1},
    {nullptr, nullptr, nullptr, -1},
    {"btnExpression", "表达式生成器", &TFramDesign::btnExpressionClick, -1},
    {nullptr, nullptr, nullptr, -1},
    {"btnAlignLeft", "左边对齐", nullptr, acAlignLeft},
    {"btnAlignRight", "右边对齐", nullptr, acAlignRight},
    {"btnAlignTop", "上边对齐", nullptr, acAlignTop},
    {"btnAlignBottom", "底部对齐", nullptr, acAlignBottom},
    {nullptr, nullptr, nullptr, -1},
    {"btnSameHeight", "同等高度", nullptr, acSameHeight},
    {"btnSameWidth", "同等宽度", nullptr, acSameWidth},
    {"btnSameSize", "同样大小", nullptr, acSameSize},
    {nullptr, nullptr, nullptr, -1},
    {"btnAlignCenterH", "水平中心对齐", nullptr, acAlignCenterH},
    {"btnAlignCenterV", "垂直中心对齐", nullptr, acAlignCenterV},
    {nullptr, nullptr, nullptr, -1},
    {"btnSameGrapH", "水平同等间隔", nullptr, acSameGrapH},
    {"btnSameGrapV", "垂直同等间隔", nullptr, acSameGrapV},
    {nullptr, nullptr, nullptr, -1},
    {"btnSameProperty", "相同格式", nullptr, acSameProperty},
};

// The panel width leaves a 4-pixel margin on each side of a 28-pixel button placed at x 4 (4 + 28
// + 4 = 36).
constexpr int kPaletteWidth = 36;
constexpr int kPaletteButton = 28;

} // namespace

// FReport is created in the initializer so that FReport.get() is valid for the tools and for every
// child widget built below.
TFramDesign::TFramDesign(QWidget* parent) : QWidget(parent), FReport(std::make_unique<TQVReport>()) {
    // SyncButtons, called at the end of the constructor, dereferences the new-control tool, so the
    // tools must be installed before it runs.
    FReport->SetTools(std::make_unique<TQVOp_Select>(FReport.get()),
                      std::make_unique<TQVOp_NewControl>(FReport.get()));
    FReport->SetDetail(true);

    // FToolBar must exist before it is added to the layout and before SyncButtons enables its
    // actions.
    BuildToolBar();
    auto* palette = new QWidget(this);
    palette->setFixedWidth(kPaletteWidth);
    BuildPalette(palette);

    // The work area: a lowered panel holding the rulers and the report client.
    auto* area = new QFrame(this);
    area->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The client is created first because the rulers and the corner are constructed with it.
    FClient = new TQVReportClient(FReport.get(), area);
    FRulerH = new TQVRuler(FClient, Qt::Horizontal, area);
    FRulerV = new TQVRuler(FClient, Qt::Vertical, area);
    FCorner = new TQVRulerCorner(FClient, area);
    // The corner square matches the ruler thickness, so the horizontal ruler begins exactly where
    // the vertical ruler's column ends.
    FCorner->setFixedSize(TQVRuler::Thickness, TQVRuler::Thickness);
    FCorner->setAutoFillBackground(true);

    // Row 0 holds the corner and the horizontal ruler, column 0 holds the vertical ruler, and the
    // client fills cell (1,1).
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(0);
    grid->addWidget(FCorner, 0, 0);
    grid->addWidget(FRulerH, 0, 1);
    grid->addWidget(FRulerV, 1, 0);
    grid->addWidget(FClient, 1, 1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(palette);
    // Stretch factor 1 gives all spare width to the work area, while the palette keeps its fixed
    // width.
    body->addWidget(area, 1);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(FToolBar);
    top->addLayout(body, 1);

    // The context menu over the band clients, the report client and the ruler corner.
    FPopupMenu = new TQVPopupMenu(FReport.get(), this);
    FPopupMenu->ShowOver(FClient->viewport());
    FPopupMenu->ShowOver(FCorner);
    FPopupMenu->AddShortcuts(FClient);

    // Each scroll bar change redraws the matching ruler, so the rulers are repainted whenever the
    // client scrolls.
    connect(FClient->horizontalScrollBar(), &QScrollBar::valueChanged, FRulerH,
            qOverload<>(&QWidget::update));
    connect(FClient->verticalScrollBar(), &QScrollBar::valueChanged, FRulerV, qOverload<>(&QWidget::update));
    // Every report change refreshes the button states and redraws the vertical ruler. Within this
    // file, the horizontal ruler is redrawn only on horizontal scrolling.
    FReport->OnChange = [this](TQVReport*) {
        SyncButtons();
        FRulerV->update();
    };
    // The layout is computed before the first SyncButtons, so the initial button states describe
    // the new document.
    FReport->Relayout();
    SyncButtons();
}

TFramDesign::~TFramDesign() {
    // The callback is cleared first so that destroying the report cannot call SyncButtons on a
    // frame that is partly destroyed.
    FReport->OnChange = nullptr;
    // The widgets go before the document they show.
    delete FPopupMenu;
    FPopupMenu = nullptr;
    // The member FReport is destroyed before the QWidget base deletes its children, so the client
    // and the menu are deleted here by hand to make sure they go before the report.
    delete FClient;
    FClient = nullptr;
    // An exception from the report's teardown is sent to the error channel rather than leaving the
    // destructor, where it would terminate the program.
    try {
        FReport.reset();
    } catch (const std::exception& e) {
        NVError(e.what(), "FramDesignUnit", __LINE__);
    }
}

void TFramDesign::BuildToolBar() {
    FToolBar = new QToolBar(this);
    FToolBar->setFixedHeight(28);
    FToolBar->setIconSize(QSize(20, 20));
    FToolBar->setMovable(false);
    FToolBar->setFloatable(false);
    for (const ToolEntry& e : kTools) {
        if (!e.Name) {
            FToolBar->addSeparator();
            continue;
        }
        // Actions created by addAction are children of the tool bar, and their object names are
        // what ToolButton searches for.
        QAction* action = FToolBar->addAction(FrameIcon(e.Name), QString::fromUtf8(e.Hint));
        action->setObjectName(QString::fromLatin1(e.Name));
        action->setToolTip(QString::fromUtf8(e.Hint));
        // The command is captured by value, so every alignment button keeps its own command.
        if (e.Align >= 0)
            connect(action, &QAction::triggered, this,
                    [this, command = TQVAlignCommand(e.Align)] { AlignClick(command); });
        else
            connect(action, &QAction::triggered, this, [this, handler = e.Handler] { (this->*handler)(); });
    }
}

void TFramDesign::BuildPalette(QWidget* panel) {
    // The panel has no layout, so each button is placed by its absolute geometry: x 4, the entry's
    // y, and 28 by 28 pixels.
    auto makeButton = [&](const char* name, int y, const char* hint) {
        auto* b = new QToolButton(panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(4, y, kPaletteButton, kPaletteButton);
        b->setIcon(FrameIcon(name));
        b->setIconSize(QSize(20, 20));
        b->setCheckable(true);
        b->setAutoRaise(true);
        if (hint)
            b->setToolTip(QString::fromUtf8(hint));
        return b;
    };
    // The arrow sits at y 2, above the first kind at 31, and has no tooltip.
    FArrow = makeButton("sbArrow", 2, nullptr);
    connect(FArrow, &QToolButton::clicked, this, [this] { sbArrowClick(); });
    for (const PaletteEntry& e : kPalette) {
        QToolButton* b = makeButton(e.Name, e.Y, e.Hint);
        // The kind is chosen on the press; the click that follows would toggle the button.
        connect(b, &QToolButton::pressed, this, [this, code = e.TypeCode] { PaletteDown(code); });
        // A click toggles the checked state, and SyncButtons then sets it back from the report.
        // For example, clicking a kind that is already checked leaves it checked rather than
        // clearing it.
        connect(b, &QToolButton::clicked, this, [this] { SyncButtons(); });
        // The filter catches double clicks, which the button would otherwise treat as another
        // press and click.
        b->installEventFilter(this);
        // FPalette keeps the kPalette order and does not include the arrow.
        FPalette.emplace_back(e.TypeCode, b);
    }
}

// Only a left double click on one of the palette buttons is consumed. Returning true keeps the
// button from handling it; every other event goes to the base class.
bool TFramDesign::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        for (const auto& [code, button] : FPalette)
            if (button == watched) {
                PaletteDblClick(code);
                return true;
            }
    return QWidget::eventFilter(watched, event);
}

QAction* TFramDesign::ToolButton(const char* name) const {
    // Returns null for a name that is not in kTools or for a separator.
    return FToolBar->findChild<QAction*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

QToolButton* TFramDesign::PaletteButton(int typeCode) const {
    // Linear search that returns the first match. The arrow is not in FPalette, so it is never
    // returned here.
    for (const auto& [code, button] : FPalette)
        if (code == typeCode)
            return button;
    return nullptr;
}

namespace {

// A widget's rectangle in global pixels, cut to what its window shows of it.
QRect shownRect(const QWidget* w, QRect local) {
    // The widget-local rectangle is moved to global coordinates without changing its size, then
    // cut by the window's global rectangle. A 30-wide rectangle starting 20 pixels before the
    // window's right edge keeps only 20 of its width.
    const QRect global(w->mapToGlobal(local.topLeft()), local.size());
    const QWidget* window = w->window();
    return global & QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

} // namespace

QRect TFramDesign::PaletteTools() const {
    // Union of the arrow and kind geometries in panel coordinates. With x 4, y from 2 to 200 and
    // 28-pixel buttons, this spans (4,2) to (31,227).
    QRect tools = FArrow->geometry();
    for (const auto& entry : FPalette)
        tools |= entry.second->geometry();
    // The union is mapped through the buttons' parent panel and then cut to the part of this frame
    // that is shown.
    return shownRect(FArrow->parentWidget(), tools) & shownRect(this, rect());
}

bool TFramDesign::event(QEvent* event) {
    // Every other event takes QWidget's normal route.
    if (event->type() != ToolWindowFrame::KeptInSightQuery::kType)
        return QWidget::event(event);
    auto* query = static_cast<ToolWindowFrame::KeptInSightQuery*>(event);
    // The first band by the start of its title strip, where its name shows and it is taken hold
    // of: a later window cascaded under a tool window over the surface keeps that in sight.
    QRect band = FirstBandTop();
    // Only the left part of the band's strip, at most KeptBandWidth pixels wide, is reported.
    band.setWidth(std::min(band.width(), ToolWindowFrame::KeptBandWidth));
    // Empty rectangles are skipped. One is empty when the report has no bands or when it lies
    // outside the visible frame.
    for (const QRect& r : {PaletteTools(), band})
        if (!r.isEmpty())
            query->Rects.push_back(r);
    // The query counts as handled even when it adds no rectangles.
    return true;
}

QRect TFramDesign::FirstBandTop() const {
    const std::vector<TQVBandLayout>& bands = FReport->GetLayout().Bands;
    // There is no title when the layout has no bands or when the client has no title bar for the
    // first band.
    const TQVTitleBar* title = bands.empty() ? nullptr : FClient->TitleBar(bands.front().Band);
    if (!title)
        return QRect();
    // Its title strip and a little of the band below it, enough to take hold of either.
    constexpr int kBandSight = 2 * TQVBand::TitleBarHeight;
    const QRect port = shownRect(FClient->viewport(), FClient->viewport()->rect());
    // Global y of the title bar's bottom plus two title-bar heights of the band below it.
    const int bottom = title->mapToGlobal(QPoint(0, title->height() + kBandSight)).y();
    // The rectangle runs across the full viewport width, from the viewport's top down to that y,
    // and is clipped to both the viewport and this frame.
    return QRect(port.topLeft(), QPoint(port.right(), bottom)) & port & shownRect(this, rect());
}

TQVOp_NewControl* TFramDesign::NewControlTool() const {
    // Relies on the new-control op being the TQVOp_NewControl that the constructor passed to
    // SetTools.
    return static_cast<TQVOp_NewControl*>(FReport->GetNewControlOp());
}

void TFramDesign::SyncButtons() {
    // Compares tool pointers: the select tool is current exactly when GetOp returns the instance
    // installed by SetTools.
    const bool selecting = FReport->GetOp() == FReport->GetSelectOp();
    if (FArrow)
        FArrow->setChecked(selecting);
    const int kind = NewControlTool()->GetType();
    for (const auto& [code, button] : FPalette)
        button->setChecked(!selecting && code == kind);
    // The palette part runs even before the tool bar exists; the tool bar part needs FToolBar.
    if (!FToolBar)
        return;
    ToolButton("btnSaveReport")->setEnabled(FReport->ModifyFlag);
    ToolButton("btnUndo")->setEnabled(FReport->CanUndo());
    ToolButton("btnRedo")->setEnabled(FReport->CanRedo());
}

// ---- palette -------------------------------------------------------------------------------------

void TFramDesign::sbArrowClick() {
    // Any other current operation is finished before the select tool replaces it.
    if (FReport->GetOp() != FReport->GetSelectOp())
        FReport->GetOp()->Finish();
    FReport->SetOp(FReport->GetSelectOp());
    SyncButtons();
}

void TFramDesign::PaletteDown(int typeCode) {
    TQVOp_NewControl* tool = NewControlTool();
    // The kind is set before the tool becomes current, so it is current with the right kind from
    // the start.
    tool->SetType(typeCode);
    FReport->SetOp(tool);
    SyncButtons();
}

void TFramDesign::PaletteDblClick(int typeCode) {
    TQVOp_NewControl* tool = NewControlTool();
    tool->SetType(typeCode);
    // The tool is set only when it is not already current, so a double click does not restart it.
    if (FReport->GetOp() != tool)
        FReport->SetOp(tool);
    // Inserts a default control of the chosen kind into the report's current band.
    FReport->GetOp()->InsertDefault(FReport->GetCurrentBand());
    SyncButtons();
}

// ---- tool bar ------------------------------------------------------------------------------------

bool TFramDesign::ConfirmSave() {
    // No prompt is shown when nothing has changed or when PromptSave is off, and the command goes
    // ahead.
    if (!FReport->ModifyFlag || !FReport->PromptSave)
        return true;
    const int answer = QVMessageBox("是否保存当前报表?", "保存报表",
                                    int(UiService::mbYesNoCancel) | int(UiService::iconQuestion));
    // No goes ahead without saving. Any answer other than Yes, such as Cancel, stops the command.
    if (answer == UiService::idNo)
        return true;
    if (answer != UiService::idYes)
        return false; // cancelled: the command ends without a report
    // A failed save reports through the error channel under the save name and stops the command.
    if (FReport->FireSaveReport())
        return true;
    NVManageError("保存报表");
    return false;
}

void TFramDesign::btnNewReportClick() {
    if (!ConfirmSave())
        return;
    // The error channel reports the outcome of the operation under this command's name.
    FReport->FireNewReport(this);
    NVManageError("新建报表");
}

void TFramDesign::btnOpenReportClick() {
    if (!ConfirmSave())
        return;
    FReport->FireOpenReport(this);
    NVManageError("打开报表");
}

void TFramDesign::btnSaveReportClick() {
    FReport->FireSaveReport();
    NVManageError("保存报表");
}

void TFramDesign::btnSaveAsReportClick() {
    FReport->FireSaveAsReport();
    NVManageError("保存报表");
}

void TFramDesign::btnDelReportClick() {
    FReport->FireDelReport();
    NVManageError("删除报表");
}

void TFramDesign::btnReportSettingClick() {
    FReport->PageSetup();
    NVManageError("设置报表");
}

void TFramDesign::btnPrintClick() {
    FReport->FirePrint();
    NVManageError("打印报表");
}

void TFramDesign::btnPreviewClick() {
    FReport->FirePreview();
    NVManageError("预览报表");
}

void TFramDesign::btnUndoClick() {
    FReport->Undo();
    NVManageError("撤消");
    // Undo changes the history, so the Undo, Redo and Save states are refreshed.
    SyncButtons();
}

void TFramDesign::btnRedoClick() {
    FReport->Redo();
    NVManageError("重做");
    SyncButtons();
}

// The same commands as the context menu's.
void TFramDesign::btnFieldListClick() {
    FPopupMenu->FieldList();
}

void TFramDesign::btnGroupAndOrderClick() {
    FPopupMenu->GroupEditor();
}

void TFramDesign::btnPropertyClick() {
    FReport->ShowPropertyWindow();
}

void TFramDesign::btnExpressionClick() {
    // The expression builder is opened with empty starting text.
    std::string text;
    FReport->GetModel()->EditExpression(text);
}

void TFramDesign::AlignClick(TQVAlignCommand command) {
    // Alignment acts on the selection, so it is refused with a beep unless the select tool is
    // current.
    if (FReport->GetOp() != FReport->GetSelectOp()) {
        uiService().Beep();
        return;
    }
    // AlignSet turns the single command into the set form that Align takes.
    FReport->Align(AlignSet(command));
    SyncButtons();
}
