/*
 * Holds the grammar table and an operator index built at compile time from it. kLevels gives each
 * level's form, operand level and result type. kOperators lists every operator with its level and
 * either a token kind or a keyword, and OperatorIndex turns that list into lookups by level and
 * kind, by level and keyword, and by operation. The lookup functions below read only these
 * constants and keep no state.
 */
#include "expr/QVGrammar.h"

#include "expr/QVKeywords.h"

#include <array>

namespace {

// Indexed by TQVLevel, so the rows must stay in the enum's order. Each row's operand level is the
// next tighter level, and lvOperand points back to lvConcat for a parenthesised group. Only
// lvConcat and lvAdditive are counted.
const TQVLevelRule kLevels[lvCount] = {
    // form, operand level, result, string operand, counted, message at a missing operand
    {TQVForm::Chain, lvOr, etString, true, true, "多余的字符串合并运算符\"&\""}, // lvConcat
    {TQVForm::Chain, lvAnd, etBoolean, false, false, nullptr},                   // lvOr
    {TQVForm::Chain, lvXor, etBoolean, false, false, nullptr},                   // lvAnd
    {TQVForm::Chain, lvNot, etBoolean, false, false, nullptr},                   // lvXor
    {TQVForm::Prefix, lvCompare, etBoolean, false, false, nullptr},              // lvNot
    {TQVForm::Single, lvAdditive, etBoolean, false, false, nullptr},             // lvCompare
    {TQVForm::Chain, lvMultiplicative, etNumber, false, true, nullptr},          // lvAdditive
    {TQVForm::Chain, lvSign, etNumber, false, false, nullptr},                   // lvMultiplicative
    {TQVForm::Prefix, lvOperand, etNumber, false, false, nullptr},               // lvSign
    {TQVForm::Operand, lvConcat, 0, false, false, nullptr},                      // lvOperand
};

// The operators: a token kind, or a keyword written as a name.
struct OperatorEntry {
    TQVLevel Level;
    int Kind; // 0 for a keyword
    TQVKeyword Keyword;
    TQVOperation Operation;
    const char* CheckText; // how a check writes it; null: as written
};

// Plus and minus appear twice: at lvAdditive as binary operators and at lvSign as signs, and the
// level asked about decides which operation a token means. Or, and, xor and not carry a lower-case
// check text, while mod is written as it stands.
constexpr OperatorEntry kOperators[] = {
    {lvConcat, tkAmpersand, kwNone, opConcat, nullptr},
    {lvOr, 0, kwOr, opOr, "or"},
    {lvAnd, 0, kwAnd, opAnd, "and"},
    {lvXor, 0, kwXor, opXor, "xor"},
    {lvNot, 0, kwNot, opNot, "not"},
    {lvCompare, tkGreater, kwNone, opGreater, nullptr},
    {lvCompare, tkGreaterEqual, kwNone, opGreaterEqual, nullptr},
    {lvCompare, tkEqual, kwNone, opEqual, nullptr},
    {lvCompare, tkLess, kwNone, opLess, nullptr},
    {lvCompare, tkLessEqual, kwNone, opLessEqual, nullptr},
    {lvCompare, tkNotEqual, kwNone, opNotEqual, nullptr},
    {lvAdditive, tkPlus, kwNone, opAdd, nullptr},
    {lvAdditive, tkMinus, kwNone, opSubtract, nullptr},
    {lvMultiplicative, tkStar, kwNone, opMultiply, nullptr},
    {lvMultiplicative, tkSlash, kwNone, opDivide, nullptr},
    {lvMultiplicative, tkBackslash, kwNone, opIntDivide, nullptr},
    {lvMultiplicative, 0, kwMod, opMod, nullptr},
    {lvSign, tkPlus, kwNone, opPlus, nullptr},
    {lvSign, tkMinus, kwNone, opMinus, nullptr},
};

// Bounds ByKind's second index. QVOperationAt returns opNone for a kind outside 1..255 rather than
// indexing past it.
constexpr int kKinds = 256; // above every token kind
// Relies on kwMod being the last keyword, so every keyword has a slot.
constexpr int kKeywords = kwMod + 1;

// The table indexed for the walk: level and token kind, level and keyword.
struct OperatorIndex {
    // Value-initialised, so every slot no entry fills holds opNone.
    std::array<std::array<TQVOperation, kKinds>, lvCount> ByKind{};
    std::array<std::array<TQVOperation, kKeywords>, lvCount> ByKeyword{};
    std::array<const OperatorEntry*, opMinus + 1> ByOperation{};

    constexpr OperatorIndex() {
        for (const OperatorEntry& entry : kOperators) {
            if (entry.Keyword != kwNone)
                ByKeyword[entry.Level][entry.Keyword] = entry.Operation;
            else
                ByKind[entry.Level][entry.Kind] = entry.Operation;
            // Each operation occurs once in kOperators, so each ByOperation slot points at one
            // entry, and opNone's slot stays null.
            ByOperation[entry.Operation] = &entry;
        }
    }
};

constexpr OperatorIndex kIndex;

// A keyword may arrive lexed as tkName, or as tkOr or tkAnd for lower-case "or" and "and" (see
// QVNameTokenKind), so all three kinds take the keyword lookup.
bool IsWord(int kind) {
    return kind == tkName || kind == tkOr || kind == tkAnd;
}

} // namespace

const TQVLevelRule& QVLevelRule(TQVLevel level) {
    return kLevels[level];
}

TQVOperation QVOperationAt(TQVLevel level, const ELEMENT_STRUNCT& token) {
    const int kind = token.Type;
    if (IsWord(kind))
        return kIndex.ByKeyword[level][QVKeywordOf(token.Text)];
    return kind > 0 && kind < kKinds ? kIndex.ByKind[level][kind] : opNone;
}

TQVLevel QVOperatorLevel(const ELEMENT_STRUNCT& token) {
    // Scans from the loosest level to the tightest, so "+" and "-" report lvAdditive, not lvSign.
    for (int level = 0; level < lvCount; ++level)
        if (QVOperationAt(static_cast<TQVLevel>(level), token) != opNone)
            return static_cast<TQVLevel>(level);
    return lvCount;
}

bool QVIsKeywordOperation(TQVOperation operation) {
    const OperatorEntry* entry = kIndex.ByOperation[operation];
    return entry && entry->Keyword != kwNone;
}

std::string QVOperatorText(TQVOperation operation, const ELEMENT_STRUNCT& token) {
    const OperatorEntry* entry = kIndex.ByOperation[operation];
    // Example: opOr read from "OR" gives "or". opAdd has no check text, so the token's own text is
    // returned.
    return entry && entry->CheckText ? std::string(entry->CheckText) : token.Text;
}
