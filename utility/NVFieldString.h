// The parser of the field text: a cursor over one text that fills a field list and its child
// lists. Internal to the utility library.
#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string>
#include <string_view>

class TNVMsgFields;
class TNVMsgField;

// The source under which the parser records where a text does not parse.
inline constexpr const char* kNVFieldStringSource = "NVFieldString";
class TFieldPool;
class RunBudget;

class QV_EXPORT TNVFieldString {
public:
    // With a budget, every field and child list is counted in it (KeepIfRoom) before it is kept,
    // and the parse stops at the first that would pass it.
    explicit TNVFieldString(std::string_view text, RunBudget* budget = nullptr);

    // Fills the list from the text; false after a parse error, which has been reported through
    // the error channel, or when the budget was passed (OverBudget; nothing reported). The list
    // keeps the top-level fields completed before.
    bool ParseFieldList(TNVMsgFields* list) { return ParseFieldList(list, 0); }
    bool OverBudget() const { return FOverBudget; }

    // What the parse counts: a field object with its place in its list, a child list with the
    // places it reserves, and the heap bytes of a name or value too long to be kept inside it.
    static std::int64_t FieldBytes();
    static std::int64_t ChildListBytes();
    static std::int64_t TextBytes(const std::string& text);
    // What the parse counts for a name or value of that many bytes: the parser keeps each at
    // exactly its length, so this is what TextBytes gives for it. Report text counted without
    // being parsed (TNVMsgFields::LoadBytes) is counted by the same rule.
    static std::int64_t StoredTextBytes(size_t size);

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
    bool Keep(std::int64_t bytes);

    std::string_view FText;
    size_t FPos = 0; // 0-based byte offset; messages give the 1-based legacy position
    TFieldPool& FPool;
    RunBudget* FBudget = nullptr;
    bool FOverBudget = false;
};
