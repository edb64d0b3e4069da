#include "model/KTGroup.h"

#include <exception>

#include "utility/NVMsgFields.h"

namespace {

int readInt(TNVMsgFields* fields, const char* key, int def) {
    try {
        return fields->FieldAsIntEx(key, def);
    } catch (const std::exception&) {
        return 0; // beyond the int range: unreadable like any other non-number
    }
}

} // namespace

bool TKTGroup::Load(TNVMsgFields* fields) {
    Field = fields->FieldAsStringEx("Field", std::string());
    GroupType = static_cast<uint8_t>(readInt(fields, "GroupType", 0));
    GroupInterval = readInt(fields, "GroupInterval", 1);
    SortOrder = static_cast<uint8_t>(readInt(fields, "SortOrder", 0));
    KeepTogether = static_cast<uint8_t>(readInt(fields, "KeepTogether", 0));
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
