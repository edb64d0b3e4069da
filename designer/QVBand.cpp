/*
 * Implements the design-time bands. Each band holds its model, files itself in the report's band
 * list by an order key, paints its slice of the page with its controls, and writes and reads its
 * part of the report text. Controls stay in the report's all-controls list. A band reaches its own
 * controls through the report's ControlsOf, and creates, loads and frees them through
 * CreateControl, LoadControls and DeleteControls. The kinds differ only in model, key and title,
 * and the page header and footer also in the page area they show. Group bands take their key from
 * their group's current index.
 */
#include "designer/QVBand.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "designer/QVGroup.h"
#include "designer/QVReport.h"
#include "model/KTPaperGeometry.h"
#include "model/KTReport.h"
#include "model/QVReportText.h"
#include "model/Typesex.h"
#include "platform/ErrorChannel.h"
#include "utility/NVMsgFields.h"

namespace {

const char* const kSource = "QVBand";
constexpr TColor clInactiveBorder = static_cast<TColor>(0x8000000Bu);

// Converts millimetres to design pixels, multiplying in 64 bits and clamping to int so a huge
// millimetre value saturates instead of overflowing: 25 mm gives 100 px.
int toPixels(int mm) {
    return ClampToInt(int64_t(mm) * TQVBand::PixelsPerMm);
}

} // namespace

// The client starts as wide as the page in pixels; layout may replace it later through
// SetClientWidth.
TQVBand::TQVBand(TQVReport* report) : FReport(report), FClientWidth(toPixels(report->GetPageWidth())) {}

TQVBand::~TQVBand() {
    if (FReport->GetCurrentBand() == this)
        FReport->ClearCurrentBand();
    DeleteControls();
    FModel.reset();
}

void TQVBand::Init(std::unique_ptr<TKTBand> model, int order, const std::string& title) {
    FModel = std::move(model);
    FTitle = title;
    // SetOrder runs from the kind's constructor body, so a group band's overriding GetOrder is the
    // one called when the band is filed.
    SetOrder(order);
}

void TQVBand::SetTitle(const std::string& title) {
    FTitle = title;
    UpdateLook();
}

void TQVBand::UpdateLook() {
    try {
        // A failure raised by the view is recorded through NVError and is not passed on to the
        // caller.
        if (TQVReportView* view = FReport->GetView())
            view->BandLookChanged(this, IsCurrent());
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 102);
    }
}

TQVControl* TQVBand::CreateControl(TNVMsgField* field) {
    // Owned here while its element loads: a load that fails to allocate frees it.
    std::unique_ptr<TQVControl> control;
    QVReadControlElement(
        field,
        [&](const TKTControlKind& kind) {
            // The kind's design class makes the control, which is held here before its model is
            // handed back for the element's children to load into.
            control.reset(FindControlKindByCode(kind.Code)->Create(this));
            return control->GetModel();
        },
        [](const std::string& name) { NVError("非法控件类型" + name, kSource, 317); });
    return control.release();
}

int TQVBand::LoadControls(TNVMsgFields* fields) {
    const int count = fields->GetFieldCount();
    for (int i = 0; i < count; ++i)
        if (std::unique_ptr<TQVControl> control{CreateControl(fields->GetFields(i))}) {
            FReport->Controls().Add(control.get());
            control.release();
        }
    return count;
}

void TQVBand::DeleteControls() {
    // A band loaded from a report text is new: no search through every control of the report.
    if (!FHadControls)
        return;
    // The list of this band's controls is a copy, taken before the detach changes the all-controls
    // list.
    const std::vector<TQVControl*> mine = FReport->ControlsOf(this);
    if (mine.empty())
        return;
    // The controls are taken out of the lists first, then freed from the last to the first.
    FReport->DetachControls(mine);
    for (auto it = mine.rbegin(); it != mine.rend(); ++it)
        delete *it;
}

TRect TQVBand::PrintableArea() {
    const TRect r = TKTPaperGeometry(FReport->GetModel()->PapeSet).Printable;
    return TRect(0, 0, r.Width(), r.Height());
}

TRect TQVBand::GetPageRect() {
    return PrintableArea();
}

void TQVBand::PaintBackground(Canvas* canvas) {
    // Page millimetres times 4: a 200 mm wide printable area gives 800 px.
    TRect r = MultipliedRect(GetPageRect(), PixelsPerMm, PixelsPerMm);
    FillRectColor(r, canvas, FModel->GetBackColor());
    const int w = toPixels(FModel->GetWidth());
    // Where the model's width differs from the page's, the strip to the right of the model's width
    // is filled with the inactive colour. A 150 mm band on a 200 mm page fills 600 to 800 px; a
    // band wider than the page leaves nothing to fill.
    if (r.Width() != w) {
        TRect others(ClampToInt(int64_t(r.Left) + w), r.Top, r.Right, r.Bottom);
        if (others.Left < others.Right)
            FillRectColor(others, canvas, clInactiveBorder);
    }
    TQVGrid* grid = FReport->GetGrid();
    grid->Bounds = r;
    // One grid line every 10 mm, which is 40 px.
    grid->StepX = grid->StepY = 10 * PixelsPerMm;
    grid->Draw(canvas);
}

void TQVBand::Paint(Canvas* canvas) {
    if (!FModel || !canvas)
        return;
    // The paint's account (see TQVReport::PaintBudget): the window's paint, or this band's alone.
    RunBudget& budget = FReport->PaintBudget();
    // A band painted outside an open window paint starts its own account; inside one, it spends
    // the shared account.
    if (!FReport->PaintOpen())
        budget.Start();
    RunBudget::ClockScope clock(budget);
    try {
        CanvasBudgetScope charged(canvas, &budget);
        PaintBackground(canvas);
        // The budget is checked after the background and after each control. Once it has passed,
        // no further control of this band is drawn and the report is told why.
        if (!budget.Passed()) {
            budget.AtPage();
            for (TQVControl* control : FReport->ControlsOf(this)) {
                control->GetModel()->Paint(canvas);
                if (budget.Passed())
                    break;
            }
        }
        if (budget.Passed())
            FReport->PaintStopped(budget.Message());
    } catch (const RunBudgetExceeded& e) {
        // What was drawn stays; the rest of the window's paint draws no further controls.
        FReport->PaintStopped(e.what());
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 159);
    }
    // Grips are drawn in their own try block, so they appear even when painting the controls
    // stopped or failed. The multiple flag counts the selection of the whole report, not only this
    // band.
    try {
        const bool multiple = FReport->Selection().Count() > 1;
        for (TQVControl* control : FReport->SelectedOf(this))
            control->GetModel()->DrawGrips(canvas, multiple);
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, 159);
    }
}

void TQVBand::Write(std::string& out, bool controls) {
    NVWriteField(out, QVReportKey::BandPropertys, [&] { FModel->GetMsgFields().AppendMsgFieldsStr(out); });
    NVWriteField(out, QVReportKey::Controls, [&] {
        // Without controls, the Controls field is still written, but empty.
        if (!controls)
            return;
        for (TQVControl* control : FReport->ControlsOf(this))
            NVWriteField(out, control->GetModel()->ClassName(),
                         [&] { control->GetModel()->GetMsgFields().AppendMsgFieldsStr(out); });
    });
}

bool TQVBand::Load(TNVMsgFields* fields) {
    if (TNVMsgFields* properties = QVChildList(fields, QVReportKey::BandPropertys)) {
        // A band the text gives no name keeps the one it was made with, whether its property
        // list is missing, empty or without "Name": its text then reads back as it was written.
        const std::string name = FModel->GetName();
        FModel->Load(properties);
        if (FModel->GetName().empty())
            FModel->SetName(name);
    }
    // SetHeight runs even without a property list, so the view's ruler is told of the current
    // height.
    SetHeight(FModel->GetHeight());
    // The old controls are freed first; when the text has no Controls list, the band is left
    // without controls. Load returns true in every case.
    DeleteControls();
    if (TNVMsgFields* controls = QVChildList(fields, QVReportKey::Controls))
        LoadControls(controls);
    return true;
}

int TQVBand::GetOrder() {
    return FOrder;
}

void TQVBand::SetOrder(int order) {
    // The key is stored, but filing uses GetOrder, which the group bands override with their own
    // key.
    FOrder = order;
    TNVList<TQVBand>& bands = FReport->Bands();
    // A band that was never filed is not searched for.
    if (FFiled)
        bands.Remove(this);
    const int key = GetOrder();
    int at = bands.Count();
    // Both searches find the first band whose key is larger, or the end of the list. With keys 10,
    // 20, 30 and 50, key 40 lands at index 3, and a second 30 also lands at 3, after the first.
    if (FReport->BandsInKeyOrder()) {
        int lo = 0;
        while (lo < at) {
            const int mid = lo + (at - lo) / 2;
            if (bands.Get(mid)->GetOrder() > key)
                at = mid;
            else
                lo = mid + 1;
        }
    } else {
        for (int i = 0; i < bands.Count(); ++i)
            if (bands.Get(i)->GetOrder() > key) {
                at = i;
                break;
            }
    }
    bands.Insert(at, this);
    FFiled = true;
    FReport->CheckBandOrder();
    if (TQVReportView* view = FReport->GetView())
        view->RulerChanged();
}

void TQVBand::SetHeight(int mm) {
    FModel->SetHeight(mm);
    if (TQVReportView* view = FReport->GetView())
        view->RulerChanged();
}

int TQVBand::GetHeight() {
    return FModel->GetHeight();
}

int TQVBand::GetClientHeight() {
    return toPixels(GetHeight());
}

int TQVBand::GetPixelHeight() {
    // Example: 25 mm gives 100 px of client, and 118 px with the 18 px title strip.
    return ClampToInt(int64_t(TitleBarHeight) + GetClientHeight());
}

void TQVBand::Select(bool on) {
    // Select(false) leaves the current band as it is.
    if (on)
        FReport->SetCurrentBand(this);
}

bool TQVBand::IsCurrent() {
    return FReport->GetCurrentBand() == this;
}

int TQVBand::ControlCount() {
    return static_cast<int>(FReport->ControlsOf(this).size());
}

int TQVBand::MinHeight() {
    int mm = 0;
    for (TQVControl* control : FReport->ControlsOf(this)) {
        TKTControl* model = control->GetModel();
        // Top is taken as well as Bottom. With no controls, mm stays 0 and the result is the 1 px
        // floor; a control ending at 30 mm gives 120 px.
        mm = std::max({mm, model->GetTop(), model->GetBottom()});
    }
    return std::max(1, toPixels(mm));
}

// ---- kinds ---------------------------------------------------------------------------------

TQVPageHeader::TQVPageHeader(TQVReport* report) : TQVBand(report) {
    // The fixed kinds use keys 10, 20, 30, 50, 70, 80 and 90, leaving 40 to 69 for group bands.
    Init(std::make_unique<TKTPageHeader>(report->GetModel()), 10, QVBandTitle(bkPageHeader));
}

TRect TQVPageHeader::GetPageRect() {
    const TRect r = TKTPaperGeometry(FReport->GetModel()->PapeSet).Printable;
    // The height is the printable area's top, the space above it on the paper.
    return TRect(0, 0, r.Width(), r.Top);
}

TQVReportHeader::TQVReportHeader(TQVReport* report) : TQVBand(report) {
    Init(std::make_unique<TKTReportHeader>(report->GetModel()), 20, QVBandTitle(bkReportHeader));
}

TQVDetailHeader::TQVDetailHeader(TQVReport* report) : TQVBand(report) {
    Init(std::make_unique<TKTDetailHeader>(report->GetModel()), 30, QVBandTitle(bkDetailHeader));
}

TQVDetail::TQVDetail(TQVReport* report) : TQVBand(report) {
    Init(std::make_unique<TKTDetail>(report->GetModel()), 50, QVBandTitle(bkDetail));
}

TQVDetailFooter::TQVDetailFooter(TQVReport* report) : TQVBand(report) {
    Init(std::make_unique<TKTDetailFooter>(report->GetModel()), 70, QVBandTitle(bkDetailFooter));
}

TQVReportFooter::TQVReportFooter(TQVReport* report) : TQVBand(report) {
    Init(std::make_unique<TKTReportFooter>(report->GetModel()), 80, QVBandTitle(bkReportFooter));
}

TQVPageFooter::TQVPageFooter(TQVReport* report) : TQVBand(report) {
    Init(std::make_unique<TKTPageFooter>(report->GetModel()), 90, QVBandTitle(bkPageFooter));
}

TRect TQVPageFooter::GetPageRect() {
    const TKTPaperGeometry paper(FReport->GetModel()->PapeSet);
    return TRect(0, 0, paper.Printable.Width(), paper.Margins.Bottom);
}

// FGroup is set in the initializer list, before Init calls SetOrder, which reads it through
// GetOrder. The 0 passed as the order is not used for the key.
TQVGroupHeader::TQVGroupHeader(TQVGroup* group) : TQVBand(group->GetReport()), FGroup(group) {
    Init(std::make_unique<TKTGroupHeader>(FReport->GetModel()), 0,
         QVGroupBandTitle(group->GetModel()->Field, true));
}

int TQVGroupHeader::GetOrder() {
    // Group 0 takes 40 and group 1 takes 41, so later groups' headers follow earlier ones, all
    // before the detail at 50.
    return 40 + FGroup->GetIndex();
}

TQVGroupFooter::TQVGroupFooter(TQVGroup* group) : TQVBand(group->GetReport()), FGroup(group) {
    Init(std::make_unique<TKTGroupFooter>(FReport->GetModel()), 0,
         QVGroupBandTitle(group->GetModel()->Field, false));
}

int TQVGroupFooter::GetOrder() {
    // Group 0's footer takes 69 and group 1's takes 68. Footers therefore come in reverse, so
    // inner groups close first, after the detail at 50 and before the detail footer at 70.
    return 69 - FGroup->GetIndex();
}
