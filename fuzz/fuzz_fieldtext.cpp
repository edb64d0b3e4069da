// The named-field text that reports and records are stored in: parsing, walking every field
// and its children, and the text form written back, which must read back to itself.
#include "fuzz/FuzzInput.h"
#include "platform/ErrorChannel.h"
#include "utility/NVMsgFields.h"

#include <cstdlib>

namespace {

void Walk(TNVMsgFields& list, int depth) {
    for (int i = 0; i < list.GetFieldCount(); ++i) {
        TNVMsgField* field = list.GetFields(i);
        const std::string name = field->GetFieldName();
        list.FieldAsString(name);
        list.FieldAsInt(name);
        list.FieldAsDouble(name);
        list.FieldAsDateTime(name);
        if (field->GetHasChildField() && depth < 64)
            Walk(*field->GetChildFields(), depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TNVMsgFields list(FuzzText(data, size));
    Walk(list, 0);
    const std::string written = list.GetMsgFieldsStr();
    TNVMsgFields again(written);
    if (again.GetMsgFieldsStr() != written)
        std::abort(); // the written form must be stable
    ErrorChannel::clear();
    return 0;
}
