// The expression grammar in one table: its levels from the loosest binding to the tightest, the
// operators of each level and the operand each reads. The check, the evaluation, the plans and
// the aggregates' scan of an argument all read it; none writes out a level of its own.
#pragma once

#include "expr/QVCompileExp.h"

#include <cstdint>

// Static value types of a check.
enum TQVExpType : int {
    etError = -1,
    etInteger = 11,
    etNumber = 13,
    etString = 21,
    etDate = 22,
    etBoolean = 23,
    etAny = 24,
};

enum TQVLevel : uint8_t {
    lvConcat,         // a & b
    lvOr,             // a or b
    lvAnd,            // a and b
    lvXor,            // a xor b
    lvNot,            // not a
    lvCompare,        // a > b
    lvAdditive,       // a + b
    lvMultiplicative, // a * b, a mod b
    lvSign,           // -a
    lvOperand,        // ( a ), a literal, a name
    lvCount
};

enum class TQVForm : uint8_t {
    Chain,   // operands joined by any number of the level's operators, from the left
    Single,  // one operand, or two joined by one operator
    Prefix,  // one operand, with or without one operator in front
    Operand, // a group in parentheses, a literal or a name
};

enum TQVOperation : uint8_t {
    opNone,
    opConcat,
    opOr,
    opAnd,
    opXor,
    opNot,
    opGreater,
    opGreaterEqual,
    opEqual,
    opLess,
    opLessEqual,
    opNotEqual,
    opAdd,
    opSubtract,
    opMultiply,
    opDivide,
    opIntDivide,
    opMod,
    opPlus,  // the sign "+"
    opMinus, // the sign "-"
};

struct TQVLevelRule {
    TQVForm Form;
    TQVLevel Operand; // the level each operand is read at (the group's content for lvOperand)
    int Result;       // the TQVExpType of a check once one of the level's operators applied
    // A string literal where an operand begins is that whole operand.
    bool StringOperand;
    // The walk counts its depth here (a walk starts at either, see TQVExpresstion).
    bool Counted;
    // The message when the text ends right after an operator; null: the operand reports it.
    const char* MissingOperand;
};

const TQVLevelRule& QVLevelRule(TQVLevel level);

// The operation a token stands for at a level; opNone when it is none there. Keywords are
// names in any case; a bracketed name or a string never is one.
TQVOperation QVOperationAt(TQVLevel level, const ELEMENT_STRUNCT& token);
// The loosest level at which the token is an operator; lvCount when it is none.
TQVLevel QVOperatorLevel(const ELEMENT_STRUNCT& token);
// The operator as a check writes it: the logic keywords in lower case, the others as written.
std::string QVOperatorText(TQVOperation operation, const ELEMENT_STRUNCT& token);
// Whether the operation is a keyword ("or", "not", "mod", ...).
bool QVIsKeywordOperation(TQVOperation operation);
