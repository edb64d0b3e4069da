// The alignment and sizing commands: line up, size, space or format the selected controls
// against the first selected one.
#include "designer/QVReport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "designer/QVOp.h"
#include "designer/RedoUndoManager.h"
#include "expr/QVFunctions.h"
#include "model/QVProperty.h"
#include "platform/Format.h"
#include "platform/LegacyText.h"
#include "platform/UiService.h"
#include "utility/NVCompileExp.h"

namespace {

int gSpacingH = 0;
int gSpacingV = 0;

const char* const kSource = "QVAlign";
const char* const kOneBandMessage = "不同面板上的控件，不能进行当前操作";
const char* const kErrorCaption = "出错";

// Fewer than two selected: a beep, and the command stops.
bool TwoSelected(TQVReport& report) {
    if (report.Selection().Count() >= 2)
        return true;
    uiService().Beep();
    return false;
}

// Controls of more than one band: the message, and the command stops.
bool InOneBand(TQVReport& report) {
    if (report.SelectionInOneBand())
        return true;
    uiService().MessageBox(kOneBandMessage, kErrorCaption, UiService::mbOK, UiService::iconError);
    return false;
}

// Sums of coordinates from report text may leave the int range: they saturate.
int Sum(int64_t value) {
    return ClampToInt(value);
}

// Asks for a spacing, offering the remembered one. False when cancelled or not a number (after
// the message); a fraction is cut toward zero and the result is remembered.
bool AskSpacing(const char* caption, const char* prompt, int& remembered, int& spacing) {
    std::string answer = std::to_string(remembered);
    if (!uiService().InputBox(caption, prompt, answer))
        return false;
    const std::string text = LegacyText::Trim(answer);
    double value = 0;
    if (!NVIsDouble(text) || !TryStrToFloat(text, value) || !std::isfinite(value)) {
        QVMessageBox("请输入整数值。", kErrorCaption, 16);
        return false;
    }
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    spacing = static_cast<int>(std::trunc(std::clamp(value, lo, hi)));
    remembered = spacing;
    return true;
}

enum class Geometry { Left, Right, Top, Bottom, CenterH, CenterV, Width, Height, Size };

// The common frame of the nine geometry commands.
bool AlignGeometry(TQVReport& report, Geometry kind) {
    if (report.RefuseWhileLoading(__LINE__) || !TwoSelected(report))
        return false;
    const bool oneBand = kind == Geometry::Top || kind == Geometry::Bottom || kind == Geometry::CenterV;
    if (oneBand && !InOneBand(report))
        return false;
    TNVList<TQVControl>& selection = report.Selection();
    // A place or size that leaves its default is a field more in the text.
    TQVReport::TAccountedEdit account(report);
    report.GetRedoUndo()->AddPosChange(selection);
    report.SetModified(true);
    TKTControl* ref = selection.Get(0)->GetModel();
    const int64_t left = ref->GetLeft(), top = ref->GetTop(), width = ref->GetWidth(),
                  height = ref->GetHeight();
    for (int i = 1; i < selection.Count(); ++i) {
        TKTControl* c = selection.Get(i)->GetModel();
        switch (kind) {
        case Geometry::Left:
            c->SetLeft(ref->GetLeft());
            break;
        case Geometry::Right:
            c->SetLeft(Sum(left + width - c->GetWidth()));
            break;
        case Geometry::Top:
            c->SetTop(ref->GetTop());
            break;
        case Geometry::Bottom:
            c->SetTop(Sum(top + height - c->GetHeight()));
            break;
        case Geometry::CenterH: // halves cut toward zero
            c->SetLeft(Sum((left + left + width - c->GetWidth()) / 2));
            break;
        case Geometry::CenterV:
            c->SetTop(Sum((top + top + height - c->GetHeight()) / 2));
            break;
        case Geometry::Width:
            c->SetWidth(ref->GetWidth());
            break;
        case Geometry::Height:
            c->SetHeight(ref->GetHeight());
            break;
        case Geometry::Size:
            c->SetWidth(ref->GetWidth());
            c->SetHeight(ref->GetHeight());
            break;
        }
    }
    if (kind == Geometry::Top || kind == Geometry::CenterV || kind == Geometry::Height ||
        kind == Geometry::Size)
        report.GetSelectOp()->GrowBand(selection.Get(0)->GetBand());
    return account.Commit(kSource, __LINE__);
}

// The two spacing commands: the prompt comes first, and only a valid answer records and changes.
bool AlignSpacing(TQVReport& report, bool horizontal) {
    if (report.RefuseWhileLoading(__LINE__) || !TwoSelected(report))
        return false;
    if (!horizontal && !InOneBand(report))
        return false;
    int spacing = 0;
    const bool answered =
        horizontal
            ? AskSpacing("设置控件间的水平间距", "控件间的水平间距值（单位：毫米)：", gSpacingH, spacing)
            : AskSpacing("设置控件间的垂直间距", "控件间的垂直间距值（单位：毫米)：", gSpacingV, spacing);
    if (!answered)
        return false;
    TNVList<TQVControl>& selection = report.Selection();
    TQVReport::TAccountedEdit account(report);
    report.GetRedoUndo()->AddPosChange(selection);
    report.SetModified(true);
    TKTControl* prev = selection.Get(0)->GetModel();
    for (int i = 1; i < selection.Count(); ++i) {
        TKTControl* c = selection.Get(i)->GetModel();
        if (horizontal)
            c->SetLeft(Sum(int64_t(prev->GetLeft()) + prev->GetWidth() + spacing));
        else
            c->SetTop(Sum(int64_t(prev->GetTop()) + prev->GetHeight() + spacing));
        prev = c;
    }
    if (!horizontal)
        report.GetSelectOp()->GrowBand(selection.Last()->GetBand());
    return account.Commit(kSource, __LINE__);
}

} // namespace

namespace TQVAlignSpacing {
int Horizontal() {
    return gSpacingH;
}
int Vertical() {
    return gSpacingV;
}
void Reset() {
    gSpacingH = gSpacingV = 0;
}
} // namespace TQVAlignSpacing

bool TQVReport::Align(TQVAlignCommands commands) {
    bool changed = false;
    for (int i = acAlignLeft; i <= acSameProperty; ++i) {
        if (!(commands & AlignSet(TQVAlignCommand(i))))
            continue;
        bool done = false;
        switch (TQVAlignCommand(i)) {
        case acAlignLeft:
            done = AlignLeft();
            break;
        case acAlignRight:
            done = AlignRight();
            break;
        case acAlignTop:
            done = AlignTop();
            break;
        case acAlignBottom:
            done = AlignBottom();
            break;
        case acAlignCenterH:
            done = AlignCenterH();
            break;
        case acAlignCenterV:
            done = AlignCenterV();
            break;
        case acSameWidth:
            done = SameWidth();
            break;
        case acSameHeight:
            done = SameHeight();
            break;
        case acSameSize:
            done = SameSize();
            break;
        case acSameGrapH:
            done = SameGrapH();
            break;
        case acSameGrapV:
            done = SameGrapV();
            break;
        case acSameProperty:
            done = SameProperty();
            break;
        }
        changed = done || changed;
    }
    UpdateView();
    return changed;
}

bool TQVReport::AlignLeft() {
    return AlignGeometry(*this, Geometry::Left);
}
bool TQVReport::AlignRight() {
    return AlignGeometry(*this, Geometry::Right);
}
bool TQVReport::AlignTop() {
    return AlignGeometry(*this, Geometry::Top);
}
bool TQVReport::AlignBottom() {
    return AlignGeometry(*this, Geometry::Bottom);
}
bool TQVReport::AlignCenterH() {
    return AlignGeometry(*this, Geometry::CenterH);
}
bool TQVReport::AlignCenterV() {
    return AlignGeometry(*this, Geometry::CenterV);
}
bool TQVReport::SameWidth() {
    return AlignGeometry(*this, Geometry::Width);
}
bool TQVReport::SameHeight() {
    return AlignGeometry(*this, Geometry::Height);
}
bool TQVReport::SameSize() {
    return AlignGeometry(*this, Geometry::Size);
}
bool TQVReport::SameGrapH() {
    return AlignSpacing(*this, true);
}
bool TQVReport::SameGrapV() {
    return AlignSpacing(*this, false);
}

bool TQVReport::SameProperty() {
    if (RefuseWhileLoading(__LINE__) || !TwoSelected(*this))
        return false;
    // What the copy changes of each control is taken first: a copy that would take the document
    // past the budget (a picture type that embeds a linked picture in each) is put back.
    const TDocumentSize before = DocumentSize();
    TKTControl* ref = FSelection.Get(0)->GetModel();
    std::vector<std::vector<std::string>> taken;
    taken.reserve(size_t(FSelection.Count() - 1));
    for (int i = 1; i < FSelection.Count(); ++i) {
        TKTControl* target = FSelection.Get(i)->GetModel();
        const std::unique_ptr<TQVPropertyList> list = target->BuildProperties(false);
        std::vector<std::string>& texts = taken.emplace_back();
        texts.reserve(size_t(list->Count()));
        for (int k = 0; k < list->Count(); ++k)
            texts.push_back(list->Get(k)->GetAsText());
        ref->AssignFormatTo(target);
    }
    if (!Fits(before, kSource, __LINE__)) {
        for (int i = 1; i < FSelection.Count(); ++i) {
            TKTControl* target = FSelection.Get(i)->GetModel();
            const std::unique_ptr<TQVPropertyList> list = target->BuildProperties(false);
            const std::vector<std::string>& texts = taken[size_t(i - 1)];
            // Stored back raw, as loading stores them: no handler runs again.
            target->BeginLoad(nullptr);
            for (int k = 0; k < list->Count() && size_t(k) < texts.size(); ++k)
                if (list->Get(k)->GetAsText() != texts[size_t(k)])
                    list->Get(k)->SetAsText(texts[size_t(k)]);
            target->EndLoad();
            target->Restamp();
        }
        Relayout();
        return false;
    }
    // A format copy cannot be undone: the history goes.
    ChangeWithoutUndo();
    return true;
}
