#include "designer/surface/FramDesign.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "designer/QVReport.h"
#include "designer/surface/QVSurfaceTools.h"

namespace {

struct PaletteEntry {
    int TypeCode;
    const char* Caption;
};

// The palette's kinds, in the order of the buttons.
constexpr PaletteEntry kPalette[] = {
    {17, "标签"}, {1, "编辑框"}, {3, "复选框"}, {4, "数据图像"}, {18, "图像"}, {20, "直线"}, {21, "矩形"},
};

} // namespace

TFramDesign::TFramDesign(QWidget* parent) : QWidget(parent), FReport(std::make_unique<TQVReport>()) {
    FReport->SetTools(std::make_unique<TQVOp_Select>(FReport.get()),
                      std::make_unique<TQVOp_NewControl>(FReport.get()));
    FReport->SetDetail(true);

    auto* palette = new QHBoxLayout;
    palette->setContentsMargins(2, 2, 2, 2);
    FArrow = new QToolButton(this);
    FArrow->setText("↖");
    FArrow->setCheckable(true);
    palette->addWidget(FArrow);
    connect(FArrow, &QToolButton::clicked, this, [this] {
        if (FReport->GetOp() != FReport->GetSelectOp())
            FReport->GetOp()->Finish();
        SyncButtons();
    });
    for (const PaletteEntry& e : kPalette) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromUtf8(e.Caption));
        b->setCheckable(true);
        palette->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, code = e.TypeCode] { ChooseKind(code); });
        FPalette.emplace_back(e.TypeCode, b);
    }
    palette->addStretch(1);

    FClient = new TQVReportClient(FReport.get(), this);
    FRulerH = new TQVRuler(FClient, Qt::Horizontal, this);
    FRulerV = new TQVRuler(FClient, Qt::Vertical, this);
    auto* corner = new QWidget(this);
    corner->setFixedSize(TQVRuler::Thickness, TQVRuler::Thickness);
    corner->setAutoFillBackground(true);

    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    grid->addWidget(corner, 0, 0);
    grid->addWidget(FRulerH, 0, 1);
    grid->addWidget(FRulerV, 1, 0);
    grid->addWidget(FClient, 1, 1);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addLayout(palette);
    top->addLayout(grid, 1);

    connect(FClient->horizontalScrollBar(), &QScrollBar::valueChanged, FRulerH,
            qOverload<>(&QWidget::update));
    connect(FClient->verticalScrollBar(), &QScrollBar::valueChanged, FRulerV, qOverload<>(&QWidget::update));
    FReport->OnChange = [this](TQVReport*) {
        SyncButtons();
        FRulerV->update();
    };
    FReport->Relayout();
    SyncButtons();
}

TFramDesign::~TFramDesign() {
    FReport->OnChange = nullptr;
    // The widgets go before the document they show.
    delete FClient;
    FClient = nullptr;
}

QToolButton* TFramDesign::PaletteButton(int typeCode) const {
    for (const auto& [code, button] : FPalette)
        if (code == typeCode)
            return button;
    return nullptr;
}

void TFramDesign::ChooseKind(int typeCode) {
    auto* tool = static_cast<TQVOp_NewControl*>(FReport->GetNewControlOp());
    tool->SetType(typeCode);
    FReport->SetOp(tool);
    SyncButtons();
}

void TFramDesign::SyncButtons() {
    const bool selecting = FReport->GetOp() == FReport->GetSelectOp();
    if (FArrow)
        FArrow->setChecked(selecting);
    const int kind = static_cast<TQVOp_NewControl*>(FReport->GetNewControlOp())->GetType();
    for (const auto& [code, button] : FPalette)
        button->setChecked(!selecting && code == kind);
}
