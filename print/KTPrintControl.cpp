#include "print/KTPrintControl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "model/KTControl.h"
#include "model/KTCustomCheckBox.h"
#include "model/KTCustomImage.h"
#include "model/KTCustomText.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/KTReport.h"
#include "model/QVProperty.h"
#include "model/Typesex.h"
#include "platform/ErrorChannel.h"
#include "print/PrintBytes.h"
#include "print/QVBand.h"
#include "print/QVControl.h"
#include "print/QVReport.h"

namespace {

const char* const kSource = "KTPrintControl";

// The source's model as the kind K, or null when it is of another class.
template <class K> K* ModelAs(const TKTPrintControl* pc, const char* className) {
    TQVControl* source = pc->Source();
    if (!source || !source->Model || !source->Model->IsClass(className))
        return nullptr;
    return static_cast<K*>(source->Model.get());
}

#if defined(QV_ASAN)
#define QV_PLAIN_HEAP 1
#endif

// Blocks cut into items of one size class each (multiples of 4 bytes: a field's print control
// takes 28); freed items are kept for reuse by their class, and every block goes back when the
// last item does. A class whose size is a multiple of 8 starts its items on 8 bytes, so a kind
// that holds a pointer is aligned for it. Every block is a large mapping of its own
// (QVPrintAllocateLarge): the lists of print controls keep an entry as its distance from the run's
// first, and a block from the heap, far from the mappings, made an entry kept aside (48 bytes
// instead of 4) of every one after a run began in it. Sanitizer builds use the plain heap, so
// that a use after free is still found.
class ItemPool {
public:
    static constexpr size_t kStep = 4;
    static constexpr size_t kLargest = 256;

    void* Take(size_t size) {
        std::lock_guard<std::mutex> lock(FMutex);
        const size_t cls = (size + kStep - 1) / kStep;
        ++FLive;
        if (void* item = FFree[cls]) {
            std::memcpy(&FFree[cls], item, sizeof(void*));
            return item;
        }
        const size_t bytes = cls * kStep;
        if (bytes % 8 == 0 && reinterpret_cast<uintptr_t>(FNext) % 8 != 0 && FLeft >= kStep) {
            FNext += kStep;
            FLeft -= kStep;
        }
        if (FLeft < bytes) {
            const size_t blockBytes = QVPrintLargeBytes;
            FBlocks.reserve(FBlocks.size() + 1);
            FNext = static_cast<char*>(QVPrintAllocateLarge(blockBytes));
            FBlocks.push_back({FNext, blockBytes});
            FLeft = blockBytes;
        }
        void* item = FNext;
        FNext += bytes;
        FLeft -= bytes;
        return item;
    }

    void Give(void* item, size_t size) noexcept {
        std::lock_guard<std::mutex> lock(FMutex);
        const size_t cls = (size + kStep - 1) / kStep;
        std::memcpy(item, &FFree[cls], sizeof(void*));
        FFree[cls] = item;
        if (--FLive > 0)
            return;
        for (const Block& block : FBlocks)
            QVPrintReleaseLarge(block.Start, block.Bytes);
        std::vector<Block>().swap(FBlocks);
        std::fill(std::begin(FFree), std::end(FFree), nullptr);
        FNext = nullptr;
        FLeft = 0;
    }

private:
    struct Block {
        char* Start;
        size_t Bytes;
    };
    std::mutex FMutex;
    std::vector<Block> FBlocks;
    char* FNext = nullptr;
    size_t FLeft = 0;
    size_t FLive = 0;
    void* FFree[kLargest / kStep + 1] = {};
};

// Never destroyed: items may be freed by other objects' destructors at exit.
[[maybe_unused]] ItemPool& Pool() { // unused where QV_PLAIN_HEAP is set (sanitizer builds)
    static ItemPool* pool = new ItemPool;
    return *pool;
}

} // namespace

void* QVPrintAllocate(size_t size) {
#ifndef QV_PLAIN_HEAP
    if (size >= sizeof(void*) && size <= ItemPool::kLargest)
        return Pool().Take(size);
#endif
    return ::operator new(size);
}

void QVPrintRelease(void* item, size_t size) noexcept {
    if (!item)
        return;
#ifndef QV_PLAIN_HEAP
    if (size >= sizeof(void*) && size <= ItemPool::kLargest) {
        Pool().Give(item, size);
        return;
    }
#endif
    ::operator delete(item);
}

void* QVPrintAllocateLarge(size_t bytes) {
#ifndef QV_PLAIN_HEAP
    if (bytes >= QVPrintLargeBytes) {
        const size_t huge = QVPrintLargeBytes;
        if (bytes > std::numeric_limits<size_t>::max() - 2 * huge)
            throw std::bad_alloc();
        const size_t length = (bytes + huge - 1) & ~(huge - 1);
        // One huge page more than asked, so that an aligned start lies inside; the ends are cut off.
        void* mapped =
            mmap(nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + huge - 1) & ~uintptr_t(huge - 1);
        if (aligned > start)
            munmap(mapped, aligned - start);
        if (const size_t tail = start + huge - aligned)
            munmap(reinterpret_cast<void*>(aligned + length), tail);
        // Advice only: without huge pages the mapping works as any other.
        madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
    return ::operator new(bytes);
}

void QVPrintReleaseLarge(void* block, size_t bytes) noexcept {
    if (!block)
        return;
#ifndef QV_PLAIN_HEAP
    if (bytes >= QVPrintLargeBytes) {
        munmap(block, (bytes + QVPrintLargeBytes - 1) & ~(QVPrintLargeBytes - 1));
        return;
    }
#endif
    ::operator delete(block);
}

TKTPrintControl::TKTPrintControl(TQVControl* source, TKTPrintKind kind)
    : FSource(source ? source->Number : 0), FTag(uint32_t(kind) << StateBits) {
    // No stamp: nothing can read a print control before its control lists it, which stamps.
    if (source && source->Model) {
        const TRect bounds = source->Model->GetBoundsRect();
        Left = bounds.Left;
        Top = bounds.Top;
        Width = bounds.Width();
        Height = bounds.Height();
    }
}

TKTPrintControl::~TKTPrintControl() {
    FSource = 0;
}

namespace {

constexpr unsigned kNumberShift = TKTPrintControl::StateBits + TKTPrintControl::KindBits;
static_assert(psDeferred < int(TKTPrintControl::StateBits) &&
                  pkBandRectangle < (1u << TKTPrintControl::KindBits) &&
                  (TQVBandDataStore::MaxCount >> (32 - kNumberShift)) == 0,
              "the state's bits, the kind and a band instance's number share the print control's tag");
static_assert(sizeof(TKTPrintDBText) <= 28, "a field's print control, made for every row, stays at 28 bytes");

} // namespace

void TKTPrintControl::operator delete(TKTPrintControl* item, std::destroying_delete_t) noexcept {
    QVWithPrintKind(item, [](auto* pc) {
        using Kind = std::remove_pointer_t<decltype(pc)>;
        pc->~Kind();
        QVPrintRelease(pc, sizeof(Kind));
    });
}

_KTBandData* TKTPrintControl::BandData() const {
    const uint32_t number = FTag >> kNumberShift;
    TQVControl* source = number ? Source() : nullptr;
    return source ? source->Band->BandDataStore.At(number) : nullptr;
}

void TKTPrintControl::SetBandNumber(uint32_t number) {
    FTag = (number << kNumberShift) | (FTag & ((1u << kNumberShift) - 1));
}

void TKTPrintControl::Paint(Canvas* canvas) {
    QVWithPrintKind(this, [canvas](auto* pc) { pc->Paint(canvas); });
}

const char* TKTPrintControl::DumpKind() const {
    return QVWithPrintKind(const_cast<TKTPrintControl*>(this), [](auto* pc) { return pc->DumpKind(); });
}

void TKTPrintControl::GetPropertyValue(TQVProperty* property, Variant& out) {
    switch (Kind()) {
    case pkDBText:
        return static_cast<TKTPrintDBText*>(this)->GetPropertyValue(property, out);
    case pkCheckBox:
        return static_cast<TKTPrintCheckBox*>(this)->GetPropertyValue(property, out);
    default:
        return GetOwnPropertyValue(property, out);
    }
}

int TKTPrintControl::NeededHeight() {
    switch (Kind()) {
    case pkText:
        return static_cast<TKTPrintText*>(this)->NeededHeight();
    case pkDBText:
        return static_cast<TKTPrintDBText*>(this)->NeededHeight();
    default:
        return 0;
    }
}

bool TKTPrintControl::CanGrow() {
    return Kind() == pkDBText && static_cast<TKTPrintDBText*>(this)->CanGrow();
}

std::string TKTPrintControl::DumpText() {
    switch (Kind()) {
    case pkText:
        return static_cast<TKTPrintText*>(this)->DumpText();
    case pkDBText:
        return static_cast<TKTPrintDBText*>(this)->DumpText();
    case pkCheckBox:
        return static_cast<TKTPrintCheckBox*>(this)->DumpText();
    case pkBandRectangle:
        return static_cast<TKTPrintBandRectangle*>(this)->DumpText();
    default:
        return std::string();
    }
}

void TKTPrintControl::SetBounds(TRect bounds) {
    Changed();
    Left = bounds.Left;
    Top = bounds.Top;
    Width = bounds.Width();
    Height = bounds.Height();
}

void TKTPrintControl::SetBottom(int value) {
    Changed();
    Height = value - Top;
}

void TKTPrintControl::SetRight(int value) {
    Changed();
    Width = value - Left;
}

void TKTPrintControl::MoveBy(int dx, int dy) {
    Changed();
    Left += dx;
    Top += dy;
}

void TKTPrintControl::Changed() {
    TQVControl* source = Source();
    if (source && source->Model)
        source->Model->Restamp();
}

TRect TKTPrintControl::GetBounds() const {
    return TRect(Left, Top, GetRight(), GetBottom());
}

int TKTPrintControl::GetModelHeight() const {
    TQVControl* source = Source();
    return source && source->Model ? source->Model->GetHeight() : 0;
}

int TKTPrintControl::GetModelWidth() const {
    TQVControl* source = Source();
    return source && source->Model ? source->Model->GetWidth() : 0;
}

void TKTPrintControl::GetOwnPropertyValue(TQVProperty* property, Variant& out) {
    const std::string& key = property->Key;
    if (key == "Left")
        out = Variant(Left);
    else if (key == "Top")
        out = Variant(Top);
    else if (key == "Width")
        out = Variant(Width);
    else if (key == "Height")
        out = Variant(Height);
    else {
        switch (property->GetType()) {
        case ptInteger:
            out = Variant(property->GetAsInteger());
            break;
        case ptBoolean:
            out = Variant(property->GetAsBoolean());
            break;
        case ptDate:
            out = Variant(property->GetAsDouble());
            break;
        case ptText:
            out = Variant(property->GetAsText());
            break;
        default:
            NVError("非法属性类型\"" + key + "\"", kSource, 105);
            out = Variant::error();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Text

void TKTPrintText::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText"))
        model->PaintTo(canvas, GetBounds());
}

int TKTPrintText::NeededHeight() {
    auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText");
    if (!model)
        return 0;
    model->RebuildLines();
    return model->GetTextExtent().Y;
}

std::string TKTPrintText::DumpText() {
    auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText");
    return model ? model->GetText() : std::string();
}

std::string_view TKTPrintDBText::Text() const {
    TQVControl* source = FText ? Source() : nullptr;
    return source ? source->Report()->PrintTexts.Get(FText) : std::string_view();
}

void TKTPrintDBText::SetText(std::string_view text) {
    StoreText(text);
}

void TKTPrintDBText::TakeText(std::string&& text) {
    StoreText(std::move(text));
}

template <typename T> void TKTPrintDBText::StoreText(T&& text) {
    Changed();
    // Every DBText is made by a field control, whose report keeps the texts. A text is counted
    // in the run's memory before it is kept; a text the pool already had gives its count back.
    TQVControl* source = Source();
    if (!source) {
        FText = 0;
        return;
    }
    TQVReport* report = source->Report();
    const size_t known = report->PrintTexts.Count();
    const size_t size = text.size();
    report->KeepRunBytes(QVPrintTextBytes(size));
    if constexpr (std::is_same_v<std::remove_cvref_t<T>, std::string>)
        FText = report->PrintTexts.Take(std::move(text));
    else
        FText = report->PrintTexts.Add(text);
    if (report->PrintTexts.Count() == known)
        report->Model->Budget.Release(QVPrintTextBytes(size));
}

bool TKTPrintDBText::LoadModelText() {
    auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText");
    if (!model)
        return false;
    // The shared model lays out whatever text it is given (it is in the printing state). Its
    // text is only room to lay out in: expressions read a field's text from its print
    // controls, so laying out one renews no stamp.
    // A long text is shared with the pool that keeps it rather than copied into the model.
    TQVControl* source = FText ? Source() : nullptr;
    if (std::shared_ptr<const std::string> shared =
            source ? source->Report()->PrintTexts.Shared(FText) : nullptr)
        model->SetSharedLayoutText(std::move(shared));
    else
        model->SetLayoutText(Text());
    return true;
}

void TKTPrintDBText::Paint(Canvas* canvas) {
    if (LoadModelText())
        static_cast<TKTCustomText*>(Source()->Model.get())->PaintTo(canvas, GetBounds());
}

int TKTPrintDBText::NeededHeight() {
    if (!LoadModelText())
        return 0;
    return static_cast<TKTCustomText*>(Source()->Model.get())->GetTextExtent().Y;
}

bool TKTPrintDBText::CanGrow() {
    auto* model = ModelAs<TKTCustomText>(this, "TKTCustomText");
    // A value left for painting is not known yet: its box keeps the height it was designed
    // with rather than shrinking to an empty text.
    return model && model->GetAutoSize() && !InState(psDeferred);
}

void TKTPrintDBText::GetPropertyValue(TQVProperty* property, Variant& out) {
    if (property->Key == "Text")
        out = Variant(std::string(Text()));
    else
        GetOwnPropertyValue(property, out);
}

// ---------------------------------------------------------------------------------------------
// Check box, pictures, line, rectangles

void TKTPrintCheckBox::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTCustomCheckBox>(this, "TKTCustomCheckBox"))
        model->PaintTo(canvas, Checked, GetBounds());
}

void TKTPrintCheckBox::GetPropertyValue(TQVProperty* property, Variant& out) {
    if (property->Key == "Checked")
        out = Variant(Checked);
    else
        GetOwnPropertyValue(property, out);
}

std::string TKTPrintCheckBox::DumpText() {
    return Checked ? "[x]" : "[ ]";
}

void TKTPrintImage::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTCustomImage>(this, "TKTCustomImage"))
        model->PaintTo(canvas, &model->Picture, GetBounds());
}

void TKTPrintDBImage::Paint(Canvas* canvas) {
    auto* model = ModelAs<TKTCustomImage>(this, "TKTCustomImage");
    if (!model)
        return;
    model->PaintTo(canvas, &Picture, GetBounds());
    if (!InState(psError))
        return;
    // The error look: a red cross inside the bounds.
    TRect r = MultipliedRect(GetBounds(), 4, 4);
    const int dx = std::min(r.Width() / 3, 4);
    const int dy = std::min(r.Height() / 3, 4);
    DeflateRect(r, dx, dy);
    DrawStyledLine(canvas, r.Left, r.Top, r.Right, r.Bottom, clRed, psSolid, 3);
    DrawStyledLine(canvas, r.Right, r.Top, r.Left, r.Bottom, clRed, psSolid, 3);
}

void TKTPrintLine::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTLine>(this, "TKTLine"))
        model->PaintTo(canvas, GetBounds());
}

void TKTPrintRectangle::Paint(Canvas* canvas) {
    if (auto* model = ModelAs<TKTRectangle>(this, "TKTRectangle"))
        model->PaintTo(canvas, GetBounds());
}

void TKTPrintBandRectangle::Paint(Canvas* canvas) {
    FillRectColor(MultipliedRect(GetBounds(), 4, 4), canvas, Color);
}

std::string TKTPrintBandRectangle::DumpText() {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(ColorToRgb(Color)));
    return text;
}
