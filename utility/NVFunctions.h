// The exported helpers of the utility library: text search and replace, number, identifier and
// date checks, digit extraction, hex conversion of picture data, file counts and sizes, file
// icons and the computer name. Positions are 1-based and count legacy units (GB18030 widths).
#pragma once

#include "platform/Export.h"

#include "platform/Types.h"
#include "utility/NVCompileExp.h" // NVIsInt, NVIsDouble, NVIsIdentifier

#include <string>
#include <vector>

class TCustomImageList;

// The host name; false (name unchanged) when the system gives none.
QV_EXPORT bool NVGetComputerName(std::string& name);

// Replaces every occurrence of what in text by with, in place.
QV_EXPORT void NVReplace(std::string& text, const std::string& what, const std::string& with);
// First occurrence of what at or after start; 0 when there is none.
QV_EXPORT int NVFind(const std::string& text, const std::string& what, int start);
// As NVFind, but bytes inside stretches enclosed by quote are passed over.
QV_EXPORT int NVFindEx(const std::string& text, const std::string& what, char quote, int start);
// Start of the last occurrence of what; 0 when there is none.
QV_EXPORT int NVReverseFind(const std::string& text, const std::string& what);
// As NVReverseFind, but bytes inside apostrophe-quoted stretches are passed over.
QV_EXPORT int NVReverseFindEx(const std::string& text, const std::string& what, int unused);

// For the type "int": the int at the byte offset inside every item, as decimal texts joined
// by the separator. Any other type gives an empty text.
QV_EXPORT std::string NVDirectConvert(const std::vector<void*>* list, int offset,
                                      const std::string& separator, const std::string& type);

// Fills the image list with the icon theme's icon of each file type named (for example ".txt");
// large 1 gives 32 by 32 pixels, anything else 16 by 16.
QV_EXPORT void NVLoadAllIcon(TStrings* names, TCustomImageList* images, int large);

// A folder followed by double-quoted file names: appends folder + name for each to out and
// gives out's count; 0 when a quote is not closed.
QV_EXPORT int NVGetFileName(const std::string& text, TStrings* out);

// True when the text reads as a date-time of the locale profile.
QV_EXPORT bool NVIsDateTime(const std::string& text);
// The digits of the text alone as a decimal int; 0 when none are left or they overflow.
QV_EXPORT int NVStrToInt(const std::string& text);

// Entries at the path: 0 when nothing is there, 1 for a file, a folder counts itself and all
// it holds. Symbolic links are counted, never followed.
QV_EXPORT int NVGetFileCount(const std::string& path);
// Bytes of the file, or of all files under the folder; at most the largest int.
QV_EXPORT int NVGetFileSize(const std::string& path);

// length bytes as 2 x length lowercase hex digits and a terminating zero.
QV_EXPORT void NVConvertToChar(const unsigned char* data, char* out, int length);
// Pairs of hex digits (0-9, a-f, A-F) read from at most count characters of hex, then a zero
// byte. out needs count / 2 + 1 bytes. False, with the bytes before it kept, at a character
// that is no hex digit.
QV_EXPORT bool NVConvertToByte(unsigned char* out, const char* hex, int count);
