// The parser of the field text: a cursor over one text that fills a field list and its child
// lists. Internal to the utility library.
#pragma once

#include "platform/Export.h"

#include <string>
#include <string_view>

class TNVMsgFields;
class TNVMsgField;
class TFieldPool;

class QV_EXPORT TNVFieldString {
public:
    explicit TNVFieldString(std::string_view text);

    // Fills the list from the text; false after a parse error, which has been reported through
    // the error channel. The list keeps the top-level fields completed before the error.
    bool ParseFieldList(TNVMsgFields* list) { return ParseFieldList(list, 0); }

    // Deeper nesting than this is refused, so a hostile text cannot exhaust the stack.
    static constexpr int MaxDepth = 256;

private:
    bool ParseFieldList(TNVMsgFields* list, int depth);
    bool ParseField(TNVMsgFields* list, int depth);
    bool ParseFieldBody(TNVMsgField* field, int depth);
    bool ParseChildList(TNVMsgField* field, int depth);
    bool ParseValue(std::string& value);

    bool AtEnd() const { return FPos >= FText.size(); }
    char Current() const { return FText[FPos]; }
    void Next() { ++FPos; }
    static bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }
    // Skips blanks; true when a line break was among them.
    bool SkipBlanks();

    bool FailEnd(int line);
    bool FailAt(int line, const std::string& what);
    std::string QuotedText() const;

    std::string_view FText;
    size_t FPos = 0; // 0-based byte offset; messages give the 1-based legacy position
    TFieldPool& FPool;
};
