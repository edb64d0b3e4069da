#include "ExprFixture.h"
#include "expr/QVResManager.h"

#include <gtest/gtest.h>

namespace {

// The cached plans must give exactly what the full walk gives: value, messages and reports.
class PlanTest : public ExprFixture {
protected:
    struct Outcome {
        std::string value;
        std::string errors;
        int reports;
        bool operator==(const Outcome&) const = default;
    };

    Outcome Run(const std::string& text, bool plans) {
        Manager().UsePlans = plans;
        ErrorChannel::clear();
        TQVExpresstion parser(&Manager());
        parser.Evaluate(text); // a second pass runs the plan of the first
        ErrorChannel::clear();
        Outcome outcome{Show(parser.Evaluate(text)), Errors(), NVGetErrorCount()};
        Manager().UsePlans = true;
        return outcome;
    }

    void ExpectSame(const std::string& text) {
        const Outcome walked = Run(text, false);
        const Outcome planned = Run(text, true);
        EXPECT_EQ(planned.value, walked.value) << text;
        EXPECT_EQ(planned.errors, walked.errors) << text;
        EXPECT_EQ(planned.reports, walked.reports) << text;
    }
};

const char* const kTexts[] = {
    "[Qty] * [Price] + 1",
    "Qty",
    "[Qty]",
    "-[Qty]",
    "+Qty",
    "-(Qty - 10) * 2",
    "Qty \\ 3",
    "Qty mod 3 + Price",
    "Qty MOD 0",
    "Qty / 0",
    "Price / (Qty - Qty)",
    "1.5 * Qty",
    "12% + Qty",
    "Name * 2",
    "Name + 2",
    "-Name",
    "Flag * 3",
    "[Date] + 1",
    "[单价] - Price * 2",
    "Odd + 1",
    "1E308 * 10 + Qty",
    "Qty * 1E308 * 1E308",
    "((Qty))",
    "Qty - 1 - 2 - 3",
    "Qty + 999999999",
    "1E999 + Qty",
    "Qty * 2 - 1E999",
};

TEST_F(PlanTest, PlansEvaluateLikeTheWalk) {
    for (int row = 0; row < 3; ++row) {
        report->RecordSet->SetCursor(row);
        for (const char* text : kTexts)
            ExpectSame(text);
    }
}

// A real literal out of the double range makes no plan; the walk reports it.
TEST_F(PlanTest, ALiteralThatDoesNotConvertIsAnError) {
    EXPECT_EQ(Run("1E999 + Qty", true).value, "error");
    EXPECT_NE(Run("1E999 + Qty", true).errors, "");
}

// A long text naming the same fields again and again runs its plan (each name resolved once a
// run) and gives what the walk gives, also when one of its names stops being a field.
TEST_F(PlanTest, ALongTextOfManyFieldsRunsItsPlan) {
    std::string text = "Qty";
    for (int i = 0; i < 400; ++i)
        text += i % 3 ? " + Qty" : " - Price * 2";
    for (int row = 0; row < 3; ++row) {
        report->RecordSet->SetCursor(row);
        ExpectSame(text);
    }
    TQVExpresstion parser(&Manager());
    parser.Evaluate(text);
    const uint64_t before = Manager().PlanRuns;
    EXPECT_NE(Show(parser.Evaluate(text)), "error");
    EXPECT_EQ(Manager().PlanRuns, before + 1);
    report->Fields->Get(0)->Name = "Quantity";
    ExpectSame(text);
    report->Fields->Get(0)->Name = "Qty";
}

// A text that fails to lex is lexed once while it comes back row after row; each evaluation
// records its messages again, as lexing it would.
TEST_F(PlanTest, ATextThatFailsToLexIsLexedOnce) {
    const std::string text = "Qty + 1a] + b\" + 2";
    TQVExpresstion parser(&Manager());
    EXPECT_EQ(Show(parser.Evaluate(text)), "error");
    const std::string first = Errors();
    EXPECT_NE(first, "");
    const unsigned lexed = parser.Generation();
    for (int row = 0; row < 3; ++row) {
        report->RecordSet->SetCursor(row);
        EXPECT_EQ(Show(parser.Evaluate(text)), "error");
        EXPECT_EQ(Errors(), first);
    }
    EXPECT_EQ(parser.Generation(), lexed);
    report->RecordSet->SetCursor(0);
    EXPECT_EQ(Show(parser.Evaluate("Qty * 2")), "double:4");
}

TEST_F(PlanTest, MarkersAndMissingRowsInFields) {
    report->RecordSet->SetValue(0, Variant::pending());
    report->RecordSet->SetValue(1, Variant::error());
    for (const char* text : {"Qty * 2", "Price * Qty", "Qty + Price", "1 + Price"})
        ExpectSame(text);
    EXPECT_EQ(Run("Qty * 2", true).value, "pending");
    report->RecordSet->SetValue(0, Variant::null());
    ExpectSame("Qty * 2 + 1");
    ExpectSame("Qty + 1");
    report->RecordSet->SetCursor(99); // no current row: the record set reports, the value is ""
    ExpectSame("Qty * Price");
    ExpectSame("Qty + Price");
}

TEST_F(PlanTest, ANameThatStopsBeingAFieldIsWalked) {
    TQVExpresstion parser(&Manager());
    EXPECT_EQ(Show(parser.Evaluate("Qty * 2")), "double:4");
    EXPECT_EQ(Show(parser.Evaluate("Qty * 2")), "double:4");
    report->Fields->Get(0)->Name = "Quantity";
    EXPECT_EQ(Show(parser.Evaluate("Qty * 2")), "error");
    EXPECT_EQ(Errors(), "未知参数\"Qty\"");
    report->Fields->Get(0)->Name = "Qty";
    EXPECT_EQ(Show(parser.Evaluate("Qty * 2")), "double:4");
}

// A kept parser, given text after text row after row, answers what a fresh parser answers:
// value, messages and reports, also after cells and field names change under it.
TEST_F(PlanTest, AKeptParserAnswersAsAFreshOne) {
    TQVKeptParser kept;
    auto same = [&](const std::string& text) {
        ErrorChannel::clear();
        const Outcome fromKept{Show(kept.Evaluate(&Manager(), text)), Errors(), NVGetErrorCount()};
        ErrorChannel::clear();
        TQVExpresstion fresh(&Manager());
        const Outcome fromFresh{Show(fresh.Evaluate(text)), Errors(), NVGetErrorCount()};
        EXPECT_TRUE(fromKept == fromFresh) << text << ": " << fromKept.value << " / " << fromFresh.value;
    };
    // "1a]" and "b\"" fail to lex, each with its own messages, recorded again on each pass.
    const std::vector<std::string> texts = {"Qty * 2",
                                            "Qty * 2",
                                            "Name & Qty",
                                            "Name & Qty",
                                            "Price",
                                            "Qty +",
                                            "Qty +",
                                            "Qty * 2",
                                            "Sum(Qty)",
                                            "Sum(Qty)",
                                            "Qty + 1a] + b\" + 2",
                                            "Qty + 1a] + b\" + 2",
                                            "Qty * 2",
                                            "Qty + 1a] + b\" + 2"};
    for (int row = 0; row < 3; ++row) {
        report->RecordSet->SetCursor(row);
        for (const std::string& text : texts)
            same(text);
    }
    report->RecordSet->SetCursor(1);
    report->RecordSet->SetValue(0, Variant::pending());
    same("Qty * 2");
    report->RecordSet->SetValue(0, Variant(7));
    same("Qty * 2");
    report->Fields->Get(0)->Name = "Quantity";
    same("Qty * 2");
    same("Quantity * 2");
    report->Fields->Get(0)->Name = "Qty";
    same("Qty * 2");
    same("Quantity * 2");
}

// Remembered lookups must follow renames: an earlier field or column renamed to a name already
// found takes over, as the plain search over the list would have it.
TEST_F(PlanTest, AnEarlierFieldRenamedToAFoundNameWins) {
    for (bool plans : {true, false}) {
        SCOPED_TRACE(plans);
        Manager().UsePlans = plans;
        TQVExpresstion parser(&Manager());
        EXPECT_EQ(Show(parser.Evaluate("Price * 2")), "double:3");
        EXPECT_EQ(Check("Price").Type, etNumber);
        report->Fields->Get(0)->Name = "PRICE"; // the integer field Qty, before Price
        EXPECT_EQ(Check("Price").Text, "[PRICE]");
        EXPECT_EQ(Check("Price").Type, etInteger);
        report->RecordSet->SetFieldName(0, "price"); // its column, before Price's
        EXPECT_EQ(Show(parser.Evaluate("Price * 2")), "double:4");
        report->Fields->Get(0)->Name = "Qty";
        report->RecordSet->SetFieldName(0, "Qty");
        EXPECT_EQ(Show(parser.Evaluate("Price * 2")), "double:3");
    }
    Manager().UsePlans = true;
}

// While the engine runs it keeps its lists; names set before the run, or refilled lists it
// announces, are seen.
TEST_F(PlanTest, WhileTheEngineRunsNamesAreComparedWhenItBeginsOrRefills) {
    TQVExpresstion parser(&Manager());
    EXPECT_EQ(Show(parser.Evaluate("Price * 2")), "double:3");
    report->Fields->Get(0)->Name = "PRICE";
    report->RecordSet->SetFieldName(0, "PRICE");
    report->State.Include(rsFormatting);
    EXPECT_EQ(Show(parser.Evaluate("Price * 2")), "double:4");
    report->Fields->Get(0)->Name = "Qty";
    report->RecordSet->SetFieldName(0, "Qty");
    Manager().ResManager->NamesChanged();
    EXPECT_EQ(Show(parser.Evaluate("Price * 2")), "double:3");
    report->State.Exclude(rsFormatting);
}

// A text of one field alone, read from its column row after row, gives what Evaluate gives:
// value, messages, reports and the work it spends; also once the rows change, outside a run,
// and when the work runs out.
TEST_F(PlanTest, ASoleFieldReadsWhatEvaluateGives) {
    struct Read {
        std::string value, errors;
        int reports;
        int64_t steps;
        bool operator==(const Read&) const = default;
    };
    auto outcome = [&](const Variant& v) {
        return Read{Show(v), Errors() + "|" + std::to_string(ErrorChannel::records().size()),
                    NVGetErrorCount(), report->Budget.Steps()};
    };
    // Each pass starts from the same budget, so that the steps are comparable.
    auto compare = [&](const std::string& text, const TQVSoleField& field, TQVExpresstion& sole,
                       TQVExpresstion& plain, const std::string& what) {
        report->Budget.Start();
        ErrorChannel::clear();
        Variant read;
        sole.ReadSoleField(text, field, read);
        const Read a = outcome(read);
        report->Budget.Start();
        ErrorChannel::clear();
        const Read b = outcome(plain.Evaluate(text));
        EXPECT_EQ(a, b) << text << " " << what << ": " << a.value << " / " << b.value;
    };
    report->Budget.SetLimits(0, 1, 1000);
    report->State.Include(rsFormatting);
    const struct {
        const char* text;
        bool sole;
    } cases[] = {
        {"Qty", true},    {"[Qty]", true},    {"((Qty))", true}, {" Name ", true},   {"[单价]", true},
        {"[Date]", true}, {"Odd", true},      {"Flag", true},    {"Qty + 1", false}, {"-Qty", false},
        {"Pages", false}, {"Nothere", false}, {"Label1", false}, {"\"Qty\"", false},
    };
    for (const auto& c : cases) {
        TQVExpresstion sole(&Manager()), plain(&Manager());
        TQVSoleField field = sole.SoleField(c.text);
        EXPECT_EQ(field.Column >= 0, c.sole) << c.text;
        for (int row : {0, 1, 2, 99}) {
            report->RecordSet->SetCursor(row);
            compare(c.text, field, sole, plain, "row " + std::to_string(row));
        }
        // Cells changed after the field was found: pending, an error value, Null.
        report->RecordSet->SetCursor(0);
        const Variant kept = report->RecordSet->GetValue(0);
        for (const Variant& cell : {Variant::pending(), Variant::error(), Variant::null()}) {
            report->RecordSet->SetValue(0, cell);
            compare(c.text, field, sole, plain, "changed cell " + Show(cell));
            field = sole.SoleField(c.text);
            compare(c.text, field, sole, plain, "found again, cell " + Show(cell));
        }
        report->RecordSet->SetValue(0, kept);
    }
    // A column renamed while the engine holds the names; a field renamed outside a run.
    TQVExpresstion sole(&Manager()), plain(&Manager());
    const TQVSoleField field = sole.SoleField("Qty");
    report->RecordSet->SetFieldName(0, "Quantity");
    compare("Qty", field, sole, plain, "column renamed");
    report->RecordSet->SetFieldName(0, "Qty");
    Manager().ResManager->NamesChanged();
    report->State.Exclude(rsFormatting);
    const TQVSoleField outside = sole.SoleField("Qty");
    report->Fields->Get(0)->Name = "Quantity";
    compare("Qty", outside, sole, plain, "field renamed outside a run");
    report->Fields->Get(0)->Name = "Qty";
    // The work runs out on the same read.
    report->State.Include(rsFormatting);
    report->Budget.SetLimits(0, 1, 5);
    const TQVSoleField limited = sole.SoleField("Qty");
    for (bool planned : {true, false}) {
        report->Budget.Start();
        std::string values;
        for (int i = 0; i < 4; ++i) {
            Variant read;
            if (planned)
                sole.ReadSoleField("Qty", limited, read);
            else
                read = plain.Evaluate("Qty");
            values += Show(read) + " ";
        }
        EXPECT_EQ(values, "int:2 int:2 error error ") << planned;
    }
    report->State.Exclude(rsFormatting);
}

} // namespace

namespace {

// "1+1+...+1" of `terms` terms.
std::string Ones(int terms) {
    std::string text = "1";
    for (int i = 1; i < terms; ++i)
        text += "+1";
    return text;
}

// Lexing is charged by the text's length before it is done, and the tokens, text and plan a
// parser keeps are counted in the memory of the run that keeps them: given back when it lets them
// go, counted again when it keeps them into a later run, and stopping the run with the budget's
// message when they would not fit.
TEST_F(PlanTest, LexingAndWhatAParserKeepsCountInTheRun) {
    RunBudget& budget = report->Budget;
    const std::string text = Ones(20000); // 39,999 bytes and tokens
    const int64_t lexSteps = int64_t(text.size()) / RunBudget::LayoutBytesPerStep;

    // Work: an allowance below the text's share lexes nothing, and records nothing itself (the
    // run records the budget's message at its next check).
    budget.SetLimits(0, 1, lexSteps - 1);
    budget.Start();
    {
        TQVExpresstion parser(&Manager());
        EXPECT_EQ(Show(parser.Evaluate(text)), "error");
        EXPECT_EQ(parser.TokenCount(), 0);
        EXPECT_EQ(Errors(), "");
        EXPECT_EQ(budget.Message(), budget.WorkMessage());
        EXPECT_EQ(budget.KeptBytes(), 0);
    }

    // Memory: what a kept parser holds, in this run and the next.
    budget.SetLimits(0, 1, 100000000);
    budget.Start();
    const int64_t held = int64_t(20000 * 2 - 1) * int64_t(sizeof(ELEMENT_STRUNCT) + 8) + int64_t(text.size());
    {
        TQVExpresstion parser(&Manager());
        EXPECT_EQ(Show(parser.Evaluate(text)), "double:20000");
        EXPECT_GE(budget.Steps(), lexSteps + parser.TokenCount());
        const int64_t kept = budget.KeptBytes();
        EXPECT_GE(kept, held);
        EXPECT_LE(kept, 3 * held);
        budget.Start();
        EXPECT_EQ(Show(parser.Evaluate(text)), "double:20000");
        EXPECT_EQ(budget.KeptBytes(), kept) << "kept into the next run";
        EXPECT_EQ(Show(parser.Evaluate("1+1+1+1+1+1+1+1")), "double:8");
        EXPECT_LT(budget.KeptBytes(), 4096) << "the long text let go";
    }
    EXPECT_EQ(budget.KeptBytes(), 0);

    // A text whose tokens pass a budget of 1 MB stops there: the memory message, nothing more
    // counted than the budget holds, and nothing kept afterwards.
    budget.SetLimits(1, 1, 100000000);
    budget.Start();
    {
        TQVExpresstion parser(&Manager());
        EXPECT_EQ(Show(parser.Evaluate(Ones(40000))), "error");
        EXPECT_EQ(Errors(), "");
        EXPECT_EQ(budget.Message(), budget.MemoryMessage());
        EXPECT_EQ(parser.TokenCount(), 0);
        EXPECT_EQ(budget.KeptBytes(), 0);
    }
}

} // namespace
