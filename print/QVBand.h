// Run-time bands: each band of the loaded report makes band instances (one per page for the
// page header and footer, one per row for the detail band, one per group for group headers and
// footers, one for the others), grows them, cuts them where they cross the bottom of the
// printable area and places them on pages.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/NVList.h"
#include "platform/Canvas.h"
#include "platform/Limits.h"
#include "utility/NVMsgFields.h"

class TKTBand;
class TKTPrintControl;
class TNVMsgFields;
class TQVControl;
class TQVGroup;
class TQVPaper;
class TQVRecordSet;
class TQVReport;
struct _KTGroupData;

// Which row and which group run one band instance was made for. The run is named by the number
// of its record among its band's group's (TQVGroup::GroupDataAt), not by a pointer: a record is
// made for every row.
struct _KTBandData {
    int Row = 0;        // position in the row order; FillerRow for a blank row
    uint32_t Group = 0; // the group run's record number; 0 without a group
    static constexpr int FillerRow = -2;
};

// The records of one band's instances, numbered from 1 in the order they are made. They are made
// by the million and a print control names its instance by number (its band is its source's), so
// they lie side by side in chunks that never move, without a pointer each: a band's first chunks
// are small (a report may have thousands of group bands with a few instances each), later ones
// 4,096 records.
class TQVBandDataStore {
public:
    // Numbers fit the 26 bits a print control keeps for them.
    static constexpr uint32_t MaxCount = QVLimits::MaxBandInstances;

    TQVBandDataStore() = default;
    TQVBandDataStore(const TQVBandDataStore&) = delete;
    TQVBandDataStore& operator=(const TQVBandDataStore&) = delete;

    // A new record's number; std::length_error past MaxCount.
    uint32_t Add();
    // The record of a number Add gave (1 to Count()); null for 0.
    _KTBandData* At(uint32_t number) const {
        if (number == 0)
            return nullptr;
        const uint32_t index = number - 1;
        if (index < kDoublingRecords) {
            const unsigned chunk = static_cast<unsigned>(std::bit_width(index / kFirstChunk + 1) - 1);
            return FChunks[chunk].get() + (index - kFirstChunk * ((1u << chunk) - 1));
        }
        const uint32_t rest = index - kDoublingRecords;
        return FChunks[kDoublingChunks + rest / kLastChunk].get() + rest % kLastChunk;
    }
    uint32_t Count() const { return FCount; }

private:
    static constexpr uint32_t kFirstChunk = 16;
    static constexpr unsigned kDoublingChunks = 9; // 16, 32, ..., 4,096 records
    static constexpr uint32_t kLastChunk = kFirstChunk << (kDoublingChunks - 1);
    static constexpr uint32_t kDoublingRecords = kFirstChunk * ((1u << kDoublingChunks) - 1);
    static uint32_t ChunkSize(size_t chunk) {
        return chunk < kDoublingChunks ? kFirstChunk << chunk : kLastChunk;
    }

    std::vector<std::unique_ptr<_KTBandData[]>> FChunks;
    uint32_t FCount = 0;
    uint32_t FCapacity = 0; // records in FChunks
};

using TQVPrintList = TNVList<TKTPrintControl>;

// Break settings of the section kinds: bit 0 before, bit 1 after.
struct TQVSectionFlags {
    int ForceNewPage = 0;
    int NewRowOrCol = 0;
    bool KeepTogether = false;
};

// The growth of one band instance over plain bounds (control i from top[i] to bottom[i], in list
// order): each control that may grow (grows[i]), in list order and unless it stretched with an
// earlier one, takes the height need(i) asks (at most once a control), raised to what the
// controls stretching with it need; they stretch with it and the controls below it move by as
// much. Bounds change in place and changed[i] is set for every control moved or resized; the
// band's growth is returned. pass(n) is told of the controls each pass looked at (one or two
// passes for each control whose height changes) and may stop the work by throwing. The room it
// works in is made for the call, or one kept from an earlier call.
class TQVGrowRoom;
int GrowBounds(std::vector<int>& top, std::vector<int>& bottom, const std::vector<uint8_t>& grows,
               const std::function<int(size_t)>& need, const std::function<void(size_t)>& pass,
               std::vector<uint8_t>& changed, TQVGrowRoom* room = nullptr);

class TQVBand {
public:
    explicit TQVBand(TQVReport* report);
    virtual ~TQVBand();

    TQVBand(const TQVBand&) = delete;
    TQVBand& operator=(const TQVBand&) = delete;

    virtual std::string ClassName() const { return "TQVBand"; }
    virtual bool IsClass(const std::string& name) const { return name == "TQVBand"; }
    // The band's name to a user, as the designer's title strip shows it.
    virtual std::string Title() const;

    // Band properties ("BandPropertys") and controls ("Controls") from the report text.
    virtual bool Load(TNVMsgFields* fields);
    virtual bool Load(TNVMsgFields fields) { return Load(&fields); }
    virtual bool NewBandData();
    virtual bool Print();
    // Deletes the band's controls (the band owns them; the report keeps no list of them).
    virtual void ClearControls();
    virtual int LoadControls(TNVMsgFields* list);
    virtual void NewPage();
    virtual void BreakBefore(bool force, bool keepTogether);
    virtual void BreakAfter(bool force);
    virtual void NewRowOrColBefore(bool flag);
    virtual void NewRowOrColAfter(bool flag);
    virtual TQVGroup* GetGroup() { return nullptr; }
    // The group run an instance of this band was made for; null without one.
    _KTGroupData* GroupDataOf(const _KTBandData* data);
    virtual TQVSectionFlags SectionFlags() { return {}; }

    // The band's own controls, in load order (owned by the report's list).
    const std::vector<TQVControl*>& OwnControls() const { return FControls; }
    int ControlCount() const { return static_cast<int>(FControls.size()); }
    bool IsPrintable() const;

    // Growth and placement of one instance.
    virtual bool CreatePrintControls(TQVPrintList& list);
    virtual bool PlaceOnPages(TQVPrintList& list);
    virtual bool PlaceAboveCut(TQVPrintList& list, TRect& window);
    virtual void AdjustCut(TQVPrintList& list, TRect& window);
    virtual bool BeforeOverflow(TQVPrintList& list, TRect& window) { return true; }
    virtual void ControlsExtent(TQVPrintList& list, TRect& ext);
    virtual int PlaceEndingAbove(TQVPrintList& list, TRect window);
    virtual int PlaceStartingAbove(TQVPrintList& list, TRect window);
    virtual void DrawBackground(TRect window);
    // Places the controls of the list that take(pc) accepts on the current page, in list order,
    // and keeps the others in the list in their order.
    template <class F> void PlaceWhere(TQVPrintList& list, F&& take);
    // Grows the instance's auto-sized fields to their texts, stretching and pushing down the
    // controls around them; the growth of the band. Each control's needed height is measured
    // at most once (measuring lays its text out); each pass over the instance's controls counts
    // in the run's work budget (GrowBounds).
    virtual int Grow(TQVPrintList& list);

    std::unique_ptr<TKTBand> Model; // owned
    TQVReport* Report;
    TQVBandDataStore BandDataStore; // the records of every instance made
    _KTBandData* CurrentBandData = nullptr;
    uint32_t CurrentBandNumber = 0; // CurrentBandData's number in BandDataStore

protected:
    std::vector<TQVControl*> FControls;
    std::unique_ptr<TQVGrowRoom> FGrowRoom; // kept from one instance's growth to the next

    TQVPaper* Paper() const;
    TQVRecordSet* RecordSet() const;
    int Cols() const;
    bool Across() const;
    // One section instance with its breaks (group header and footer, detail header and footer).
    bool PrintSection();
    // The base instance computed at the first row of the current window.
    void PrintAtFirstRow();
    // Moves on after a part of a band: the next column, or a new page from the last one.
    void NextColumnOrPage(bool newPageInLastColumn);
};

#define QV_BAND_KIND(Kind)                                                                                   \
public:                                                                                                      \
    std::string ClassName() const override {                                                                 \
        return #Kind;                                                                                        \
    }                                                                                                        \
    bool IsClass(const std::string& name) const override {                                                   \
        return name == #Kind || TQVBand::IsClass(name);                                                      \
    }

class TQVReportHeader : public TQVBand {
    QV_BAND_KIND(TQVReportHeader)
    explicit TQVReportHeader(TQVReport* report);
    bool Print() override;
    void NewPage() override;
    void StartColumnsBelow();
};

class TQVReportFooter : public TQVBand {
    QV_BAND_KIND(TQVReportFooter)
    explicit TQVReportFooter(TQVReport* report);
    bool Print() override;
    void NewPage() override;
    void EndColumns();
};

// Page header and footer are copied into the margins of each page; they are no break of the flow.
class TQVPageHeader : public TQVBand {
    QV_BAND_KIND(TQVPageHeader)
    explicit TQVPageHeader(TQVReport* report);
    bool Print() override;
    void NewPage() override;
    void DrawBackground(TRect window) override;
};

class TQVPageFooter : public TQVBand {
    QV_BAND_KIND(TQVPageFooter)
    explicit TQVPageFooter(TQVReport* report);
    bool Print() override;
    void NewPage() override;
    void DrawBackground(TRect window) override;
};

class TQVDetail : public TQVBand {
    QV_BAND_KIND(TQVDetail)
    explicit TQVDetail(TQVReport* report);
    bool Print() override;
    void NewPage() override;
    TQVGroup* GetGroup() override;
    TQVSectionFlags SectionFlags() override;
    // Fills the rest of the last page with empty detail rows; always true.
    virtual bool FillBlankRows();
};

class TQVDetailHeader : public TQVBand {
    QV_BAND_KIND(TQVDetailHeader)
    explicit TQVDetailHeader(TQVReport* report);
    bool Print() override { return PrintSection(); }
    TQVSectionFlags SectionFlags() override;
    bool RepeatSection() const;
};

class TQVDetailFooter : public TQVBand {
    QV_BAND_KIND(TQVDetailFooter)
    explicit TQVDetailFooter(TQVReport* report);
    bool Print() override { return PrintSection(); }
    TQVSectionFlags SectionFlags() override;
};

class TQVGroupHeader : public TQVBand {
    QV_BAND_KIND(TQVGroupHeader)
    TQVGroupHeader(TQVReport* report, TQVGroup* group);
    std::string Title() const override;
    bool Print() override { return PrintSection(); }
    void NewPage() override;
    TQVGroup* GetGroup() override { return Group; }
    TQVSectionFlags SectionFlags() override;
    TQVGroup* Group;
};

class TQVGroupFooter : public TQVBand {
    QV_BAND_KIND(TQVGroupFooter)
    TQVGroupFooter(TQVReport* report, TQVGroup* group);
    std::string Title() const override;
    bool Print() override { return PrintSection(); }
    void NewPage() override;
    TQVGroup* GetGroup() override { return Group; }
    TQVSectionFlags SectionFlags() override;
    TQVGroup* Group;
};

#undef QV_BAND_KIND
