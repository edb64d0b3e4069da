#include "utility/IFunctions.h"

#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "utility/NVMsgFields.h"
#include "utility/TextUtil.h"

#include <cstring>
#include <exception>

namespace {

constexpr const char* kSource = "IFunctions";

bool Usable(const TParamBody* body) {
    return body && body->Buffer;
}

// The text in the buffer, never read past its capacity.
std::string BodyText(const TParamBody* body) {
    if (body->Capacity <= 0)
        return {};
    return std::string(body->Buffer, strnlen(body->Buffer, static_cast<size_t>(body->Capacity)));
}

std::string Input(const char* text) {
    return text ? LegacyText::DecodeInput(text) : std::string();
}

// Writes the new text back when it and its zero fit; reports an overflow otherwise.
int WriteBack(TParamBody* body, const std::string& text, int line) {
    if (body->Capacity <= 0 || text.size() + 1 > static_cast<size_t>(body->Capacity)) {
        NVError("参数体溢出", kSource, line);
        return 0;
    }
    std::memcpy(body->Buffer, text.data(), text.size());
    body->Buffer[text.size()] = '\0';
    return 1;
}

// No exception leaves a C function: what a call throws is recorded through the error channel
// and the call gives its failure value.
template <class Body> int Guarded(int failure, int line, Body body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        NVError(e.what(), kSource, line);
    } catch (...) {
        NVError("未知错误", kSource, line);
    }
    return failure;
}

template <class Append> int AppendAndWrite(TParamBody* body, int line, Append append) noexcept {
    if (!Usable(body))
        return 0;
    return Guarded(0, line, [&] {
        TNVMsgFields list(BodyText(body));
        append(list);
        return WriteBack(body, list.GetMsgFieldsStr(), line);
    });
}

} // namespace

extern "C" {

int GetFieldCount(TParamBody* body) {
    if (!Usable(body))
        return -1;
    return Guarded(-1, __LINE__, [&] { return TNVMsgFields(BodyText(body)).GetFieldCount(); });
}

int AppendFieldStr(TParamBody* body, const char* name, const char* value) {
    return AppendAndWrite(body, 34, [&](TNVMsgFields& list) { list.AppendField(Input(name), Input(value)); });
}

int AppendFieldInt(TParamBody* body, const char* name, int value) {
    return AppendAndWrite(body, 54, [&](TNVMsgFields& list) { list.AppendField(Input(name), value); });
}

int AppendFieldDouble(TParamBody* body, const char* name, double value) {
    return AppendAndWrite(body, 74, [&](TNVMsgFields& list) { list.AppendField(Input(name), value); });
}

int FieldAsStr(TParamBody* body, const char* name, char* out) {
    if (!Usable(body) || !out)
        return 0;
    return Guarded(0, __LINE__, [&] {
        const std::string text = BodyText(body);
        TNVMsgFields list(text);
        // The caller sized out by the body's text; never write more than that.
        const std::string value = list.FieldAsString(Input(name));
        size_t n = value.size();
        if (n > text.size()) {
            n = text.size();
            while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80)
                --n; // cut on a whole character
        }
        std::memcpy(out, value.data(), n);
        out[n] = '\0';
        return 1;
    });
}

int FieldAsInt(TParamBody* body, const char* name, int* out) {
    if (!Usable(body) || !out)
        return 0;
    return Guarded(0, __LINE__, [&] {
        *out = TNVMsgFields(BodyText(body)).FieldAsInt(Input(name));
        return 1;
    });
}

int FieldAsDouble(TParamBody* body, const char* name, double* out) {
    if (!Usable(body) || !out)
        return 0;
    return Guarded(0, __LINE__, [&] {
        *out = TNVMsgFields(BodyText(body)).FieldAsDouble(Input(name));
        return 1;
    });
}

} // extern "C"
