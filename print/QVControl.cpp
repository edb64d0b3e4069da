/*
 * Runs the controls of a loaded report. Each control takes a number from a process-wide table when
 * it is made, owns its model and makes print controls for band instances. Register lists every
 * print control and keeps a count of how many from the front are in row order; FindForRow searches
 * that part by halving, and Forget shortens it. Edit, check box and DB image controls compute a
 * value. For these, FillPrintControl runs the base step (current print control, restamp, state
 * reset to evaluating), then the kind's evaluation, then Finish, which says whether the value is
 * now known. QVCreateControl picks a kind's class from a fixed table.
 */
#include "print/QVControl.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "expr/QVFunctions.h"
#include "model/KTCheckBox.h"
#include "model/KTDBImage.h"
#include "model/KTEdit.h"
#include "model/KTImage.h"
#include "model/KTLabel.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "model/QVReportText.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "print/KTPrintControl.h"
#include "print/QVBand.h"
#include "print/QVControlTable.h"
#include "print/QVReport.h"

namespace {

// The control table's own: never destroyed, since controls may go in other objects' destructors
// at exit.
std::mutex& TableMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::vector<uint32_t>& FreedNumbers() {
    // Numbers given back by Remove; Add takes the last one pushed before issuing a new one.
    static auto* numbers = new std::vector<uint32_t>;
    return *numbers;
}
uint32_t& NextNumber() {
    // Numbering starts at 1, so 0 never names a control and Remove ignores it.
    static uint32_t next = 1;
    return next;
}

// Byte length of the UTF-8 character that starts with lead.
size_t CharLength(unsigned char lead) {
    // Example: 0xE4 >> 4 is 0xE, so 3 bytes. A continuation byte or an invalid lead counts as 1,
    // so a walk over bad text still moves forward.
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xE)
        return 3;
    if ((lead >> 3) == 0x1E)
        return 4;
    return 1;
}

// s with every character replaced by the first character of mask.
std::string Masked(const std::string& s, const std::string& mask) {
    // Needs a non-empty mask, which its caller checks. Example: s "ab中" (1+1+3 bytes) with mask
    // "*" gives "***": one mask character per character, not per byte.
    const std::string first = mask.substr(0, CharLength(static_cast<unsigned char>(mask[0])));
    std::string out;
    for (size_t i = 0; i < s.size(); i += CharLength(static_cast<unsigned char>(s[i])))
        out += first;
    return out;
}

// Lines are joined with CRLF between them and none after the last; no lines gives "".
std::string JoinLines(const TStrings& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += "\r\n";
        out += lines[i];
    }
    return out;
}

} // namespace

uint32_t TQVControlTable::Add(TQVControl* control) {
    std::lock_guard<std::mutex> lock(TableMutex());
    std::vector<uint32_t>& freed = FreedNumbers();
    uint32_t number;
    if (!freed.empty()) {
        number = freed.back();
        freed.pop_back();
    } else {
        // Checked before the increment, so numbers run from 1 to MaxCount. The throw comes before
        // any slot is touched.
        if (NextNumber() > MaxCount)
            throw std::length_error("运行中的控件超过了" + std::to_string(MaxCount) + "个的上限");
        number = NextNumber()++;
    }
    // Example: number 5000 goes to chunk 5000 >> 12 = 1, slot 5000 & 4095 = 904.
    std::atomic<TQVControl**>& chunk = FChunks[number >> kChunkBits];
    // Relaxed is enough here because every writer holds the mutex. The release store below makes
    // the zeroed slots visible to At's acquire load, which takes no lock.
    TQVControl** cells = chunk.load(std::memory_order_relaxed);
    if (!cells) {
        cells = new TQVControl*[kChunkMask + 1]();
        chunk.store(cells, std::memory_order_release);
    }
    cells[number & kChunkMask] = control;
    return number;
}

void TQVControlTable::Remove(uint32_t number) noexcept {
    if (number == 0 || number > MaxCount)
        return;
    std::lock_guard<std::mutex> lock(TableMutex());
    TQVControl** cells = FChunks[number >> kChunkBits].load(std::memory_order_relaxed);
    // A number never given out, or already given back, is ignored, so a second Remove cannot push
    // the same number twice onto the freed list.
    if (!cells || !cells[number & kChunkMask])
        return;
    cells[number & kChunkMask] = nullptr;
    // The function is noexcept, so a failing push_back must not escape.
    try {
        FreedNumbers().push_back(number);
    } catch (...) {
        // Without room to note it, the number is not taken again.
    }
}

// Add runs in the initialiser, so the table points at this control before the derived constructor
// runs. If Add throws, no control is made.
TQVControl::TQVControl(TQVBand* band) : Band(band), Number(TQVControlTable::Add(this)) {}

TQVControl::~TQVControl() {
    PrintControls.Clear();
    TQVControlTable::Remove(Number);
}

TQVReport* TQVControl::Report() const {
    return Band->Report;
}

void TQVControl::Adopt(TKTControl* model) {
    Model.reset(model);
}

void TQVControl::AdoptKind(TKTControlCode code) {
    // The kind's factory builds the model with this control as owner and the report model as its
    // list. Adopt replaces any model held before.
    Adopt(QVFindControlKind(code)->CreateModel(OwnerLink(), Band->Report->Model.get()));
}

namespace {

int RowOf(const TKTPrintControl* pc) {
    const _KTBandData* data = pc->BandData();
    // A print control without band data counts as the filler row.
    return data ? data->Row : _KTBandData::FillerRow;
}

} // namespace

static_assert(alignof(TKTPrintControl) >= TQVPrintRefList::kStep,
              "a list of print controls keeps them in steps of their alignment");

// A linear walk from from. Example: rows [1,2,5,3] with row 3 gives null at 5, never reaching the
// 3 behind it.
TKTPrintControl* QVScanForRow(const TQVPrintRefList& list, int row, int from) {
    for (int i = from; i < list.Count(); ++i) {
        TKTPrintControl* pc = list[i];
        if (RowOf(pc) == row)
            return pc;
        if (RowOf(pc) > row)
            return nullptr;
    }
    return nullptr;
}

TKTPrintControl* TQVControl::FindForRow(int row) const {
    // Within the sorted prefix the walk's answer is the first control whose row is not less
    // than row; past it the walk goes on as it would.
    const int sorted = std::min(SortedPrefix, PrintControls.Count());
    // Lower bound over the sorted prefix. Example: prefix rows [1,1,3,4] with row 2 gives lo 2,
    // whose row is 3, so the answer is null, as the walk would stop at 3.
    int lo = 0, hi = sorted;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (RowOf(PrintControls[mid]) < row)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Past the prefix only when every prefix row is less than row; the linear walk then carries on
    // from there.
    if (lo < sorted)
        return RowOf(PrintControls[lo]) == row ? PrintControls[lo] : nullptr;
    return QVScanForRow(PrintControls, row, sorted);
}

// Whatever changes what the control's print controls answer renews its model's stamp, under
// which aggregates keep results that read the control (expr/functions/QVFuncAggregate.cpp).
TKTPrintControl* TQVControl::Register(TKTPrintControl* pc) {
    Model->Restamp();
    pc->SetBandNumber(Band->CurrentBandNumber);
    const int count = PrintControls.Count();
    // The prefix grows only while it covers the whole list. Example: rows 1,2,2 give prefix 3;
    // adding a 1 leaves it at 3 for good, even if later rows are in order.
    if (SortedPrefix == count && (count == 0 || RowOf(PrintControls[count - 1]) <= RowOf(pc)))
        ++SortedPrefix;
    PrintControls.Add(pc);
    return pc;
}

void TQVControl::Forget(TKTPrintControl* pc) {
    Model->Restamp();
    // Remove gives the removed index, or a negative number when pc is not listed.
    const int index = PrintControls.Remove(pc);
    if (index >= 0 && index < SortedPrefix)
        SortedPrefix = index; // the rest may be in order, but is no longer known to be
}

bool TQVControl::FillerRow() const {
    // No current band data means not a filler row.
    return Band->CurrentBandData && Band->CurrentBandData->Row == _KTBandData::FillerRow;
}

bool TQVControl::FillPrintControl(TKTPrintControl* pc) {
    // The report's current print control is set before any evaluation reads it. This base step
    // always returns true.
    Report()->CurrentPrintControl = pc;
    Model->Restamp();
    pc->State().Exclude(psDeferred);
    pc->State().Exclude(psError);
    pc->State().Include(psEvaluating);
    return true;
}

Variant TQVControl::EvaluateField(const std::string& field, TKTPrintControl* pc, std::string* errorText) {
    // The kept parser is reused for every row of the field.
    Variant value = FFieldParser.Evaluate(Report()->ExpManager.get(), field);
    // The marker is still returned, so callers can skip storing it. errorText is filled only on
    // error.
    if (value.isError()) {
        if (errorText)
            *errorText = JoinLines(TQVCompileExp::GetErrors());
        pc->State().Include(psError);
    } else if (value.isPending()) {
        pc->State().Include(psDeferred);
    }
    return value;
}

// Ends a computation: the value is known unless it failed or is left for later.
static bool Finish(TKTPrintControl* pc) {
    // The source model is restamped again, now that the value may have changed.
    pc->Source()->Model->Restamp();
    pc->State().Exclude(psEvaluating);
    return !pc->State().Contains(psError) && !pc->State().Contains(psDeferred);
}

// ---------------------------------------------------------------------------------------------
// Kinds

TQVCLabel::TQVCLabel(TQVBand* band) : TQVControl(band) {
    AdoptKind(ccLabel);
}

TKTPrintControl* TQVCLabel::CreatePrintControl() {
    return Register(new TKTPrintText(this));
}

TQVCEdit::TQVCEdit(TQVBand* band) : TQVControl(band) {
    AdoptKind(ccEdit);
}

TKTPrintControl* TQVCEdit::CreatePrintControl() {
    TKTPrintControl* pc = Register(new TKTPrintDBText(this));
    if (!FillerRow()) {
        // An auto-sized field must be known before its band is placed; any other waits for
        // the painting of its page.
        if (static_cast<TKTEdit*>(Model.get())->GetAutoSize()) {
            try {
                // The result is not checked; pc's state already records an error or deferral.
                FillPrintControl(pc);
            } catch (...) {
                // A budget passed while computing it: the band never takes it, so it goes here.
                Forget(pc);
                // Forget takes pc off the list before deletion, so no listed pointer dangles; the
                // exception then goes on.
                delete pc;
                throw;
            }
        } else
            pc->State().Include(psDeferred);
    }
    return pc;
}

bool TQVCEdit::FillPrintControl(TKTPrintControl* pc) {
    TQVControl::FillPrintControl(pc);
    auto* text = QVPrintAs<TKTPrintDBText>(pc);
    // A print control of another type only loses its evaluating flag.
    if (!text) {
        pc->State().Exclude(psEvaluating);
        return false;
    }
    auto* model = static_cast<TKTEdit*>(Model.get());
    std::string errors;
    Variant value = EvaluateField(model->GetField(), pc, &errors);
    if (value.isError()) {
        // On error the printed text is the compiler's errors, one per line.
        text->SetText(errors);
    } else if (!value.isPending()) {
        std::string s = QVVarToStr(std::move(value));
        // Trailing blanks as LegacyText trims them are dropped; resize keeps the untrimmed prefix.
        s.resize(LegacyText::TrimmedRight(s).size());
        // Char case 1 gives upper case and 2 lower case; any other value leaves the text as is.
        if (model->GetCharCase() == 1)
            s = LegacyText::UpperCase(s);
        else if (model->GetCharCase() == 2)
            s = LegacyText::LowerCase(s);
        const std::string mask = model->GetPasswordChar();
        // Masking comes after the case change, so the mask count follows the trimmed characters.
        if (!mask.empty())
            s = Masked(s, mask);
        text->TakeText(std::move(s));
    }
    return Finish(pc);
}

namespace {

std::string DescribeControl(const void* object) {
    // The subject hands back the control pointer it was given as const void*.
    auto* control = static_cast<TQVControl*>(const_cast<void*>(object));
    return "控件" + control->Model->GetName() + "（" + control->Band->Title() + "）：";
}

} // namespace

TQVControlSubject::TQVControlSubject(TQVControl* control) noexcept
    : ErrorChannel::Subject(control ? DescribeControl : nullptr, control) {}

TQVCCheckBox::TQVCCheckBox(TQVBand* band) : TQVControl(band) {
    AdoptKind(ccCheckBox);
}

TKTPrintControl* TQVCCheckBox::CreatePrintControl() {
    TKTPrintControl* pc = Register(new TKTPrintCheckBox(this));
    // Outside filler rows a check box always waits for its page.
    if (!FillerRow())
        pc->State().Include(psDeferred);
    return pc;
}

bool TQVCCheckBox::FillPrintControl(TKTPrintControl* pc) {
    TQVControl::FillPrintControl(pc);
    auto* box = QVPrintAs<TKTPrintCheckBox>(pc);
    if (!box) {
        pc->State().Exclude(psEvaluating);
        return false;
    }
    const Variant value = EvaluateField(static_cast<TKTCheckBox*>(Model.get())->GetField(), pc, nullptr);
    // An error or pending marker leaves Checked as it was.
    if (!value.isMarker())
        box->Checked = QVVarToBool(value);
    return Finish(pc);
}

TQVCDBImage::TQVCDBImage(TQVBand* band) : TQVControl(band) {
    AdoptKind(ccDBImage);
}

TKTPrintControl* TQVCDBImage::CreatePrintControl() {
    TKTPrintControl* pc = Register(new TKTPrintDBImage(this));
    if (!FillerRow())
        pc->State().Include(psDeferred);
    return pc;
}

bool TQVCDBImage::FillPrintControl(TKTPrintControl* pc) {
    TQVControl::FillPrintControl(pc);
    auto* image = QVPrintAs<TKTPrintDBImage>(pc);
    if (!image) {
        pc->State().Exclude(psEvaluating);
        return false;
    }
    const Variant value = EvaluateField(static_cast<TKTDBImage*>(Model.get())->GetField(), pc, nullptr);
    if (!value.isMarker()) {
        // Cleared first, so a failed load leaves no earlier picture behind.
        image->Picture.Clear();
        // A byte array's own bytes are shared with the record set's cell; anything else is made
        // into bytes here.
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        if (value.type() == varByteArray) {
            bytes = value.sharedBytes();
        } else {
            std::vector<uint8_t> made;
            QVVariantToStream(value, made);
            bytes = std::make_shared<const std::vector<uint8_t>>(std::move(made));
        }
        // Tells Load whether the bytes are a private copy or shared with the record set.
        bool copied = value.type() != varByteArray;
        if (!bytes->empty()) {
            try {
                // A bitmap may follow a header of any even length: look for "BM" pair by pair.
                const std::vector<uint8_t>& b = *bytes;
                size_t pos = 0;
                // Scans even offsets only. Example: 5 bytes with no match at 0 or 2 reach pos 4,
                // where 4+2 > 5 throws. An even-length run without a match ends with pos equal to
                // the size and marks an error.
                while (pos < b.size()) {
                    if (pos + 2 > b.size())
                        throw std::runtime_error("读取流时出错");
                    if (b[pos] == 0x42 && b[pos + 1] == 0x4D)
                        break;
                    pos += 2;
                }
                if (pos < b.size()) {
                    // One picture for each distinct value in the run, its check paid for when it
                    // is first met; its pixels go to the bounded cache of decoded pictures.
                    if (pos > 0) {
                        // A copy without the header, so the picture starts at the match.
                        bytes = std::make_shared<const std::vector<uint8_t>>(b.begin() + long(pos), b.end());
                        copied = true;
                    }
                    std::string error;
                    if (!Report()->DataPictures.Load(std::move(bytes), copied, image->Picture, error,
                                                     Report()->Model->Budget))
                        throw std::runtime_error(error);
                } else {
                    pc->State().Include(psError);
                }
            } catch (const RunBudgetExceeded&) {
                throw;
            } catch (const std::exception& e) {
                NVError(e.what(), "QVCDBImage", 87);
            }
        }
    }
    return Finish(pc);
}

TQVCImage::TQVCImage(TQVBand* band) : TQVControl(band) {
    AdoptKind(ccImage);
}

TKTPrintControl* TQVCImage::CreatePrintControl() {
    // Image, line and rectangle have no field, so nothing is computed or deferred.
    return Register(new TKTPrintImage(this));
}

TQVCLine::TQVCLine(TQVBand* band) : TQVControl(band) {
    AdoptKind(ccLine);
}

TKTPrintControl* TQVCLine::CreatePrintControl() {
    return Register(new TKTPrintLine(this));
}

TQVCRectangle::TQVCRectangle(TQVBand* band) : TQVControl(band) {
    AdoptKind(ccRectangle);
}

TKTPrintControl* TQVCRectangle::CreatePrintControl() {
    return Register(new TKTPrintRectangle(this));
}

namespace {

template <class Kind> TQVControl* makeControl(TQVBand* band) {
    return new Kind(band);
}

// The run-time class of each control kind.
constexpr std::pair<TKTControlCode, TQVControl* (*)(TQVBand*)> kRunTimeKinds[] = {
    {ccEdit, &makeControl<TQVCEdit>},           {ccCheckBox, &makeControl<TQVCCheckBox>},
    {ccDBImage, &makeControl<TQVCDBImage>},     {ccLabel, &makeControl<TQVCLabel>},
    {ccImage, &makeControl<TQVCImage>},         {ccLine, &makeControl<TQVCLine>},
    {ccRectangle, &makeControl<TQVCRectangle>},
};

} // namespace

TQVControl* QVCreateControl(const TKTControlKind& kind, TQVBand* band) {
    // A linear search by code. A kind with no run-time class gives nullptr.
    for (const auto& [code, make] : kRunTimeKinds)
        if (code == kind.Code)
            return make(band);
    return nullptr;
}
