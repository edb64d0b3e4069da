#include "expr/functions/QVFuncProtocol.h"

ELEMENT_STRUNCT QVCheckCall(TQVExpresstion& parser, const std::string& name, int argCount, int declaredType) {
    ELEMENT_STRUNCT result(name, declaredType);
    parser.NextWord();
    if (parser.CurWord().Type == tkLeftParen)
        parser.NextWord();
    else
        parser.Error("缺少 ( ");
    result.Text += "(";
    for (int i = 0; i < argCount; ++i) {
        if (i > 0) {
            if (parser.CurWord().Type == tkComma)
                parser.NextWord();
            else
                parser.Error("缺少 , ");
            result.Text += ",";
        }
        result.Text += parser.CheckConcat().Text;
    }
    if (parser.CurWord().Type == tkRightParen)
        parser.NextWord();
    else
        parser.Error("缺少 ) ");
    result.Text += ")";
    return result;
}

bool QVReadArgs(TQVExpresstion& parser, int argCount, Variant* args, Variant& result) {
    parser.NextWord();
    if (parser.CurWord().Type != tkLeftParen) {
        parser.Error("缺少 ( ");
        result = Variant::error();
        return false;
    }
    parser.NextWord();
    for (int i = 0; i < argCount; ++i) {
        args[i] = parser.EvalConcat();
        if (args[i].isPending()) {
            result = Variant::pending();
            return false;
        }
        if (TQVCompileExp::ErrorCount() > 0 || args[i].isError()) {
            result = Variant::error();
            return false;
        }
        if (i + 1 < argCount) {
            if (parser.CurWord().Type != tkComma) {
                parser.Error("缺少 , ");
                result = Variant::error();
                return false;
            }
            parser.NextWord();
        }
    }
    return true;
}

bool QVReadClose(TQVExpresstion& parser) {
    if (parser.CurWord().Type != tkRightParen) {
        parser.Error("缺少 ) ");
        return false;
    }
    parser.NextWord();
    return true;
}

Variant QVCallFailed(TQVExpresstion& parser, const std::exception& e) {
    parser.Error(e.what());
    return Variant::error();
}
