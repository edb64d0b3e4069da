#include "expr/functions/QVFuncAggregate.h"

#include "expr/QVExpManager.h"
#include "expr/QVExpresstion.h"
#include "expr/QVFunctions.h"
#include "expr/QVParaManager.h"
#include "expr/QVResManager.h"
#include "expr/QVRunTime.h"
#include "expr/functions/QVFuncFamilies.h"
#include "expr/functions/QVFuncManager.h"
#include "model/KTBand.h"
#include "model/KTControl.h"
#include "model/KTReport.h"
#include "model/QVRecordSet.h"
#include "platform/ErrorChannel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

constexpr size_t kMemoLimit = 65536;
std::string TooManyEvaluations(const TQVExpManager& manager) {
    return "聚合函数的计算次数超过了" + std::to_string(manager.MaxAggregateEvaluations) +
           "次的上限，停止计算";
}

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

// The report's aggregate results that still hold: those of the record set in its present
// generation, and for the walk in progress.
TQVRowResults& Results(TQVExpManager& manager, const TQVRecordSet& rs) {
    TQVRowResults& results = manager.RowResults;
    if (results.RecordSet != &rs || results.Generation != rs.Generation()) {
        results.Lasting.clear();
        results.Parts.clear();
        results.Walk.clear();
        results.RecordSet = &rs;
        results.Generation = rs.Generation();
    }
    const unsigned serial = TQVExpresstion::WalkSerial();
    if (results.Serial != serial) {
        results.Walk.clear();
        results.Serial = serial;
        results.RowsVisited = 0;
    }
    return results;
}

void Remember(std::unordered_map<std::string, Variant>& memo, std::string key, const Variant& value) {
    if (memo.size() >= kMemoLimit)
        memo.clear();
    memo.emplace(std::move(key), value);
}

// Lexes a text as the walk does, recording nothing (a question: the walk reports what lexing
// records itself); false when it does not lex, or when lexing it passed a budget of the run
// (which stops at its next check). `warned`: lexing it records a warning.
bool LexQuietly(TQVExpManager& manager, const std::string& text, TQVTokenList& tokens,
                bool* warned = nullptr) {
    TStrings& errors = TQVCompileExp::GetErrors();
    TStrings& warnings = TQVCompileExp::GetWarnings();
    const size_t errorCount = errors.size(), warningCount = warnings.size();
    TQVCompileExp lexer;
    lexer.UseTokenCache(&manager.Tokens);
    TKTReport* report = manager.Report();
    lexer.UseBudget(report ? &report->Budget : nullptr);
    bool passed = false;
    try {
        lexer.WordAnalyse(text);
    } catch (const RunBudgetExceeded&) {
        passed = true;
    }
    const bool lexed = !passed && errors.size() == errorCount;
    if (warned)
        *warned = warnings.size() != warningCount;
    errors.resize(errorCount);
    warnings.resize(warningCount);
    if (lexed)
        tokens = lexer.Tokens();
    return lexed;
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
        TQVExpManager& manager = *parser.m_pExpManager;
        // One parser for every row: the text is lexed and planned once.
        TQVExpresstion row(&manager);
        for (rs->First(); !rs->Eof(); rs->Next()) {
            ++Results(manager, *rs).RowsVisited;
            if (++manager.AggregateEvaluations > manager.MaxAggregateEvaluations) {
                parser.Error(TooManyEvaluations(manager));
                return Variant::error();
            }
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

bool SplitAggregate(TQVExpresstion& parser, Kind kind, TQVRecordSet* rs, const std::string& text,
                    Variant& result);

Variant EvalAggregate(TQVExpresstion& parser, Kind kind) {
    TKTReport* report = parser.m_pExpManager ? parser.m_pExpManager->Report() : nullptr;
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
        const QVAggregateRules::TArgumentKind argumentKind =
            rs ? QVAggregateRules::KindOfArgument(*parser.m_pExpManager, *rs, argument.Text)
               : QVAggregateRules::akVolatile;
        std::unordered_map<std::string, Variant>* memo = nullptr;
        std::string key;
        const Variant* known = nullptr;
        // Results of a contextual argument last like those of the rows alone, under the
        // values of the run it reads; when one of them cannot be read, only for the walk.
        bool lasting = argumentKind == QVAggregateRules::akRowAlone;
        std::string signature;
        if (argumentKind == QVAggregateRules::akContextual)
            lasting =
                QVAggregateRules::ContextSignature(*parser.m_pExpManager, *rs, argument.Text, signature);
        if (argumentKind != QVAggregateRules::akVolatile && parser.m_pExpManager->KeepRowResults) {
            TQVRowResults& results = Results(*parser.m_pExpManager, *rs);
            memo = lasting ? &results.Lasting : &results.Walk;
            // The text's length first, so that no text and signature read as another pair.
            key = std::to_string(argument.Text.size()) + ':' + MemoKey(kind, *rs, formatted, argument.Text) +
                  signature;
            auto found = memo->find(key);
            if (found != memo->end())
                known = &found->second;
        }
        // A walk that recorded on the error channel is walked again next time, so that every
        // evaluation records what the plain walk records.
        const int recorded = NVGetErrorCount();
        Variant result;
        if (known)
            result = *known;
        else if (argumentKind != QVAggregateRules::akContextual || !parser.m_pExpManager->KeepRowResults ||
                 !SplitAggregate(parser, kind, rs, argument.Text, result))
            result = Walk(parser, kind, rs, formatted, argument.Text);
        const bool quiet = NVGetErrorCount() == recorded;
        if (result.isMarker())
            return result;
        if (parser.CurWord().Type != tkRightParen) {
            parser.Error("缺少 ) ");
            return Variant::error();
        }
        parser.NextWord();
        // What the walk read may have changed under it (reading a control can have that control
        // computed): its result is kept only when the signature still holds afterwards.
        if (memo && !known && quiet && lasting && !signature.empty()) {
            std::string after;
            if (!QVAggregateRules::ContextSignature(*parser.m_pExpManager, *rs, argument.Text, after) ||
                after != signature)
                memo = nullptr;
        }
        if (memo && !known && quiet) {
            // The walk may have moved to another generation's results (it never changes the
            // rows, but ask again rather than keep a reference across it).
            TQVRowResults& results = Results(*parser.m_pExpManager, *rs);
            Remember(lasting ? results.Lasting : results.Walk, std::move(key), result);
        }
        return result;
    } catch (const std::exception& e) {
        parser.Error(e.what());
        return Variant::error();
    }
}

} // namespace

namespace QVAggregateRules {

namespace {

// A value of the run that an argument reads, apart from the rows.
enum class Input {
    Page,
    Pages,
    GroupCounter,
    Parameter,
    Position, // the row's position in the order or the window: fixed by the window and its rows
    Object,   // a name of the report, a control or a band, or a report property
    Clock,    // the print date or time
};

// The kind of an argument, and with akContextual the values of the run it reads.
// `readsRow`, when given, tells whether the argument reads a column of the record set.
TArgumentKind Classify(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text,
                       std::vector<std::pair<Input, std::string>>* inputs, bool* readsRow = nullptr) {
    if (readsRow)
        *readsRow = false;
    TQVTokenList tokens;
    if (!LexQuietly(manager, text, tokens))
        return akVolatile;
    TArgumentKind kind = akRowAlone;
    auto reads = [&](Input input, const std::string& name) {
        if (kind == akRowAlone)
            kind = akContextual;
        if (inputs)
            inputs->emplace_back(input, name);
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const ELEMENT_STRUNCT& token = tokens[i];
        if (token.Type != tkName && token.Type != tkBracketName && token.Type != tkOr && token.Type != tkAnd)
            continue;
        const TQVNameKind name = manager.Classify(tokens, static_cast<int>(i));
        // An operator written as a word reads nothing.
        if (name != nkMember && QVOperatorLevel(token) != lvCount)
            continue;
        switch (name) {
        case nkMember:
            // The signature takes whatever object the word names.
            reads(Input::Object, token.Text);
            break;
        case nkField:
            // A field without a column of the record set reads no row data.
            if (recordSet.FieldIndex(token.Text) < 0)
                kind = akWalkStable;
            else if (readsRow)
                *readsRow = true;
            break;
        case nkFunction:
            if (TQVFuncManager::ReadsClock(token.Text))
                return akVolatile;
            break;
        case nkConstant:
            break;
        case nkVariable:
            // Row positions are fixed by the row and the window; the page and the group
            // counter by the run's state, read once for the signature.
            if (token.Text == "Page")
                reads(Input::Page, token.Text);
            else if (token.Text == "Pages")
                reads(Input::Pages, token.Text);
            else if (token.Text == "GroupIndex")
                reads(Input::GroupCounter, token.Text);
            else if (token.Text == "IndexNum" || token.Text == "Index")
                reads(Input::Position, token.Text);
            else if (token.Text == "PrintDate" || token.Text == "PrintTime")
                reads(Input::Clock, token.Text);
            else
                kind = akWalkStable;
            break;
        case nkParameter:
            reads(Input::Parameter, token.Text);
            break;
        case nkReportName: // report properties, the report, controls and bands
            reads(Input::Object, token.Text);
            break;
        }
    }
    return kind;
}

// A value as text that tells apart any two values that compare differently.
void AppendValue(std::string& out, const Variant& value) {
    out += std::to_string(static_cast<int>(value.type()));
    out += ':';
    if (value.isMarker() || value.isEmpty() || value.isNull())
        return;
    if (value.isText()) {
        const std::string text = value.toString();
        out += std::to_string(text.size());
        out += ':';
        out += text;
    } else if (value.isIntegral()) {
        out += std::to_string(value.toInt64());
    } else if (value.isNumeric()) {
        const double d = value.toDouble();
        uint64_t bits = 0;
        static_assert(sizeof bits == sizeof d);
        std::memcpy(&bits, &d, sizeof bits);
        out += std::to_string(bits);
    } else {
        const std::vector<uint8_t>& bytes = value.bytes();
        out += std::to_string(bytes.size());
        out += ':';
        out.append(bytes.begin(), bytes.end());
    }
}

// The stamps of the report and of the control and the band that a word names: every object
// the word can reach, whatever its place in the reference. The print engine renews a control's
// stamp whenever one of its print controls changes what it answers, laid out or painted.
bool AppendStamps(TQVExpManager& manager, const std::string& word, std::string& signature) {
    TKTReport* report = manager.Report();
    TQVResManager* names = manager.ResManager.get();
    if (!report || !names)
        return false;
    signature += std::to_string(report->Stamp());
    const TKTObject* objects[] = {names->FindReportControl(word), names->FindReportBand(word)};
    for (const TKTObject* object : objects) {
        signature += ',';
        if (object)
            signature += std::to_string(object->Stamp());
    }
    return true;
}

} // namespace

TArgumentKind KindOfArgument(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text) {
    return Classify(manager, recordSet, text, nullptr);
}

bool ContextSignature(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text,
                      std::string& signature) {
    std::vector<std::pair<Input, std::string>> inputs;
    if (Classify(manager, recordSet, text, &inputs) != akContextual)
        return false;
    TQVRunTime* runTime = manager.RunTime();
    try {
        for (const auto& [input, name] : inputs) {
            signature += '|';
            switch (input) {
            case Input::Page: {
                // What the variable answers: the index, or pending when none can be read.
                int index = 0;
                signature += runTime && runTime->CurrentPageIndex(index) ? std::to_string(index) : "-";
                break;
            }
            case Input::Pages:
                signature += runTime && runTime->Formatted() ? std::to_string(runTime->PageCount()) : "-";
                break;
            case Input::GroupCounter:
                signature += runTime ? std::to_string(runTime->GroupCounter()) : "-";
                break;
            case Input::Position:
                break;
            case Input::Clock: {
                // What the variable answers now; a walk that saw it change is not kept (the
                // signature is read again after it).
                TQVExpresstion clock(&manager);
                const Variant value = clock.Evaluate(name);
                if (value.isMarker() || TQVCompileExp::ErrorCount() != 0)
                    return false;
                AppendValue(signature, value);
                break;
            }
            case Input::Object:
                if (!AppendStamps(manager, name, signature))
                    return false;
                break;
            case Input::Parameter: {
                if (!manager.ParaManager)
                    return false;
                Variant value;
                signature += manager.ParaManager->GetParaValue(name, value) ? "+" : "-";
                AppendValue(signature, value);
                break;
            }
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadsPrintState(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text) {
    std::vector<std::pair<Input, std::string>> inputs;
    const TArgumentKind kind = Classify(manager, recordSet, text, &inputs);
    if (kind == akVolatile)
        return true;
    for (const auto& input : inputs)
        if (input.first != Input::Parameter && input.first != Input::Position)
            return true;
    return false;
}

bool DependsOnRowAlone(TQVExpManager& manager, const TQVRecordSet& recordSet, const std::string& text) {
    return KindOfArgument(manager, recordSet, text) == akRowAlone;
}

} // namespace QVAggregateRules

namespace {

// Sums and averages of arguments that add terms reading the row to terms reading what stays
// the same for every row (the page, the page count, the group counter, a parameter, the print
// date): Sum([n] + Page) on each page is Sum([n]) + rows x Page. The rows' share is walked once
// while the rows stay, and each evaluation adds what the other terms give it, instead of
// walking every row again for each page. Only where the plain walk's double arithmetic is exact
// (whole numbers whose magnitudes add up below 2^53) is the result the same whatever the order
// of the additions; anything else, and anything that records a message, is left to the plain
// walk.

constexpr int64_t kExactLimit = int64_t(1) << 53;

struct TTerm {
    std::string Text;
    bool Negative;
    bool ReadsRow;
};

// Whether a token ends an operand, so that a "+" or "-" after it joins two operands.
bool EndsOperand(const ELEMENT_STRUNCT& token) {
    switch (token.Type) {
    case tkRightParen:
    case tkBracketName:
    case tkInteger:
    case tkReal:
        return true;
    case tkName:
        return QVOperatorLevel(token) == lvCount;
    default:
        return false;
    }
}

// Whether a term reads the row or what is fixed for the walk (the page, the page count, the
// group counter, a parameter, the print date); false when it reads both, or anything else that
// can differ between rows (a control or band, a row position, a name that is no column) or the
// clock through a function.
bool ReadsOfTerm(TQVExpManager& manager, const TQVRecordSet& rs, const std::string& text, bool& readsRow) {
    using namespace QVAggregateRules;
    std::vector<std::pair<Input, std::string>> inputs;
    const TArgumentKind kind = Classify(manager, rs, text, &inputs, &readsRow);
    if (kind != akRowAlone && kind != akContextual)
        return false;
    for (const auto& input : inputs)
        if (input.first == Input::Object || input.first == Input::Position)
            return false;
    return !(readsRow && !inputs.empty());
}

// The text of a token list, lexed again to check that it gives the same tokens.
bool TextOf(TQVExpManager& manager, const TQVTokenList& tokens, std::string& text) {
    text.clear();
    for (const ELEMENT_STRUNCT& token : tokens) {
        if (!text.empty())
            text += ' ';
        text += token.Type == tkBracketName ? "[" + token.Text + "]" : token.Text;
    }
    TQVTokenList again;
    bool warned = false;
    if (!LexQuietly(manager, text, again, &warned) || warned || again.size() != tokens.size())
        return false;
    for (size_t i = 0; i < tokens.size(); ++i)
        if (again[i].Type != tokens[i].Type || again[i].Text != tokens[i].Text)
            return false;
    return true;
}

// Splits an argument made of terms joined by "+" and "-" outside any bracket; false for any
// other argument and for a term that reads both the row and what is fixed for the walk.
bool SplitTerms(TQVExpManager& manager, const TQVRecordSet& rs, const std::string& text,
                std::vector<TTerm>& terms) {
    TQVTokenList tokens;
    bool warned = false;
    if (!LexQuietly(manager, text, tokens, &warned) || warned || tokens.empty())
        return false;
    int depth = 0;
    size_t start = 0;
    bool negative = false;
    auto close = [&](size_t end) {
        if (end == start)
            return false;
        const TQVTokenList part(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                                tokens.begin() + static_cast<std::ptrdiff_t>(end));
        TTerm term{{}, negative, false};
        if (!TextOf(manager, part, term.Text) || !ReadsOfTerm(manager, rs, term.Text, term.ReadsRow))
            return false;
        terms.push_back(std::move(term));
        return true;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const ELEMENT_STRUNCT& token = tokens[i];
        if (token.Type == tkLeftParen) {
            ++depth;
            continue;
        }
        if (token.Type == tkRightParen) {
            if (--depth < 0)
                return false;
            continue;
        }
        if (depth > 0)
            continue;
        if (token.Type == tkComma || token.Type == tkSemicolon || token.Type == tkLeftBrace ||
            token.Type == tkRightBrace || token.Type == tkIllegal)
            return false;
        const TQVLevel level = QVOperatorLevel(token);
        if (level == lvCount)
            continue;
        if (level < lvAdditive)
            return false;
        // A "+" or "-" after an operand joins two terms; anywhere else it is a sign.
        if (level == lvAdditive && i > start && EndsOperand(tokens[i - 1])) {
            const TQVOperation operation = QVOperationAt(lvAdditive, token);
            if (operation != opAdd && operation != opSubtract)
                return false;
            if (!close(i))
                return false;
            start = i + 1;
            negative = operation == opSubtract;
        }
    }
    return depth == 0 && close(tokens.size());
}

// A whole number within the exact range, as a term's value converts in the walk.
bool ExactWhole(double value, int64_t& whole) {
    if (!(std::fabs(value) < double(kExactLimit)) || value != std::trunc(value))
        return false;
    whole = static_cast<int64_t>(value);
    return true;
}

// The row terms' share over the window, kept while the rows stay unless its walk recorded a
// message (the plain walk records it at every evaluation, so the share is walked again each
// time); false when the walk passed the aggregate evaluation limit (the plain walk then reports
// it).
bool RowPart(TQVExpManager& manager, TQVRecordSet& rs, const std::vector<TTerm>& terms, TQVRowPart& part) {
    std::string key = std::to_string(rs.FirstRow()) + ':' + std::to_string(rs.LastRow());
    for (const TTerm& term : terms)
        if (term.ReadsRow)
            key += (term.Negative ? '-' : '+') + std::to_string(term.Text.size()) + ':' + term.Text;
    {
        TQVRowResults& results = Results(manager, rs);
        auto found = results.Parts.find(key);
        if (found != results.Parts.end()) {
            part = found->second;
            return true;
        }
    }
    part = TQVRowPart();
    part.Exact = true;
    std::vector<std::unique_ptr<TQVExpresstion>> parsers;
    for (const TTerm& term : terms)
        parsers.push_back(term.ReadsRow ? std::make_unique<TQVExpresstion>(&manager) : nullptr);
    const size_t errorCount = TQVCompileExp::GetErrors().size();
    const size_t warningCount = TQVCompileExp::GetWarnings().size();
    const int reportCount = NVGetErrorCount();
    for (rs.First(); !rs.Eof() && part.Exact; rs.Next()) {
        ++Results(manager, rs).RowsVisited;
        if (++manager.AggregateEvaluations > manager.MaxAggregateEvaluations)
            return false;
        ++part.Rows;
        for (size_t j = 0; j < terms.size() && part.Exact; ++j) {
            if (!parsers[j])
                continue;
            const Variant value = parsers[j]->Evaluate(terms[j].Text);
            int64_t whole = 0;
            try {
                // "+" and "-" convert their operands strictly.
                part.Exact = TQVCompileExp::GetErrors().size() == errorCount && !value.isMarker() &&
                             ExactWhole(value.toDouble(), whole);
            } catch (const std::exception&) {
                part.Exact = false;
            }
            if (!part.Exact)
                break;
            part.Sum += terms[j].Negative ? -whole : whole;
            part.Magnitude += whole < 0 ? -whole : whole;
            part.Exact = part.Magnitude < kExactLimit;
        }
    }
    if (TQVCompileExp::GetErrors().size() != errorCount ||
        TQVCompileExp::GetWarnings().size() != warningCount || NVGetErrorCount() != reportCount)
        return true;
    TQVRowResults& results = Results(manager, rs);
    if (results.Parts.size() >= kMemoLimit)
        results.Parts.clear();
    results.Parts.emplace(std::move(key), part);
    return true;
}

bool SplitAggregate(TQVExpresstion& parser, Kind kind, TQVRecordSet* rs, const std::string& text,
                    Variant& result) {
    if ((kind != Kind::Sum && kind != Kind::Avg) || !rs || rs->RecordCount() <= 0 || rs->FirstRow() < 0 ||
        rs->LastRow() < rs->FirstRow())
        return false;
    TQVExpManager& manager = *parser.m_pExpManager;
    if (!manager.RunTime() || !manager.RunTime()->AlikeForEveryRow())
        return false;
    std::vector<TTerm> terms;
    if (!SplitTerms(manager, *rs, text, terms))
        return false;
    // Whatever this records is taken back: the plain walk records it then, as often as it does.
    TStrings& errors = TQVCompileExp::GetErrors();
    TStrings& warnings = TQVCompileExp::GetWarnings();
    const size_t errorCount = errors.size(), warningCount = warnings.size();
    ErrorChannel::Scope scope;
    bool done = false;
    try {
        done = [&] {
            const bool chain = terms.size() > 1;
            const int64_t rows = int64_t(rs->LastRow()) - rs->FirstRow() + 1;
            int64_t sum = 0, magnitude = 0;
            for (const TTerm& term : terms) {
                if (term.ReadsRow)
                    continue;
                TQVExpresstion fixed(&manager);
                const Variant value = fixed.Evaluate(term.Text);
                if (errors.size() != errorCount || value.isMarker())
                    return false;
                // A lone term is accumulated as the plain walk does: leniently, and only numbers
                // here, so that no conversion has a message to record.
                if (!chain && !value.isNumeric())
                    return false;
                int64_t whole = 0;
                if (!ExactWhole(chain ? value.toDouble() : QVVarToDouble(value), whole))
                    return false;
                sum += term.Negative ? -whole : whole;
                magnitude += whole < 0 ? -whole : whole;
                if (magnitude >= kExactLimit)
                    return false;
            }
            TQVRowPart part;
            part.Exact = true;
            part.Rows = rows;
            if (chain && std::any_of(terms.begin(), terms.end(), [](const TTerm& t) { return t.ReadsRow; }) &&
                !RowPart(manager, *rs, terms, part))
                return false;
            if (!part.Exact || part.Rows != rows)
                return false;
            // Every partial sum of the plain walk stays below the bound, so its additions are exact.
            if (magnitude > 0 && rows > (kExactLimit - 1 - part.Magnitude) / magnitude)
                return false;
            const int64_t total = part.Sum + rows * sum;
            result = kind == Kind::Sum ? Variant(double(total)) : Variant(double(total) / double(rows));
            return true;
        }();
    } catch (const std::exception&) {
        done = false;
    }
    if (!scope.take().empty() || errors.size() != errorCount || warnings.size() != warningCount)
        done = false;
    errors.resize(errorCount);
    warnings.resize(warningCount);
    return done;
}

} // namespace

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
