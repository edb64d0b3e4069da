/*
 * Converts the exchange records' text members between the UTF-8 std::string they hold and UTF-16,
 * and reads and writes the data-source record as named fields. Every wide getter and setter goes
 * through the same two helpers over QString, so valid UTF-8 set in one form reads back unchanged
 * in the other.
 */
#include "model/QVExchange.h"

#include <QString>

#include "utility/NVMsgFields.h"

namespace {

// The explicit byte length lets a text with embedded NUL bytes convert whole; the UTF-16 units are
// then copied out as char16_t.
std::u16string toWide(const std::string& utf8) {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

// toStdString gives back UTF-8, the form the records store.
std::string fromWide(const std::u16string& wide) {
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())).toStdString();
}

} // namespace

std::u16string _QVObjectXch::GetNameW() const {
    return toWide(Name);
}
void _QVObjectXch::SetNameW(const std::u16string& value) {
    Name = fromWide(value);
}
std::u16string _QVObjectXch::GetDescriptionW() const {
    return toWide(Description);
}
void _QVObjectXch::SetDescriptionW(const std::u16string& value) {
    Description = fromWide(value);
}

// A missing field takes its default (Name and Description empty, ID -1, Type 0), the same defaults
// Save passes, so a record saved with default values loads back the same. Reserved is neither read
// nor written, and the result is always true.
bool _QVObjectXch::Load(TNVMsgFields* fields) {
    Name = fields->FieldAsStringEx("Name", std::string());
    ID = fields->FieldAsIntEx("ID", -1);
    Type = fields->FieldAsIntEx("Type", 0);
    Description = fields->FieldAsStringEx("Description", std::string());
    return true;
}

bool _QVObjectXch::Save(TNVMsgFields* fields) const {
    fields->AppendFieldEx("Name", Name, std::string());
    fields->AppendFieldEx("ID", ID, -1);
    fields->AppendFieldEx("Type", Type, 0);
    fields->AppendFieldEx("Description", Description, std::string());
    return true;
}

std::u16string _QVFieldXch::GetNameW() const {
    return toWide(Name);
}
void _QVFieldXch::SetNameW(const std::u16string& value) {
    Name = fromWide(value);
}

std::u16string _QVReportXch::GetNameW() const {
    return toWide(Name);
}
void _QVReportXch::SetNameW(const std::u16string& value) {
    Name = fromWide(value);
}
std::u16string _QVReportXch::GetCaptionW() const {
    return toWide(Caption);
}
void _QVReportXch::SetCaptionW(const std::u16string& value) {
    Caption = fromWide(value);
}
std::u16string _QVReportXch::GetDescriptionW() const {
    return toWide(Description);
}
void _QVReportXch::SetDescriptionW(const std::u16string& value) {
    Description = fromWide(value);
}
std::u16string _QVReportXch::GetReportStructW() const {
    return toWide(ReportStruct);
}
void _QVReportXch::SetReportStructW(const std::u16string& value) {
    ReportStruct = fromWide(value);
}
