#include "expr/functions/QVFuncAggregate.h"

#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "expr/QVFunctions.h"
#include "expr/QVResManager.h"
#include "expr/functions/QVFuncFamilies.h"
#include "expr/functions/QVFuncManager.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"

#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

enum class Kind : char { Avg = 'a', Count = 'c', Max = 'x', Min = 'n', Sum = 's' };

const char* NameOf(Kind kind) {
    switch (kind) {
    case Kind::Avg:
        return "Avg";
    case Kind::Count:
        return "Count";
    case Kind::Max:
        return "Max";
    case Kind::Min:
        return "Min";
    case Kind::Sum:
        return "Sum";
    }
    return "";
}

int TypeOf(Kind kind) {
    switch (kind) {
    case Kind::Count:
        return etInteger;
    case Kind::Max:
    case Kind::Min:
        return etAny;
    default:
        return etNumber;
    }
}

// Results over an unchanged window of one record set. A repeated [x] / Sum([x]) in a detail band
// would otherwise walk every row once per row.
struct ResultMemo {
    const TQVRecordSet* recordSet = nullptr;
    uint64_t generation = 0;
    std::unordered_map<std::string, Variant> values;
};

ResultMemo& Memo() {
    static ResultMemo memo;
    return memo;
}

constexpr size_t kMemoLimit = 65536;

std::string MemoKey(Kind kind, const TQVRecordSet& rs, bool formatted, const std::string& text) {
    std::string key;
    key.reserve(text.size() + 32);
    key += static_cast<char>(kind);
    key += formatted ? '1' : '0';
    key += std::to_string(rs.FirstRow());
    key += ':';
    key += std::to_string(rs.LastRow());
    key += '|';
    key += text;
    return key;
}

const Variant* Remembered(const TQVRecordSet& rs, const std::string& key) {
    ResultMemo& memo = Memo();
    if (memo.recordSet != &rs || memo.generation != rs.Generation())
        return nullptr;
    auto it = memo.values.find(key);
    return it == memo.values.end() ? nullptr : &it->second;
}

void Remember(const TQVRecordSet& rs, std::string key, const Variant& value) {
    ResultMemo& memo = Memo();
    if (memo.recordSet != &rs || memo.generation != rs.Generation() || memo.values.size() >= kMemoLimit) {
        memo.values.clear();
        memo.recordSet = &rs;
        memo.generation = rs.Generation();
    }
    memo.values.emplace(std::move(key), value);
}

// One reduction over the accumulated rows.
class Accumulator {
public:
    explicit Accumulator(Kind kind) : FKind(kind) {}

    void Add(const Variant& value) {
        switch (FKind) {
        case Kind::Avg:
            ++FCount;
            FSum += QVVarToDouble(value);
            break;
        case Kind::Sum:
            FSum += QVVarToDouble(value);
            break;
        case Kind::Count:
            if (QVVarToBool(value))
                ++FCount;
            break;
        case Kind::Max:
        case Kind::Min:
            // Null and Empty are no values to win with.
            if (value.isNull() || value.isEmpty())
                break;
            if (!FHasBest) {
                FBest = value;
                FHasBest = true;
            } else if (FKind == Kind::Max ? varCompare(FBest, value) < 0 : varCompare(FBest, value) > 0) {
                FBest = value;
            }
            break;
        }
    }

    Variant Result() const {
        switch (FKind) {
        case Kind::Avg:
            return Variant(FCount == 0 ? 0.0 : FSum / FCount);
        case Kind::Sum:
            return Variant(FSum);
        case Kind::Count:
            return Variant(FCount);
        default:
            return FHasBest ? FBest : Variant();
        }
    }

private:
    Kind FKind;
    double FSum = 0.0;
    int FCount = 0;
    Variant FBest;
    bool FHasBest = false;
};

ELEMENT_STRUNCT CheckAggregate(TQVExpresstion& parser, Kind kind) {
    const std::string name = NameOf(kind);
    ELEMENT_STRUNCT result(name, TypeOf(kind));
    parser.NextWord();
    bool open = parser.CurWord().Type == tkLeftParen;
    if (open)
        parser.NextWord();
    else
        parser.Error("缺少 ( ");
    if (kind == Kind::Count && open && parser.CurWord().Type == tkRightParen) {
        parser.NextWord();
        result.Text = "Count()";
        return result;
    }
    const ELEMENT_STRUNCT argument = parser.CheckConcat();
    if (parser.CurWord().Type == tkRightParen)
        parser.NextWord();
    else
        parser.Error("缺少 ) ");
    result.Text = name + "(" + argument.Text + ")";
    return result;
}

Variant Walk(TQVExpresstion& parser, Kind kind, TQVRecordSet* rs, bool formatted, const std::string& text) {
    Accumulator accumulator(kind);
    // Rows that are not ordered yet (a load in progress) are no rows to walk.
    if (rs && rs->FirstRow() >= 0) {
        for (rs->First(); !rs->Eof(); rs->Next()) {
            TQVExpresstion row(parser.m_pExpManager);
            const Variant value = row.Evaluate(text);
            if (TQVCompileExp::ErrorCount() != 0 || value.isError())
                return Variant::error();
            if (value.isPending()) {
                if (!formatted)
                    return Variant::pending();
                continue; // known only at paint time: left out
            }
            accumulator.Add(value);
        }
    }
    return accumulator.Result();
}

Variant EvalAggregate(TQVExpresstion& parser, Kind kind) {
    TQVFuncManager* functions = parser.m_pExpManager ? parser.m_pExpManager->FuncManager.get() : nullptr;
    TKTReport* report = functions ? functions->Report : nullptr;
    TQVRecordSet* rs = report ? report->RecordSet.get() : nullptr;
    // The row the enclosing expression is evaluated for stays current on every way out.
    TQVRecordSet_KeepCurrentRow keep(rs);
    try {
        parser.NextWord();
        if (parser.CurWord().Type != tkLeftParen) {
            parser.Error("缺少 ( ");
            return Variant::error();
        }
        parser.NextWord();
        if (kind == Kind::Count && parser.CurWord().Type == tkRightParen) {
            parser.NextWord();
            const bool rows = rs && rs->RecordCount() > 0 && rs->FirstRow() >= 0;
            return Variant(rows ? rs->LastRow() - rs->FirstRow() + 1 : 0);
        }
        // The argument is read in check mode for its text, then evaluated afresh for each row.
        const ELEMENT_STRUNCT argument = parser.CheckConcat();
        if (argument.Type == etError || TQVCompileExp::ErrorCount() != 0)
            return Variant::error();

        const bool formatted = report && report->State.Contains(rsFormatted);
        // Asked on every call, since a name can change meaning between calls (a field list
        // loaded again, a parameter that appears).
        const bool rowAlone =
            rs && QVAggregateRules::DependsOnRowAlone(*parser.m_pExpManager, *rs, argument.Text);
        std::string key;
        const Variant* known = nullptr;
        if (rowAlone) {
            key = MemoKey(kind, *rs, formatted, argument.Text);
            known = Remembered(*rs, key);
        }
        // A walk that recorded on the error channel is walked again next time, so that every
        // evaluation records what the plain walk records.
        const int recorded = NVGetErrorCount();
        Variant result = known ? *known : Walk(parser, kind, rs, formatted, argument.Text);
        const bool quiet = NVGetErrorCount() == recorded;
        if (result.isMarker())
            return result;
        if (parser.CurWord().Type != tkRightParen) {
            parser.Error("缺少 ) ");
            return Variant::error();
        }
        parser.NextWord();
        if (rowAlone && !known && quiet)
            Remember(*rs, std::move(key), result);
        return result;
    } catch (const std::exception& e) {
        parser.Error(e.what());
        return Variant::error();
    }
}

bool IsWordOperator(const std::string& text) {
    static const char* const words[] = {"not", "mod", "xor", "and", "or"};
    for (const char* word : words) {
        if (text.size() != std::strlen(word))
            continue;
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(text[i])) == word[i];
        if (same)
            return true;
    }
    return false;
}

} // namespace

namespace QVAggregateRules {

bool DependsOnRowAlone(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text) {
    // Only a question: whatever the lexer records is taken back, the walk reports it itself.
    TStrings& errors = TQVCompileExp::GetErrors();
    TStrings& warnings = TQVCompileExp::GetWarnings();
    const size_t errorCount = errors.size(), warningCount = warnings.size();
    TQVCompileExp lexer;
    lexer.WordAnalyse(text);
    const bool lexed = errors.size() == errorCount;
    errors.resize(errorCount);
    warnings.resize(warningCount);
    if (!lexed)
        return false;
    const auto& tokens = lexer.Tokens();
    for (size_t i = 0; i < tokens.size(); ++i) {
        const ELEMENT_STRUNCT& token = tokens[i];
        // A "." reaches a property of a control, a band or the report: not the row's data.
        if (token.Type == tkDot)
            return false;
        if (token.Type != tkName && token.Type != tkBracketName)
            continue;
        const std::string& name = token.Text;
        // A name is row data only where the report-name manager reads it as a data field: a
        // report property or control that shares a record-set column's name is not.
        const bool field = manager.ResManager && manager.ResManager->FindReportField(name) &&
                           recordSet.FieldIndex(name) >= 0;
        if (token.Type == tkBracketName) {
            if (!field)
                return false; // a parameter, or a name that is not a field
            continue;
        }
        if (IsWordOperator(name))
            continue;
        if (manager.FuncExists(name)) {
            if (name == "Date" || name == "Now")
                return false; // the clock
            continue;
        }
        if (manager.ConsExists(name))
            continue;
        if (manager.VariExists(name) || !field)
            return false; // page numbers, counters, print time, parameters
    }
    return true;
}

void ForgetResults() {
    ResultMemo& memo = Memo();
    memo.values.clear();
    memo.recordSet = nullptr;
    memo.generation = 0;
}

} // namespace QVAggregateRules

ELEMENT_STRUNCT QVCheck_Avg(TQVExpresstion& parser) {
    return CheckAggregate(parser, Kind::Avg);
}
Variant QVEval_Avg(TQVExpresstion& parser) {
    return EvalAggregate(parser, Kind::Avg);
}
ELEMENT_STRUNCT QVCheck_Count(TQVExpresstion& parser) {
    return CheckAggregate(parser, Kind::Count);
}
Variant QVEval_Count(TQVExpresstion& parser) {
    return EvalAggregate(parser, Kind::Count);
}
ELEMENT_STRUNCT QVCheck_Max(TQVExpresstion& parser) {
    return CheckAggregate(parser, Kind::Max);
}
Variant QVEval_Max(TQVExpresstion& parser) {
    return EvalAggregate(parser, Kind::Max);
}
ELEMENT_STRUNCT QVCheck_Min(TQVExpresstion& parser) {
    return CheckAggregate(parser, Kind::Min);
}
Variant QVEval_Min(TQVExpresstion& parser) {
    return EvalAggregate(parser, Kind::Min);
}
ELEMENT_STRUNCT QVCheck_Sum(TQVExpresstion& parser) {
    return CheckAggregate(parser, Kind::Sum);
}
Variant QVEval_Sum(TQVExpresstion& parser) {
    return EvalAggregate(parser, Kind::Sum);
}
