// The plain C interface over named-field text kept in a caller-owned buffer. Each call builds a
// field list from the buffer, does one thing and discards the list.
#pragma once

#include "platform/Export.h"

// The caller's buffer: a zero-terminated text in at most Capacity bytes, the zero included.
struct QV_EXPORT TParamBody {
    char* Buffer;
    int Capacity;
};

extern "C" {
// Top-level fields; -1 for a null body.
QV_EXPORT int GetFieldCount(TParamBody* body);
// Append a field and write the new text back; 1, or 0 for a null body or when the text and its
// zero would not fit (the buffer then keeps the old text).
QV_EXPORT int AppendFieldStr(TParamBody* body, const char* name, const char* value);
QV_EXPORT int AppendFieldInt(TParamBody* body, const char* name, int value);
QV_EXPORT int AppendFieldDouble(TParamBody* body, const char* name, double value);
// Read a field; 1, or 0 for a null body or output. FieldAsStr writes the value and its zero;
// out needs as many bytes as the body's text and its zero take.
QV_EXPORT int FieldAsStr(TParamBody* body, const char* name, char* out);
QV_EXPORT int FieldAsInt(TParamBody* body, const char* name, int* out);
QV_EXPORT int FieldAsDouble(TParamBody* body, const char* name, double* out);
}
