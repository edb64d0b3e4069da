// Design-time bands: one horizontal section of the report on the design surface (a title strip
// above a client on which the band's controls are painted). A band owns its model and orders
// itself among the report's bands by an order key; it does not own its controls (they are in
// the report's all-controls list) but frees them in DeleteControls.
#pragma once

#include <memory>
#include <string>

#include "designer/QVControl.h"
#include "model/KTBand.h"
#include "model/QVObject.h"
#include "platform/Canvas.h"

class TQVReport;
class TQVGroup;
class TNVMsgField;
class TNVMsgFields;

class TQVBand : public TQVObject {
public:
    static constexpr int TitleBarHeight = 18; // px
    static constexpr int PixelsPerMm = 4;

    explicit TQVBand(TQVReport* report);
    // Makes the report current when this band was; frees its controls and its model. The caller
    // takes the band out of the report's band list first.
    ~TQVBand() override;

    std::string ClassName() const override { return "TQVBand"; }
    bool IsClass(const std::string& name) const override {
        return name == "TQVBand" || TQVObject::IsClass(name);
    }

    // The title strip shows whether the band is current; the client repaints (through the view).
    virtual void UpdateLook();
    // One control from a control element ("TKTLabel" ...); the model loads the element's
    // children. An unknown name records "非法控件类型" + name and gives null. The control is not
    // entered in any list.
    virtual TQVControl* CreateControl(TNVMsgField* field);
    // Every control of a "Controls" list, appended to the report's all-controls list in order
    // (the last on top). Returns the list's count.
    virtual int LoadControls(TNVMsgFields* fields);
    // This band's controls leave the all-controls list and the selection and are freed.
    virtual void DeleteControls();
    // Background, the part of the page other columns use, and the grid; in page pixels.
    virtual void PaintBackground(Canvas* canvas);
    // Background, then this band's controls in z-order, then the grips of its selected controls.
    virtual void Paint(Canvas* canvas);
    // Appends the band element's children as text: "BandPropertys" and "Controls", each
    // control's element written straight into it (a report's text is written once, not copied
    // from level to level). Without `controls` the control list is written empty.
    void Write(std::string& out, bool controls = true);
    // Replaces the band's properties (when "BandPropertys" has children) and its controls.
    virtual bool Load(TNVMsgFields* fields);
    // The page area the band shows, in whole millimetres.
    virtual TRect GetPageRect();
    virtual int GetOrder();
    // Stores the key and files the band again in the report's band list: before the first band
    // with a larger key, so equal keys keep their arrival order. While the list is known to be
    // in key order the place is found by halving; the answer is the same.
    virtual void SetOrder(int order);
    // Whether SetOrder filed the band in the report's band list; Unfile tells it that it was
    // taken out (the report takes many out in one sweep).
    bool Filed() const { return FFiled; }
    void Unfile() { FFiled = false; }
    // Told by every control that takes this band; a band never told has no control anywhere, so
    // freeing its controls need not look through the report's list.
    void ControlJoined() { FHadControls = true; }

    // Heights of 0 or less become 1 mm (the model's rule). No relayout: the callers relayout.
    void SetHeight(int mm);
    int GetHeight();
    // The client's height in px (height × 4, saturating).
    int GetClientHeight();
    // Title strip plus client.
    int GetPixelHeight();
    // Layout data, set by TQVReport::Relayout.
    void SetTop(int px) { FTop = px; }
    int GetTop() const { return FTop; }
    int GetClientWidth() const { return FClientWidth; }
    void SetClientWidth(int px) { FClientWidth = px; }

    // With true the band becomes the report's current band.
    void Select(bool on);
    bool IsCurrent();
    // The number of controls in the all-controls list that belong to this band.
    int ControlCount();
    // 4 × the largest Top or Bottom (mm) of this band's controls, at least 1: the floor of every
    // band-height change by the user (px).
    int MinHeight();

    TKTBand* GetModel() const { return FModel.get(); }
    TQVReport* GetReport() const { return FReport; }
    const std::string& GetTitle() const { return FTitle; }
    void SetTitle(const std::string& title);

protected:
    // The kinds make their model, then file the band under their key and set the title.
    void Init(std::unique_ptr<TKTBand> model, int order, const std::string& title);
    // (0, 0, printable width, printable height) of the page settings, mm.
    TRect PrintableArea();

    std::unique_ptr<TKTBand> FModel;
    TQVReport* FReport = nullptr; // not owned
    int FOrder = 0;
    bool FFiled = false;       // filed in the report's band list by SetOrder
    bool FHadControls = false; // some control was ever given this band
    int FTop = 0;
    int FClientWidth = 0;
    std::string FTitle;
};

#define QV_BAND_KIND(Kind)                                                                                   \
    std::string ClassName() const override {                                                                 \
        return #Kind;                                                                                        \
    }                                                                                                        \
    bool IsClass(const std::string& name) const override {                                                   \
        return name == #Kind || TQVBand::IsClass(name);                                                      \
    }

class TQVPageHeader : public TQVBand {
public:
    explicit TQVPageHeader(TQVReport* report);
    QV_BAND_KIND(TQVPageHeader)
    TRect GetPageRect() override; // (0, 0, printable width, top margin)
};

class TQVReportHeader : public TQVBand {
public:
    explicit TQVReportHeader(TQVReport* report);
    QV_BAND_KIND(TQVReportHeader)
};

class TQVDetailHeader : public TQVBand {
public:
    explicit TQVDetailHeader(TQVReport* report);
    QV_BAND_KIND(TQVDetailHeader)
};

class TQVDetail : public TQVBand {
public:
    explicit TQVDetail(TQVReport* report);
    QV_BAND_KIND(TQVDetail)
};

class TQVDetailFooter : public TQVBand {
public:
    explicit TQVDetailFooter(TQVReport* report);
    QV_BAND_KIND(TQVDetailFooter)
};

class TQVReportFooter : public TQVBand {
public:
    explicit TQVReportFooter(TQVReport* report);
    QV_BAND_KIND(TQVReportFooter)
};

class TQVPageFooter : public TQVBand {
public:
    explicit TQVPageFooter(TQVReport* report);
    QV_BAND_KIND(TQVPageFooter)
    TRect GetPageRect() override; // (0, 0, printable width, bottom margin)
};

// The group bands compute their key from the group's current index every time.
class TQVGroupHeader : public TQVBand {
public:
    explicit TQVGroupHeader(TQVGroup* group);
    QV_BAND_KIND(TQVGroupHeader)
    int GetOrder() override; // 40 + the group's index
    TQVGroup* GetGroup() const { return FGroup; }

private:
    TQVGroup* FGroup;
};

class TQVGroupFooter : public TQVBand {
public:
    explicit TQVGroupFooter(TQVGroup* group);
    QV_BAND_KIND(TQVGroupFooter)
    int GetOrder() override; // 69 − the group's index
    TQVGroup* GetGroup() const { return FGroup; }

private:
    TQVGroup* FGroup;
};

#undef QV_BAND_KIND
