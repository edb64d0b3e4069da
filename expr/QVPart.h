// One name an expression may use: a function, constant, operator, variable or the like.
#pragma once

#include "expr/QVCompileExp.h"
#include "platform/Variant.h"

#include <functional>
#include <string>

class TQVExpresstion;

// Both closures are called with the parser on the part's name token; they consume the name
// and its argument tokens.
using TQVCheckProc = std::function<ELEMENT_STRUNCT(TQVExpresstion&)>;
using TQVEvaluateProc = std::function<Variant(TQVExpresstion&)>;

class TQVPart {
public:
    std::string Name;        // matched exactly, with case
    std::string Category;    // empty for none
    std::string Syntax;      // the text the builder inserts
    std::string Description; // one-line help
    TQVEvaluateProc OnEvaluate;
    TQVCheckProc OnCheck;

    ELEMENT_STRUNCT CallCheck(TQVExpresstion& parser);
    Variant CallEvaluate(TQVExpresstion& parser);
};
