// A run-time control: one control of the loaded report. It owns the control's model and makes
// a print control from it for every band instance, computing the value of the data-bound kinds
// for the instance's row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "expr/QVExpresstion.h"
#include "model/NVList.h"
#include "platform/ErrorChannel.h"
#include "platform/Variant.h"
#include "print/PrintRefList.h"

class TKTControl;
struct TKTControlKind;
enum TKTControlCode : int;
class TKTPrintControl;
class TQVBand;
class TQVReport;

class TQVControl {
public:
    explicit TQVControl(TQVBand* band);
    virtual ~TQVControl();

    TQVControl(const TQVControl&) = delete;
    TQVControl& operator=(const TQVControl&) = delete;

    virtual std::string ClassName() const { return "TQVControl"; }
    virtual bool IsClass(const std::string& name) const { return name == "TQVControl"; }
    // A new print control for the band's current instance, listed in PrintControls.
    virtual TKTPrintControl* CreatePrintControl() = 0;
    // Computes the print control's value at the record set's current row; true when the value
    // is now known (neither failed nor left for later).
    virtual bool FillPrintControl(TKTPrintControl* pc);

    TQVReport* Report() const;
    // The first print control made for the row (a position in the row order), as a walk
    // through PrintControls in order finds it: the walk stops at the first one made for a
    // later row. Made in row order, the controls are searched by halving.
    TKTPrintControl* FindForRow(int row) const;
    // Takes a print control that never reached a page out of PrintControls.
    void Forget(TKTPrintControl* pc);

    TQVBand* Band;                     // for life
    const uint32_t Number;             // in TQVControlTable, for life
    std::unique_ptr<TKTControl> Model; // owned; listed in the report model
    TQVPrintRefList PrintControls;     // every print control made, in order; not owned
    int SortedPrefix = 0;              // how many of PrintControls from the first have non-decreasing rows

protected:
    // What a model of this control keeps as its owner: the run-time control itself.
    void* OwnerLink() { return static_cast<TQVControl*>(this); }
    // Gives a freshly made model its links: owner and report model list.
    void Adopt(TKTControl* model);
    // Adopt a new model of the kind (model/QVReportText.h).
    void AdoptKind(TKTControlCode code);
    // Source, bounds and band data of a new print control, then listed.
    TKTPrintControl* Register(TKTPrintControl* pc);
    // Whether the band's current instance is a filler row (never computed).
    bool FillerRow() const;
    // Evaluates the model's field expression for pc: the value, or a marker with pc's state
    // set (error or deferred) and the error text in errorText.
    Variant EvaluateField(const std::string& field, TKTPrintControl* pc, std::string* errorText);

private:
    TQVKeptParser FFieldParser; // the field is evaluated for row after row
};

#define QV_CONTROL_KIND(Kind)                                                                                \
public:                                                                                                      \
    explicit Kind(TQVBand* band);                                                                            \
    std::string ClassName() const override {                                                                 \
        return #Kind;                                                                                        \
    }                                                                                                        \
    bool IsClass(const std::string& name) const override {                                                   \
        return name == #Kind || TQVControl::IsClass(name);                                                   \
    }                                                                                                        \
    TKTPrintControl* CreatePrintControl() override;

class TQVCLabel : public TQVControl {
    QV_CONTROL_KIND(TQVCLabel)
};

class TQVCEdit : public TQVControl {
    QV_CONTROL_KIND(TQVCEdit)
    bool FillPrintControl(TKTPrintControl* pc) override;
};

class TQVCCheckBox : public TQVControl {
    QV_CONTROL_KIND(TQVCCheckBox)
    bool FillPrintControl(TKTPrintControl* pc) override;
};

class TQVCDBImage : public TQVControl {
    QV_CONTROL_KIND(TQVCDBImage)
    bool FillPrintControl(TKTPrintControl* pc) override;
};

class TQVCImage : public TQVControl {
    QV_CONTROL_KIND(TQVCImage)
};

class TQVCLine : public TQVControl {
    QV_CONTROL_KIND(TQVCLine)
};

class TQVCRectangle : public TQVControl {
    QV_CONTROL_KIND(TQVCRectangle)
};

#undef QV_CONTROL_KIND

// The walk FindForRow answers for, over any list: the first print control of the row, stopping
// at the first one of a later row.
TKTPrintControl* QVScanForRow(const TQVPrintRefList& list, int row, int from = 0);

// The run-time control of a control kind of the report text, with its model.
TQVControl* QVCreateControl(const TKTControlKind& kind, TQVBand* band);

// Names a control in every message recorded while it lives: "控件Name（band title）：...". None
// for a print control without one (a band's background).
class TQVControlSubject : public ErrorChannel::Subject {
public:
    explicit TQVControlSubject(TQVControl* control) noexcept;
};
