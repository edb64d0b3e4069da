/*
 * Registers the report variables with the part manager, each as a pair of routines: a check that
 * reads the word and gives its type and text, and an evaluation that computes its value and moves
 * the parser past it. Page and Pages ask the run-time report for the page index and count, and
 * give a pending marker when there is none or it cannot answer yet. The three counters take an
 * optional argument in parentheses, 1 when empty, and add it to a row or group position from the
 * run-time report.
 */
#include "expr/QVVariManager.h"

#include "expr/QVExpresstion.h"
#include "expr/QVRunTime.h"
#include "platform/DateTime.h"

#include <exception>

namespace {

enum class Counter { IndexNum, Index, GroupIndex };

// Checking goes on after a missing "(" so that errors in the argument and the ")" are still
// reported; "Index(2)" checks as the integer text "Index(2)".
ELEMENT_STRUNCT CheckCounter(TQVExpresstion& parser, const std::string& name) {
    ELEMENT_STRUNCT result(name, etInteger);
    parser.NextWord();
    if (parser.CurWord().Type == tkLeftParen) {
        parser.NextWord();
        result.Text += "(";
    } else {
        parser.Error("缺少 ( ");
        result.Type = etError;
    }
    if (parser.CurWord().Type != tkRightParen) {
        ELEMENT_STRUNCT argument = parser.CheckAdditive();
        if (argument.Type == etError)
            result.Type = etError;
        else
            result.Text += argument.Text;
    }
    if (parser.CurWord().Type == tkRightParen) {
        parser.NextWord();
        result.Text += ")";
    } else {
        parser.Error("缺少 ) ");
        result.Type = etError;
    }
    return result;
}

// IndexNum is the cursor's offset in its window: cursor 12 with the window starting at row 10
// gives 2.
int CounterPosition(TQVRunTime& runTime, Counter counter) {
    switch (counter) {
    case Counter::IndexNum:
        return runTime.RowCursor() - runTime.WindowFirstRow();
    case Counter::Index:
        return runTime.RowCursor();
    default:
        return runTime.GroupCounter();
    }
}

Variant EvalCounter(TQVExpresstion& parser, TQVRunTime* runTime, Counter counter) {
    // An empty argument list counts from 1: "Index()" with the cursor at 5 yields 6.
    Variant value(1);
    parser.NextWord();
    if (parser.CurWord().Type != tkLeftParen) {
        parser.Error("缺少 ( ");
        return Variant::error();
    }
    parser.NextWord();
    if (parser.CurWord().Type != tkRightParen) {
        value = parser.EvalAdditive();
        // A marker or a failed argument ends the call; nothing is computed with it.
        if (value.isPending())
            return value;
        // An error counted anywhere in the compile so far also ends the call, even when the
        // argument itself is not an error.
        if (value.isError() || TQVCompileExp::ErrorCount() > 0)
            return Variant::error();
    }
    if (parser.CurWord().Type != tkRightParen) {
        parser.Error("缺少 ) ");
        return Variant::error();
    }
    parser.NextWord();
    // In the designer the argument itself is the value, not converted to an integer.
    if (!runTime)
        return value;
    try {
        // The platform's integer addition: a sum beyond the integer range is its overflow error.
        return varAdd(Variant(value.toInt()), Variant(CounterPosition(*runTime, counter)));
    } catch (const std::exception& e) {
        parser.Error(e.what());
        return Variant::error();
    }
}

} // namespace

TQVVariManager::TQVVariManager(TQVRunTime* runTime) : FRunTime(runTime) {
    auto plain = [this](const std::string& name, const std::string& description, int type,
                        std::function<Variant()> value) {
        Register(
            name, "", name, description,
            [name, type](TQVExpresstion& parser) {
                parser.NextWord();
                return ELEMENT_STRUNCT(name, type);
            },
            [value](TQVExpresstion& parser) {
                Variant result = value();
                parser.NextWord();
                return result;
            });
    };
    plain("Page", "页码", etInteger, [this]() -> Variant {
        int index = 0;
        // The page index is 0-based, so index 0 gives page 1.
        if (!FRunTime || !FRunTime->CurrentPageIndex(index))
            return Variant::pending();
        return Variant(index + 1);
    });
    plain("Pages", "总页数", etInteger, [this]() -> Variant {
        // The count is asked only once formatting has ended; until then the value is pending.
        if (!FRunTime || !FRunTime->Formatted())
            return Variant::pending();
        return Variant(FRunTime->PageCount());
    });
    plain("PrintDate", "打印日期", etDate, []() { return Variant(Date()); });
    plain("PrintTime", "打印时间", etDate, []() { return Variant(Time()); });

    // The evaluation reads FRunTime through this at each call, not when it is registered.
    auto counter = [this](const std::string& name, const std::string& description, Counter kind) {
        Register(
            name, "", name + "(<Data>)", description,
            [name](TQVExpresstion& parser) { return CheckCounter(parser, name); },
            [this, kind](TQVExpresstion& parser) { return EvalCounter(parser, FRunTime, kind); });
    };
    counter("IndexNum", "索引号", Counter::IndexNum);
    counter("Index", "全文索引号", Counter::Index);
    counter("GroupIndex", "组索引号", Counter::GroupIndex);
}
