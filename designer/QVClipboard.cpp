// Copy and paste of controls as clipboard text: a field "TOLAMCONTROLSTREAM1.1" whose children
// are the controls' elements, as in the "Controls" list of the report text.
#include "designer/QVReport.h"

#include <algorithm>
#include <iterator>

#include "designer/QVOp.h"
#include "designer/RedoUndoManager.h"
#include "model/KTControl.h"
#include "model/QVReportText.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"
#include "utility/NVMsgFields.h"

namespace {

const char* const kSource = "QVClipboard";
const char* const kStreamName = "TOLAMCONTROLSTREAM1.1";

bool IsFieldBlank(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

// Appends the element as the control made from it stands: its fields, the name and place
// taken from the control.
void AppendPasted(std::string& out, TNVMsgField* element, TKTControl* model) {
    const char* const placed[] = {"Name", "Left", "Top"};
    NVWriteField(out, element->GetFieldName(), [&] {
        if (TNVMsgFields* fields = element->GetHasChildField() ? element->GetChildFields() : nullptr)
            for (int i = 0; i < fields->GetFieldCount(); ++i) {
                TNVMsgField* field = fields->GetFields(i);
                if (std::find(std::begin(placed), std::end(placed), field->GetFieldName()) ==
                    std::end(placed))
                    field->AppendMsgFieldStr(out);
            }
        TNVMsgFields place;
        place.AppendField("Name", model->GetName());
        place.AppendField("Left", model->GetLeft());
        place.AppendField("Top", model->GetTop());
        place.AppendMsgFieldsStr(out);
    });
}

} // namespace

std::string TQVReport::CopyText() {
    if (FSelection.Count() == 0) {
        uiService().Beep();
        return {};
    }
    // The text is held beside the document (here, then on the clipboard): counted with it as it
    // is made, each control's element written straight into it; past the budget it goes.
    RunBudget settings, budget;
    BudgetSettings(settings);
    TQVLoadAccount::StartBudget(budget, settings);
    const int64_t document = DocumentBytes();
    std::string text;
    bool within = budget.KeepIfRoom(document);
    NVWriteField(text, kStreamName, [&] {
        for (int i = 0; i < FSelection.Count() && within; ++i) {
            TKTControl* model = FSelection.Get(i)->GetModel();
            NVWriteField(text, model->ClassName(), [&] { model->GetMsgFields().AppendMsgFieldsStr(text); });
            within = budget.KeepIfRoom(int64_t(text.capacity()) - (budget.KeptBytes() - document));
        }
    });
    if (!within) {
        NVError(budget.MemoryMessage(), kSource, __LINE__);
        return {};
    }
    return text;
}

bool TQVReport::IsPasteText(const std::string& text) {
    // The reader's own rules for the first field: what stands before the first "<" is passed
    // over, blanks may follow it, the name runs to "=" without trailing bytes 0 to 32.
    const size_t open = text.find('<');
    if (open == std::string::npos)
        return false;
    size_t at = open + 1;
    while (at < text.size() && IsFieldBlank(text[at]))
        ++at;
    const size_t equals = text.find('=', at);
    if (equals == std::string::npos)
        return false;
    size_t end = equals;
    while (end > at && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.compare(at, end - at, kStreamName) == 0;
}

bool TQVReport::PasteText(const std::string& text, std::string& next) {
    if (RefuseWhileLoading(__LINE__))
        return false;
    TQVBand* band = FCurrentBand;
    if (!band || !IsPasteText(text)) {
        uiService().Beep();
        return false;
    }
    // The clipboard's text comes from anywhere: its fields are counted as they are built, and
    // the paste adds to the document, whose bytes it keeps beside its controls and their
    // pictures, all counted before anything is pasted: a paste past the budget pastes nothing.
    TNVMsgFields stream;
    RunBudget settings;
    BudgetSettings(settings);
    TQVLoadAccount account(*FModel, settings);
    if (!account.Build(stream, &text, kSource, __LINE__)) {
        if (account.ParseFailed())
            uiService().Beep();
        return false;
    }
    TNVMsgField* top = stream.GetFieldCount() > 0 ? stream.GetFields(0) : nullptr;
    if (!top || top->GetFieldName() != kStreamName || !top->GetHasChildField()) {
        uiService().Beep();
        return false;
    }
    TNVMsgFields* elements = top->GetChildFields();
    const int count = elements->GetFieldCount();
    if (!RoomForControls(count, __LINE__))
        return false;
    std::vector<TNVMsgField*> staged;
    staged.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        staged.push_back(elements->GetFields(i));
    // The next paste's text, made below, is about as long as this one.
    if (!account.Stage(staged, DocumentBytes() + int64_t(count) * ControlBytes + int64_t(text.size()),
                       kSource, __LINE__))
        return false;
    // The pasted controls' names and places are their own: what they leave is counted once made.
    TAccountedEdit edit(*this);
    FSelection.Clear();
    // The names in use, gathered once: every pasted control is named against the set.
    TQVNames names(FModel.get());
    // The next paste lands 2 mm further and finds these names in use: its text is written from
    // the elements as they lie, with the names and places the controls took.
    std::string following;
    NVWriteField(following, kStreamName, [&] {
        for (int i = 0; i < count; ++i) {
            TNVMsgField* element = elements->GetFields(i);
            TQVControl* control = band->CreateControl(element);
            if (!control)
                continue; // an unknown kind, recorded by the band
            TKTControl* model = control->GetModel();
            names.Fix(model);
            // 2 mm right and down; the size stays, also where a huge coordinate saturates.
            model->SetLeft(ClampToInt(int64_t(model->GetLeft()) + 2));
            model->SetTop(ClampToInt(int64_t(model->GetTop()) + 2));
            FControls.Add(control);
            FSelection.Add(control);
            AppendPasted(following, element, model);
        }
    });
    account.Finish(kSource, __LINE__);
    FRedoUndo->AddAdd(FSelection);
    SetModified(true);
    // Controls pasted into a lower band, or pushed 2 mm down past its bottom, stay in view; the
    // growth is its own undo step, as for a drawn control.
    FOp->GrowBand(band);
    if (!edit.Commit(kSource, __LINE__))
        return false;
    next = std::move(following);
    UpdateView();
    return true;
}
