/*
 * Stores a report's page settings as named fields and turns them into whole-millimetre rectangles
 * through TKTPaperGeometry. Load and Save use the same keys and the same fallback values, and
 * those values equal the struct's initial ones, so an absent field reads back as the default.
 */
#include "model/KTPapeSet.h"

#include "model/KTPaperGeometry.h"

#include "utility/NVMsgFields.h"

TRect _KTPapeSet::GetPaperRect() const {
    return TKTPaperGeometry(*this).PaperRect();
}

TRect _KTPapeSet::GetPrintRect() const {
    // In page coordinates: A4 with 25 mm margins gives left 25, top 25, right 210 - 25 = 185 and
    // bottom 297 - 25 = 272.
    return TKTPaperGeometry(*this).Printable;
}

bool _KTPapeSet::Load(TNVMsgFields* fields) {
    PrinterName = fields->FieldAsStringEx("PrinterName", std::string());
    PaperType = fields->FieldAsStringEx("PaperType", "A4");
    // A count below 1 is kept as loaded; EffectiveCols counts it as one column when dividing.
    Cols = fields->FieldAsIntEx("Cols", 1);
    Layout = static_cast<int8_t>(fields->FieldAsIntEx("Layout", 0));
    PapeSize.cx = fields->FieldAsIntEx("PapeSize_cx", 210000);
    PapeSize.cy = fields->FieldAsIntEx("PapeSize_cy", 297000);
    PapeGap.Left = fields->FieldAsIntEx("PapeGap_Left", 25000);
    PapeGap.Right = fields->FieldAsIntEx("PapeGap_Right", 25000);
    PapeGap.Top = fields->FieldAsIntEx("PapeGap_Top", 25000);
    PapeGap.Bottom = fields->FieldAsIntEx("PapeGap_Bottom", 25000);
    return true;
}

bool _KTPapeSet::Save(TNVMsgFields* fields) const {
    fields->AppendFieldEx("PrinterName", PrinterName, std::string());
    fields->AppendFieldEx("PaperType", PaperType, std::string("A4"));
    fields->AppendFieldEx("Cols", Cols, 1);
    fields->AppendFieldEx("Layout", static_cast<int>(Layout), 0);
    fields->AppendFieldEx("PapeSize_cx", PapeSize.cx, 210000);
    fields->AppendFieldEx("PapeSize_cy", PapeSize.cy, 297000);
    fields->AppendFieldEx("PapeGap_Left", PapeGap.Left, 25000);
    fields->AppendFieldEx("PapeGap_Right", PapeGap.Right, 25000);
    fields->AppendFieldEx("PapeGap_Top", PapeGap.Top, 25000);
    fields->AppendFieldEx("PapeGap_Bottom", PapeGap.Bottom, 25000);
    return true;
}
