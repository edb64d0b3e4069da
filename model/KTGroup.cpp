/*
 * Reads and writes one grouping level as named message fields. Each missing key reads as its
 * default, and saving leaves each default value out.
 */
#include "model/KTGroup.h"

#include "utility/NVMsgFields.h"

bool TKTGroup::Load(TNVMsgFields* fields) {
    Field = fields->FieldAsStringEx("Field", std::string());
    // Narrowed to a byte, so a stored value outside 0..255 wraps instead of being refused.
    GroupType = static_cast<uint8_t>(fields->FieldAsIntEx("GroupType", 0));
    GroupInterval = fields->FieldAsIntEx("GroupInterval", 1);
    SortOrder = static_cast<uint8_t>(fields->FieldAsIntEx("SortOrder", 0));
    KeepTogether = static_cast<uint8_t>(fields->FieldAsIntEx("KeepTogether", 0));
    return true;
}

#ifndef QV_PRINT_BUILD
bool TKTGroup::Save(TNVMsgFields* fields) const {
    fields->AppendFieldEx("Field", Field, std::string());
    fields->AppendFieldEx("GroupType", static_cast<int>(GroupType), 0);
    fields->AppendFieldEx("GroupInterval", GroupInterval, 1);
    fields->AppendFieldEx("SortOrder", static_cast<int>(SortOrder), 0);
    fields->AppendFieldEx("KeepTogether", static_cast<int>(KeepTogether), 0);
    return true;
}
#endif
