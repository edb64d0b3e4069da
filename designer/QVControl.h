// A design-time control: a thin holder that ties one control model to the band that shows it.
// The model carries the properties, bounds, painting and the stored record; the design control
// only knows its band. Controls live in the report's all-controls list (z-order), which the
// report, the band loader, the control factory and the undo records fill; a constructor never
// enters a control there and a destructor never takes it out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/KTCheckBox.h"
#include "model/KTControl.h"
#include "model/KTDBImage.h"
#include "model/KTEdit.h"
#include "model/KTImage.h"
#include "model/KTLabel.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/QVObject.h"
#include "model/QVReportText.h"

class TQVBand;

class TQVControl : public TQVObject {
public:
    explicit TQVControl(TQVBand* band);
    // Frees the model, which leaves the model report's control list as it goes.
    ~TQVControl() override;

    std::string ClassName() const override { return "TQVControl"; }
    bool IsClass(const std::string& name) const override {
        return name == "TQVControl" || TQVObject::IsClass(name);
    }

    TQVBand* GetBand() const { return FBand; }
    // The control now belongs to, is painted in and is saved with that band; bounds are set apart.
    void SetBand(TQVBand* band);
    TKTControl* GetModel() const { return FModel.get(); }
    // Moves whenever any control is given a band (TQVBandIndex rebuilds after it).
    static uint64_t BandSerial();
    // What a load counts for the control's element and its length in the saved text
    // (QVControlFieldsBytes), kept under the model's stamp, which every change of a property renews.
    const TQVElementBytes& FieldsBytes() const;

protected:
    std::unique_ptr<TKTControl> FModel; // owned

private:
    TQVBand* FBand = nullptr; // not owned; changed only through SetBand
    mutable uint64_t FCountedStamp = 0;
    mutable TQVElementBytes FCountedBytes;
};

// A list of controls whose every change moves its serial.
class TQVControlList : public TNVList<TQVControl> {
public:
    int Add(TQVControl* item) override {
        ++FSerial;
        return TNVList<TQVControl>::Add(item);
    }
    int Remove(TQVControl* item) override {
        ++FSerial;
        return TNVList<TQVControl>::Remove(item);
    }
    void Insert(int index, TQVControl* item) override {
        ++FSerial;
        TNVList<TQVControl>::Insert(index, item);
    }
    void Clear() override {
        ++FSerial;
        TNVList<TQVControl>::Clear();
    }
    uint64_t Serial() const { return FSerial; }
    void Swap(TQVControlList& other) noexcept {
        SwapItems(other);
        ++FSerial;
        ++other.FSerial;
    }

private:
    uint64_t FSerial = 0;
};

// The controls of a list by band, each band's in list order: built in one pass over the list,
// and again after any change of the list or of any control's band, so that a band reaches its
// own controls without looking through the others.
class TQVBandIndex {
public:
    // Valid until the next call.
    const std::vector<TQVControl*>& Of(const TQVControlList& list, const TQVBand* band);

private:
    std::unordered_map<const TQVBand*, std::vector<TQVControl*>> FBands;
    uint64_t FListSerial = 0;
    uint64_t FBandSerial = 0;
    const TQVControlList* FList = nullptr;
};

// The seven kinds: each creates its model for the band's report and offers it typed.
#define QV_CONTROL_KIND(Kind, Model)                                                                         \
    class Kind : public TQVControl {                                                                         \
    public:                                                                                                  \
        explicit Kind(TQVBand* band);                                                                        \
        std::string ClassName() const override { return #Kind; }                                             \
        bool IsClass(const std::string& name) const override {                                               \
            return name == #Kind || TQVControl::IsClass(name);                                               \
        }                                                                                                    \
        Model* GetTypedModel() const { return static_cast<Model*>(FModel.get()); }                           \
    };

QV_CONTROL_KIND(TQVCEdit, TKTEdit)
QV_CONTROL_KIND(TQVCCheckBox, TKTCheckBox)
QV_CONTROL_KIND(TQVCDBImage, TKTDBImage)
QV_CONTROL_KIND(TQVCLabel, TKTLabel)
QV_CONTROL_KIND(TQVCImage, TKTImage)
QV_CONTROL_KIND(TQVCLine, TKTLine)
QV_CONTROL_KIND(TQVCRectangle, TKTRectangle)

#undef QV_CONTROL_KIND

// The design class of each control kind of the report text (model/QVReportText.h: code, element
// name, model): the kind's code and the constructor.
struct TQVControlKind {
    TKTControlCode TypeCode;
    TQVControl* (*Create)(TQVBand* band);
};

// The kind of a type code (1 edit, 3 check box, 4 database image, 17 label, 18 image, 20 line,
// 21 rectangle), or null.
const TQVControlKind* FindControlKindByCode(int typeCode);
// The kind of an element name ("TKTLabel" ...), compared with letter case, or null.
const TQVControlKind* FindControlKindByElement(const std::string& elementName);
