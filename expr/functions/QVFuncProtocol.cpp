/*
 * Implements the shared call protocol of the built-in functions. The check side rebuilds a call's
 * text from its parsed arguments. The evaluate side reads "(" and the arguments, then ")" is read
 * separately by QVReadClose. Text work is charged to the report's budget, and any thrown error
 * becomes varExpError through QVCallFailed.
 */
#include "expr/functions/QVFuncProtocol.h"

#include "expr/QVExpManager.h"
#include "expr/QVFunctions.h"
#include "model/KTReport.h"

// Missing brackets or commas are recorded but parsing goes on, so the text is always complete:
// "Avg 1" comes back as "Avg(1)".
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
        // A pending argument is checked before errors, so pending wins over a recorded error in
        // the same argument and the call waits rather than fails.
        if (args[i].isPending()) {
            result = Variant::pending();
            return false;
        }
        // Any error recorded so far in the run stops the call, even one raised outside this
        // argument.
        if (TQVCompileExp::ErrorCount() > 0 || args[i].isError()) {
            result = Variant::error();
            return false;
        }
        // Commas are expected only between arguments; the closing ")" is left to the caller.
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

bool QVSpendText(TQVExpresstion& parser, int64_t bytes) {
    // Without a manager or a report nothing is charged and the spend always succeeds.
    TKTReport* report = parser.m_pExpManager ? parser.m_pExpManager->Report() : nullptr;
    return !report || report->Budget.SpendText(bytes);
}

int64_t QVTextBytes(const Variant* args, int argCount) {
    int64_t bytes = 0;
    // Only text arguments add bytes; numbers and other values cost nothing.
    for (int i = 0; i < argCount; ++i)
        if (const std::string* text = args[i].textData())
            bytes += int64_t(text->size());
    return bytes;
}

std::string QVTextLimitMessage(const char* function) {
    return std::string("函数") + function + "的结果长度不能超过" + std::to_string(QVMaxTextBytes) + "字节";
}

void QVCheckTextLimit(const char* function, int64_t bytes) {
    // Thrown rather than returned, so the guard in QVEvalCall records it as the call's error.
    if (bytes > QVMaxTextBytes)
        throw EVariantError(QVTextLimitMessage(function));
}
