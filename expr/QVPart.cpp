/*
 * Dispatches a part's check and evaluation to its closures. When a closure is unset it reports an
 * undefined-symbol error and returns an error result.
 */
#include "expr/QVPart.h"

#include "expr/QVExpresstion.h"

ELEMENT_STRUNCT TQVPart::CallCheck(TQVExpresstion& parser) {
    if (OnCheck)
        return OnCheck(parser);
    parser.Error("没有定义的" + Name + "符号" + parser.CurWord().Text);
    return ELEMENT_STRUNCT(etError);
}

Variant TQVPart::CallEvaluate(TQVExpresstion& parser) {
    if (OnEvaluate)
        return OnEvaluate(parser);
    parser.Error("没有定义的" + Name + "符号" + parser.CurWord().Text);
    return Variant::error();
}
