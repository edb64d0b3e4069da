#include "expr/functions/tests/FuncFixture.h"

#include "expr/functions/QVFuncAggregate.h"

#include <functional>
#include <tuple>

class AggregateFunctions : public FuncFixture {
protected:
    // Amt 3, 10, 7 in groups 1, 1, 2.
    void ThreeRows() {
        SetRows({{Variant(3), Variant(1), Variant("a")},
                 {Variant(10), Variant(1), Variant("b")},
                 {Variant(7), Variant(2), Variant("c")}});
    }
    void Window(int first, int last) {
        report->RecordSet->SetFirstRow(first);
        report->RecordSet->SetLastRow(last);
        report->RecordSet->SetCursor(first);
    }
};

TEST_F(AggregateFunctions, EmptyRecordSet) {
    const EvalCase cases[] = {
        {"Avg([Amt])", "double:0"}, {"Sum([Amt])", "double:0"}, {"Count([Amt])", "int:0"},
        {"Count()", "int:0"},       {"Max([Amt])", "empty"},    {"Min([Amt])", "empty"},
    };
    EXPECT_EVAL_CASES(cases);
    SetRows({});
    EXPECT_EVAL_CASES(cases);
    // Rows stored but not ordered yet (a load in progress) are no rows either.
    report->RecordSet->SetSize(4, 3);
    EXPECT_EVAL_CASES(cases);
    EXPECT_TRUE(ErrorChannel::records().empty());
}

TEST_F(AggregateFunctions, WholeWindow) {
    ThreeRows();
    const EvalCase cases[] = {
        {"Sum([Amt])", "double:20"},
        {"Avg([Amt]) * 3", "double:20"},
        {"Count()", "int:3"},
        {"Count([Amt] > 5)", "int:2"},
        {"Max([Amt])", "int:10"}, // the row's own type
        {"Min([Amt])", "int:3"},
        {"Max([Name])", "str:c"},
        {"Sum(\"2\")", "double:6"},
        {"Sum(Count())", "double:9"}, // the inner count walks the same window per outer row
        {"[Amt] / Sum([Amt])", "double:0.15"},
        {"Sum( [Amt] ) + Count()", "double:23"},
    };
    EXPECT_EVAL_CASES(cases);
}

TEST_F(AggregateFunctions, GroupWindowEndsAtTheGroupBoundary) {
    ThreeRows();
    Window(0, 1); // group 1
    const EvalCase first[] = {{"Count()", "int:2"},
                              {"Sum([Amt])", "double:13"},
                              {"Max([Amt])", "int:10"},
                              {"Count([Grp] = 1)", "int:2"}};
    EXPECT_EVAL_CASES(first);
    Window(2, 2); // group 2
    const EvalCase second[] = {{"Count()", "int:1"},
                               {"Sum([Amt])", "double:7"},
                               {"Min([Amt])", "int:7"},
                               {"Count([Grp] = 1)", "int:0"}};
    EXPECT_EVAL_CASES(second);
}

TEST_F(AggregateFunctions, MaxAndMinSkipNullAndEmpty) {
    SetRows({{Variant::null()}, {Variant(5)}, {Variant()}, {Variant(2)}});
    const EvalCase cases[] = {
        {"Max([Amt])", "int:5"},    {"Min([Amt])", "int:2"},
        {"Sum([Amt])", "double:7"}, {"Avg([Amt])", "double:1.75"}, // Null and Empty count as 0 and as rows
        {"Count([Amt])", "int:2"},
    };
    EXPECT_EVAL_CASES(cases);
    SetRows({{Variant::null()}, {Variant()}});
    EXPECT_EQ(Eval("Max([Amt])"), "empty");
}

TEST_F(AggregateFunctions, ErrorsAndTheCursor) {
    ThreeRows();
    TQVRecordSet& rs = *report->RecordSet;
    rs.SetCursor(1);
    EXPECT_EQ(Eval("[Amt] + Sum([Amt])"), "double:30");
    EXPECT_EQ(rs.Cursor(), 1);

    const EvalCase cases[] = {
        {"Sum [Amt]", "error", "缺少 ( "},
        {"Sum([Amt]", "error", "缺少 ) "},
        {"Count(", "error", "非法符号：表达式在第6个字符后意外结束"},
    };
    for (const EvalCase& c : cases) {
        rs.SetCursor(1);
        EXPECT_EQ(Eval(c.text), c.value) << c.text;
        EXPECT_EQ(Errors(), c.errors) << c.text;
        EXPECT_EQ(rs.Cursor(), 1) << c.text;
    }
    // A row that fails, values that cannot be compared, an argument that fails its check.
    rs.SetCursor(1);
    SetRows({{Variant(3)}, {Variant(10)}, {Variant("abc")}});
    for (const char* text : {"Sum(1 / ([Amt] - 10))", "Max([Amt])", "Sum()", "Sum(1 +)"}) {
        rs.SetCursor(1);
        EXPECT_EQ(Eval(text), "error") << text;
        EXPECT_FALSE(Errors().empty()) << text;
        EXPECT_EQ(rs.Cursor(), 1) << text;
    }
}

TEST_F(AggregateFunctions, PendingRowsWhileAndAfterFormatting) {
    ThreeRows();
    runTime->PendingRows = {1};
    report->RecordSet->SetCursor(2);
    EXPECT_EQ(Eval("Avg([Amt] + Page * 0)"), "pending");
    EXPECT_EQ(report->RecordSet->Cursor(), 2);
    report->State.Include(rsFormatted);
    EXPECT_EQ(Eval("Avg([Amt] + Page * 0)"), "double:5"); // row 1 left out
    EXPECT_EQ(Eval("Count(Page > 0)"), "int:2");
    EXPECT_EQ(report->RecordSet->Cursor(), 2);
}

TEST_F(AggregateFunctions, ChecksKeepTheDeclaredType) {
    const CheckCase cases[] = {
        {"Sum( [Amt] )", "Sum([Amt])", 13, ""},
        {"Sum(\"a\")", "Sum(\"a\")", 13, ""},
        {"Avg(1)", "Avg(1)", 13, ""},
        {"Count()", "Count()", 11, ""},
        {"Count( 1 )", "Count(1)", 11, ""},
        {"Max([Amt])", "Max([Amt])", 24, ""},
        {"Min([Amt])", "Min([Amt])", 24, ""},
        {"Sum([Amt]", "Sum([Amt])", 13, "缺少 ) "},
        {"Avg 1", "Avg(1)", 13, "缺少 ( |缺少 ) "},
    };
    EXPECT_CHECK_CASES(cases);
}

// Remembered results must follow every change a walk would see.
TEST_F(AggregateFunctions, RememberedResultsFollowTheRows) {
    ThreeRows();
    TQVRecordSet& rs = *report->RecordSet;
    EXPECT_EQ(Eval("Sum([Amt])"), "double:20");
    rs.SetCursor(0);
    rs.SetValue(0, Variant(100));
    EXPECT_EQ(Eval("Sum([Amt])"), "double:117");
    Window(0, 1);
    EXPECT_EQ(Eval("Sum([Amt])"), "double:110");
    rs.SetRowOrder({2, 1, 0});
    EXPECT_EQ(Eval("Sum([Amt])"), "double:17");
    // Values that do not come from the row alone are walked every time.
    runTime->PendingRows = {};
    report->State.Include(rsFormatted);
    EXPECT_EQ(Eval("Sum(Page)"), "double:2");
    runTime->PendingRows = {0};
    EXPECT_EQ(Eval("Sum(Page)"), "double:1");
}

// A remembered result must not drop what the walk records on the error channel, nor outlive a
// report property that reads like a field.
TEST_F(AggregateFunctions, RememberingChangesNothingAWalkWouldShow) {
    ThreeRows();
    for (int pass = 0; pass < 2; ++pass) {
        ErrorChannel::clear();
        EXPECT_EQ(Eval("Sum([Name])"), "double:0") << pass; // texts that are no numbers
        EXPECT_EQ(ErrorChannel::records().size(), 3u) << pass;
    }
    // A record-set column named like a report property that is no report field reads the property.
    report->RecordSet->SetFieldName(3, "Caption");
    report->SetCaption("5");
    EXPECT_EQ(Eval("Sum([Caption])"), "double:15");
    report->SetCaption("6");
    EXPECT_EQ(Eval("Sum([Caption])"), "double:18");
    // A report field renamed: the name is a parameter now (7 in this fixture).
    EXPECT_EQ(Eval("Sum(Amt)"), "double:20");
    report->Fields->Get(0)->Name = "Amount";
    EXPECT_EQ(Eval("Sum(Amt)"), "double:21");
}

TEST_F(AggregateFunctions, OnlyRowDataIsRemembered) {
    ThreeRows();
    struct {
        const char* text;
        bool rowAlone;
    } const cases[] = {
        {"[Amt]", true},
        {"[Amt] * 2 + Len([Name]) mod 3", true},
        {"Amt > 1 and not False", true},
        {"Sum([Amt])", true},
        {"Page", false},
        {"Pages + [Amt]", false},
        {"Now()", false},
        {"Year(Date())", false},
        {"[Unknown]", false}, // a parameter
        {"IndexNum(1)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVAggregateRules::DependsOnRowAlone(*manager, *report->RecordSet, c.text), c.rowAlone)
            << c.text;
}

// Found by a user: after an evaluation, columns renamed through the record set's field records
// (Amt and Grp swapped) kept the old column's sum, and a row order written through a reference
// taken before the evaluation kept the old rows' sum. Both now go through members.
TEST_F(AggregateFunctions, RenamedColumnsAndAReorderedWindowAreSeen) {
    ThreeRows();
    TQVRecordSet& rs = *report->RecordSet;
    EXPECT_EQ(Eval("Sum([Amt])"), "double:20");
    rs.SetFieldName(0, "Grp");
    rs.SetFieldName(1, "Amt");
    EXPECT_EQ(Eval("[Amt]"), "int:1");
    EXPECT_EQ(Eval("Sum([Amt])"), "double:4");

    ThreeRows();
    Window(0, 1);
    EXPECT_EQ(Eval("Sum([Amt])"), "double:13");
    rs.SetRowOrder({2, 0, 1});
    EXPECT_EQ(Eval("Sum([Amt])"), "double:10");
}

// Every change of the record set, made after the remembered results were filled, against the
// answer of a manager that has remembered nothing and walks without plans.
TEST_F(AggregateFunctions, RememberedResultsAnswerAsThePlainWalkUnderEveryChange) {
    TQVRecordSet& rs = *report->RecordSet;
    struct Mutation {
        const char* name;
        std::function<void()> apply;
    } const mutations[] = {
        {"nothing", [] {}},
        {"swap names",
         [&] {
             rs.SetFieldName(0, "Grp");
             rs.SetFieldName(1, "Amt");
         }},
        {"rename away", [&] { rs.SetFieldName(0, "Other"); }},
        {"field type",
         [&] {
             _QVFieldXch field = rs.Fields()[0];
             field.DataType = fdtString;
             rs.SetField(0, field);
         }},
        {"value",
         [&] {
             rs.SetCursor(1);
             rs.SetValue(0, Variant(-4));
         }},
        {"row order",
         [&] {
             rs.SetRowOrder({2, 1, 0});
         }},
        {"sort", [&] { rs.SortRowOrder(0, 2, [](int a, int b) { return a > b; }); }},
        {"first row", [&] { rs.SetFirstRow(1); }},
        {"last row", [&] { rs.SetLastRow(0); }},
        {"row count", [&] { rs.SetRecordCount(1); }},
        {"reset order",
         [&] {
             rs.SetFirstRow(2);
             rs.ResetRowOrder();
         }},
        {"new rows",
         [&] {
             SetRows({{Variant(1), Variant(1)}, {Variant(2), Variant(2)}});
         }},
    };
    const char* const texts[] = {
        "Sum([Amt])",  "[Amt] / Sum([Amt])",      "Count([Grp] = 1)",
        "Max([Name])", "Avg(Sum([Amt]) - [Amt])", "Sum([Amt] + [P])",
        "Count()",     "Min([Amt] * 2)",
    };
    for (const Mutation& m : mutations) {
        ThreeRows();
        for (const char* text : texts)
            Eval(text); // fill the remembered results
        m.apply();
        rs.SetCursor(rs.FirstRow());
        for (const char* text : texts) {
            TQVExpManager plain(report.get(), runTime.get());
            plain.UsePlans = false;
            TQVExpresstion walker(&plain);
            const std::string expected = Show(walker.Evaluate(text));
            const std::string expectedErrors = Errors();
            EXPECT_EQ(Eval(text), expected) << m.name << ": " << text;
            EXPECT_EQ(Errors(), expectedErrors) << m.name << ": " << text;
        }
    }
}

// Aggregates nested 15 deep around a value that is not row data (a parameter here, 7 in this
// fixture) cost rows to the power of the depth unless each inner one is evaluated once per walk.
TEST_F(AggregateFunctions, NestedAggregatesAreWalkedOncePerLevel) {
    SetRows(std::vector<std::vector<Variant>>(10, {Variant(1)}));
    std::string text = "[P]";
    for (int level = 0; level < 15; ++level)
        text = "Sum(" + text + ")";
    EXPECT_EQ(Eval(text), "double:7e+15");
    EXPECT_LE(manager->RowResults.RowsVisited, 15 * 10);
    // The same in a row loop, as a detail band evaluates it.
    for (int row = 0; row < 10; ++row) {
        report->RecordSet->SetCursor(row);
        EXPECT_EQ(Eval("[Amt] + " + text), "double:7e+15") << row;
    }
}

// The clock changes between rows, so nothing is kept for it: the bound on the argument
// evaluations of one run stops the walk instead.
TEST_F(AggregateFunctions, ARunEvaluatesABoundedNumberOfArguments) {
    SetRows(std::vector<std::vector<Variant>>(10, {Variant(1)}));
    manager->MaxAggregateEvaluations = 500;
    EXPECT_EQ(Eval("Count(Sum(Now()) > 0)"), "int:10");           // 110 evaluations
    EXPECT_EQ(Eval("Count(Count(Sum(Now()) > 0) > 0)"), "error"); // 1110 more
    EXPECT_EQ(Errors(), "聚合函数的计算次数超过了500次的上限，停止计算");
    EXPECT_EQ(report->RecordSet->Cursor(), 0);
    manager->AggregateEvaluations = 0; // a new run counts afresh
    EXPECT_EQ(Eval("Sum([Amt])"), "double:10");
}

// Each report's manager keeps its own tokens, plans and results: two reports evaluating the same
// texts in turn each answer from their own rows.
TEST_F(AggregateFunctions, TwoReportsEvaluatedInTurnKeepTheirOwnCaches) {
    ThreeRows();
    TKTReport other;
    FuncRunTime otherRunTime(&other);
    TQVExpManager otherManager(&other, &otherRunTime);
    for (const char* name : {"Grp", "Amt"}) {
        auto* field = new _QVFieldXch;
        field->Name = name;
        field->DataType = fdtInteger;
        other.Fields->Add(field);
    }
    TQVRecordSet& rs = *other.RecordSet;
    rs.SetSize(2, 2);
    rs.SetFieldName(0, "Grp");
    rs.SetFieldName(1, "Amt");
    rs.ResetRowOrder();
    for (int row = 0; row < 2; ++row) {
        rs.SetCursor(row);
        rs.SetValue(1, Variant(100 * (row + 1)));
    }
    rs.First();
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto& [text, mine, theirs] :
             {std::tuple{"Sum([Amt])", "double:20", "double:300"},
              std::tuple{"[Amt] * 2", "double:6", "double:200"},
              std::tuple{"[Amt] / Sum([Amt])", "double:0.15", "double:0.333333"}}) {
            EXPECT_EQ(Eval(text), mine) << text;
            TQVExpresstion parser(&otherManager);
            EXPECT_EQ(Show(parser.Evaluate(text)), theirs) << text;
        }
    }
    EXPECT_FALSE(manager->Plans.empty());
    EXPECT_FALSE(otherManager.Plans.empty());
    EXPECT_EQ(manager->RowResults.RecordSet, report->RecordSet.get());
    EXPECT_EQ(otherManager.RowResults.RecordSet, other.RecordSet.get());
    otherManager.ForgetCaches();
    EXPECT_FALSE(manager->Tokens.Entries.empty());
}
