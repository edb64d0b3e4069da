// The report exchange file: a field file with a comment header and the report's name, caption,
// description and report tree. The host writes and reads it from its catalogue, the designer
// from the report open in it; both go through this one reader and writer.
#pragma once

#include "platform/Export.h"
#include "utility/NVMsgFields.h"

#include <string>

class QV_EXPORT TNVReportFile {
public:
    // What a field left out of the file stands for.
    static constexpr const char* DefaultName = "Quilvane1";
    static constexpr const char* DefaultCaption = "新报表1";

    std::string Name = DefaultName;
    std::string Caption = DefaultCaption;
    std::string Description;
    // The report text as a tree; an empty tree is left out of the file.
    TNVMsgFields Report;

    // Writes the header (stamped with the clock's date and time) and the fields that differ
    // from their defaults, UTF-8 with CR LF lines, replacing the file only once all of it is
    // written. False, with the reason recorded, when the file could not be written.
    bool SaveToFile(const std::string& fileName);
    // Reads a file written by SaveToFile or by older versions (GB2312 text); fields left out
    // take their defaults. False, with the reason recorded and this object unchanged, when the
    // file cannot be read, its text does not parse, its fields would pass the report memory
    // budget of Option.ini (counted as they are parsed; the budget's message) or it holds no
    // field at all (not a report file).
    bool LoadFromFile(const std::string& fileName);
};
