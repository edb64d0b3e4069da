/*
 * Resolves user parameters and caches each name's value in an owned list of _QVPara records,
 * asking the run-time report at most once per name. Check only warns that the name is undefined
 * and types it etAny. Evaluate goes through GetParaValue and reports an unknown parameter when no
 * value results.
 */
#include "expr/QVParaManager.h"

#include "expr/QVExpresstion.h"
#include "expr/QVRunTime.h"

TQVParaManager::TQVParaManager(TQVRunTime* runTime) : FRunTime(runTime) {}

TQVParaManager::~TQVParaManager() {
    FParams.FreeAll();
}

bool TQVParaManager::GetParaValue(const std::string& name, Variant& value) {
    if (!FRunTime)
        return false;
    _QVPara* para = nullptr;
    // Linear search with exact, case-sensitive name comparison.
    for (int i = 0; i < FParams.Count() && !para; ++i)
        if (FParams[i]->Name == name)
            para = FParams[i];
    if (!para) {
        // The record is added even when the host gives no answer, so that name is not requested
        // again. Its value then stays as the record's constructor left it.
        para = new _QVPara(name);
        FParams.Add(para);
        Variant answer;
        if (FRunTime->RequestParaValue(name, answer))
            para->Value = answer;
    }
    value = para->Value;
    // An error value counts as no known value.
    return !para->Value.isError();
}

ELEMENT_STRUNCT TQVParaManager::Check(TQVExpresstion& parser) {
    const ELEMENT_STRUNCT& word = parser.CurWord();
    // A name written in brackets stays in brackets, so the normalised text resolves the same.
    ELEMENT_STRUNCT result(word.Type == tkBracketName ? "[" + word.Text + "]" : word.Text, etAny);
    parser.AddWarning("没有定义变量\"" + word.Text + "\"");
    parser.NextWord();
    return result;
}

Variant TQVParaManager::Evaluate(TQVExpresstion& parser) {
    Variant value = Variant::error();
    const std::string name = parser.CurWord().Text;
    if (GetParaValue(name, value)) {
        parser.NextWord();
        return value;
    }
    parser.Error("未知参数\"" + name + "\"");
    return Variant::error();
}
