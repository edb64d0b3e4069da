/*
 * Tests the expression manager and the managers it owns. It covers their kind names and order, and
 * the resolver and classifier that decide what a name in an expression stands for. It covers the
 * keyword table, and the builder's trees, lists, insert texts and descriptions. The hashed control
 * and band indexes are compared with a plain walk of their lists under random edits. A fake print
 * engine supplies page, counter, parameter and control-property answers, and a swappable factory
 * supplies the builder form. Every test starts on the fixture's report at row 0.
 */
#include "ExprFixture.h"

#include "expr/QVConsManager.h"
#include "expr/QVExpressionBuilder.h"
#include "expr/QVKeywords.h"
#include "expr/QVOperManager.h"
#include "expr/QVParaManager.h"
#include "expr/QVResManager.h"
#include "expr/QVRunTime.h"
#include "expr/QVVariManager.h"
#include "expr/functions/QVFuncManager.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <thread>

namespace {

// Children and ListTexts join the texts with commas so that whole trees and lists can be compared
// as single strings.
std::string Children(const TQVTreeNode* node) {
    std::string out;
    for (const auto& child : node->Children)
        out += (out.empty() ? "" : ",") + child->Text;
    return out;
}

std::string ListTexts(const TQVListItems& list) {
    std::string out;
    for (const TQVListItem& item : list.Items)
        out += (out.empty() ? "" : ",") + item.Text;
    return out;
}

class ManagersTest : public ExprFixture {};

TEST_F(ManagersTest, ExpressionManagerOwnsSixManagersInOrder) {
    TQVExpManager& m = Manager();
    // KindName keeps the manager order. The report manager's name includes the report's caption,
    // 新报表1.
    EXPECT_EQ(m.FuncManager->KindName(), "函数");
    EXPECT_EQ(m.ConsManager->KindName(), "常量");
    EXPECT_EQ(m.OperManager->KindName(), "操作符");
    EXPECT_EQ(m.VariManager->KindName(), "通用变量");
    EXPECT_EQ(m.ResManager->KindName(), "报表[新报表1]");
    EXPECT_EQ(m.ParaManager->KindName(), "自定义参数");
    // Lookups of constants, operators and variables keep case.
    EXPECT_TRUE(m.ConsExists("True"));
    EXPECT_FALSE(m.ConsExists("true"));
#ifndef QV_PRINT_BUILD
    EXPECT_TRUE(m.OperExists("<>"));
    EXPECT_TRUE(m.OperExists("Mod"));
    EXPECT_FALSE(m.OperExists("mod"));
#endif
    EXPECT_TRUE(m.VariExists("Pages"));
    EXPECT_FALSE(m.VariExists("pages"));
}

// One resolver decides what a name is, for the walk, the plans and the aggregate rules alike.
TEST_F(ManagersTest, OneResolverDecidesWhatANameIs) {
    // A bare Date or Count is a function, but in brackets it is the field. A name followed by "."
    // goes to the report's names even when it is a field. A field also matches when its case
    // differs. True stays a constant in brackets. A name nothing else claims becomes a parameter,
    // and so does a bracketed Sum, since brackets rule out the function and no field is called
    // Sum.
    const struct {
        const char* name;
        bool bracketed;
        bool dotFollows;
        TQVNameKind kind;
    } cases[] = {
        {"Qty", false, false, nkField},         {"Qty", true, false, nkField},
        {"qty", false, false, nkField},         {"Qty", false, true, nkReportName},
        {"Date", false, false, nkFunction},     {"Date", true, false, nkField},
        {"Count", false, false, nkFunction},    {"Count", true, false, nkField},
        {"Label1", false, true, nkReportName},  {"Caption", false, false, nkReportName},
        {"Report1", false, true, nkReportName}, {"Page", false, false, nkVariable},
        {"True", false, false, nkConstant},     {"True", true, false, nkConstant},
        {"Nope", false, false, nkParameter},    {"Nope", true, false, nkParameter},
        {"Sum", true, false, nkParameter},
    };
    for (const auto& c : cases) {
        const ELEMENT_STRUNCT word(c.name, c.bracketed ? tkBracketName : tkName);
        EXPECT_EQ(Manager().Resolve(word, c.dotFollows), c.kind) << c.name << " " << c.bracketed;
    }
    EXPECT_EQ(Manager().PartOf(nkField), Manager().ResManager.get());
    EXPECT_EQ(Manager().PartOf(nkParameter), Manager().ParaManager.get());
}

// One table holds the keywords: any case for the parser, lower case alone for the lexer's kinds.
TEST_F(ManagersTest, OneTableHoldsTheKeywords) {
    // QVKeywordOf matches any case. QVNameTokenKind gives a kind only to lower-case "or" and
    // "and", so "not" stays a name and reaches the not level through QVOperatorLevel. Evaluating 7
    // MOD 4 + 1 gives 3 + 1 = 4. A check writes keywords in lower case, with a blank before "not".
    EXPECT_EQ(QVKeywordOf("MoD"), kwMod);
    EXPECT_EQ(QVKeywordOf("Xor"), kwXor);
    EXPECT_EQ(QVKeywordOf("nott"), kwNone);
    EXPECT_EQ(QVNameTokenKind("or"), tkOr);
    EXPECT_EQ(QVNameTokenKind("OR"), tkName);
    EXPECT_EQ(QVNameTokenKind("and"), tkAnd);
    EXPECT_EQ(QVNameTokenKind("not"), tkName);
    EXPECT_EQ(QVOperatorLevel(ELEMENT_STRUNCT("Not", tkName)), lvNot);
    EXPECT_EQ(QVOperatorLevel(ELEMENT_STRUNCT("mod", tkName)), lvMultiplicative);
    EXPECT_EQ(Eval("7 MOD 4 + 1"), "double:4");
    EXPECT_EQ(Check("NOT True Or False").Text, " not True or False");
}

TEST_F(ManagersTest, PartsWithoutClosuresAndUnknownNamesReport) {
    // Registering a constant with both closures null leaves a part that exists but cannot check or
    // evaluate.
    TQVPart* bare = Manager().ConsManager->Register("Bare", "", "", "", nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    TQVExpresstion parser(&Manager());
    // The check gives type -1 and adds a second message about an incomplete expression. Evaluation
    // records only the first message.
    EXPECT_EQ(parser.CheckExpression("Bare").Type, -1);
    EXPECT_EQ(Errors(), "没有定义的Bare符号Bare|表达式不完整，确定是否缺少运算符");
    EXPECT_EQ(Show(parser.Evaluate("Bare")), "error");
    EXPECT_EQ(Errors(), "没有定义的Bare符号Bare");
}

TEST_F(ManagersTest, BuilderTreesAndLists) {
    TQVTree tree;
    QVFillBuilderTree(Manager(), tree);
    // Four roots in order: functions, operators, constants and variables. The variables root has
    // no children, so its list is filled from the root itself.
    ASSERT_EQ(tree.Roots.size(), 4u);
    EXPECT_EQ(tree.Roots[0]->Text, "函数");
    EXPECT_EQ(Children(tree.Roots[0].get()), "算术,转换,日期/时间,检查,统计,字符串");
    EXPECT_EQ(Children(tree.Roots[1].get()), "算术,比较,逻辑,字符串");
    EXPECT_EQ(Children(tree.Roots[2].get()), "真,假");
    EXPECT_EQ(tree.Roots[3]->Text, "通用变量");
    EXPECT_TRUE(tree.Roots[3]->Children.empty());

    TQVListItems list;
    Manager().OperManager->FillList(list, tree.Roots[1].get());
    EXPECT_EQ(list.Count(), 19);
    Manager().OperManager->FillList(list, tree.Roots[1]->Children[1].get());
    EXPECT_EQ(ListTexts(list), "<,<=,>,>=,=,<>");
    Manager().VariManager->FillList(list, tree.Roots[3].get());
    EXPECT_EQ(ListTexts(list), "Page,Pages,PrintDate,PrintTime,IndexNum,Index,GroupIndex");
    // Items[4] is IndexNum, the fifth in the list just checked, and its Object is the registered
    // part.
    auto* counter = static_cast<TQVPart*>(list.Items[4].Object);
    EXPECT_EQ(Manager().VariManager->GetInsertText("", nullptr, "IndexNum", counter), "IndexNum(<Data>)");
    EXPECT_EQ(Manager().VariManager->GetDescription("", nullptr, "IndexNum", counter), "索引号");
    // Operators have an insert text of their own name and no description.
    EXPECT_EQ(Manager().OperManager->GetInsertText("", nullptr, "Mod", nullptr), "Mod");
    EXPECT_EQ(Manager().OperManager->GetDescription("", nullptr, "Mod", nullptr), "");
}

TEST_F(ManagersTest, ReportTreeListsAndInsertTexts) {
    TQVTree tree;
    // The tree already has a root, so the report's root is added after it as the first of two
    // roots.
    tree.Add(nullptr, "函数", nullptr);
    TQVResManager& res = *Manager().ResManager;
    res.FillTree(tree, nullptr);
    ASSERT_EQ(tree.Roots.size(), 2u);
    TQVTreeNode* root = tree.Roots[0].get();
    EXPECT_EQ(root->Text, "报表[新报表1]");
    EXPECT_EQ(Children(root), "<字段列表>,<控件>,<节>");
    EXPECT_EQ(Children(root->Children[1].get()), "Label1");
    EXPECT_EQ(Children(root->Children[2].get()), "Detail1");

    // Filling again reuses the node and follows renames.
    label->SetName("Total");
    // Refilling keeps two roots, so the report's node is reused rather than added again, and the
    // control's node shows the new name.
    res.FillTree(tree, nullptr);
    EXPECT_EQ(tree.Roots.size(), 2u);
    EXPECT_EQ(Children(tree.Roots[0]->Children[1].get()), "Total");
    label->SetName("Label1");
    res.FillTree(tree, nullptr);
    root = tree.Roots[0].get();

    TQVListItems list;
    TQVTreeNode* control = root->Children[1]->Children[0].get();
    res.FillList(list, control);
    EXPECT_EQ(list.IndexOf("Secret"), -1);
    ASSERT_GE(list.IndexOf("Text"), 0);
    const TQVListItem& text = list.Items[static_cast<size_t>(list.IndexOf("Text"))];
    // A control property inserts as two bracketed names joined by ".".
    EXPECT_EQ(res.GetInsertText(control->Text, control->Data, text.Text, text.Object), "[Label1].[Text]");
    EXPECT_EQ(res.GetDescription(control->Text, control->Data, text.Text, text.Object), "控件属性 - 文本");

    TQVTreeNode* fields = root->Children[0].get();
    res.FillList(list, fields);
    EXPECT_EQ(list.Items[0].Text, "Qty");
    EXPECT_EQ(res.GetInsertText(fields->Text, fields->Data, "Qty", list.Items[0].Object), "[Qty]");
    EXPECT_EQ(res.GetDescription(fields->Text, fields->Data, "Qty", list.Items[0].Object),
              "数据源字段 - [Qty]");

    res.FillList(list, root);
    ASSERT_GE(list.IndexOf("Caption"), 0);
    const TQVListItem& caption = list.Items[static_cast<size_t>(list.IndexOf("Caption"))];
    EXPECT_EQ(res.GetInsertText(root->Text, root->Data, caption.Text, caption.Object), "[Report1].[Caption]");
    EXPECT_EQ(res.GetDescription(root->Text, root->Data, caption.Text, caption.Object), "报表属性 - 标题");
    // An item the report manager does not know inserts as its own text.
    EXPECT_EQ(res.GetInsertText("x", nullptr, "item", nullptr), "item");
}

TEST_F(ManagersTest, ReportNamesCheckAndEvaluate) {
    const struct {
        const char* text;
        const char* normalised;
        int type;
        const char* errors;
        const char* value;
    } cases[] = {
        {"qty", "[Qty]", 11, "", "int:2"},
        {"[ price ]", "[Price]", 13, "", "double:1.5"},
        {"label1.text", "[Label1].[Text]", 21, "", "str:hello"},
        {"Label1.Value + 1", "[Label1].[Value] + 1", 13, "", "double:42"},
        {"Report1.Label1.Text", "[Report1].[Label1].[Text]", 21, "", "str:hello"},
        {"Report1.Caption", "[Report1].[Caption]", 21, "", "str:新报表1"},
        {"Report1.Detail1.ForceNewPage", "[Report1].[Detail1].[ForceNewPage]", 11, "", "int:0"},
        {"Detail1.KeepTogether", "[Detail1].[KeepTogether]", 23, "", "bool:false"},
        {"Caption", "[Caption]", 21, "", "str:新报表1"},
        {"Label1", "[Label1]", -1, "缺少.|非法符号：表达式在第6个字符后意外结束", "error"},
        {"Label1.Nothing", "[Label1].", -1, "非法符号\"Nothing\"", "error"},
        {"Label1.Secret", "[Label1].[Secret]", 11, "", "error"},
        {"Odd", "[Odd]", -1, "非法字段类型\"Odd\"", "empty"},
    };
    for (const auto& c : cases) {
        const ELEMENT_STRUNCT checked = Check(c.text);
        EXPECT_EQ(checked.Text, c.normalised) << c.text;
        EXPECT_EQ(checked.Type, c.type) << c.text;
        EXPECT_EQ(Errors(), c.errors) << c.text;
        EXPECT_EQ(Eval(c.text), c.value) << c.text;
    }
    EXPECT_EQ(Eval("Label1.Secret"), "error");
    EXPECT_EQ(Errors(), "非法符号\"Secret\"");
    // A field the record set does not hold reads as an empty text, with the record set's complaint.
    report->RecordSet->SetFieldName(7, "Other");
    ErrorChannel::clear();
    EXPECT_EQ(Eval("Odd"), "str:");
    EXPECT_EQ(NVGetErrorCount(), 1);
}

TEST_F(ManagersTest, FieldAndControlOfOneName) {
    // A control that shares the field's name: a bare Qty is still the field, and only a following
    // "." reaches the control.
    auto* twin = new TestControl(report.get(), "Qty");
    twin->FText = "control";
    EXPECT_EQ(Check("Qty").Text, "[Qty]");
    EXPECT_EQ(Check("Qty.Text").Text, "[Qty].[Text]");
    EXPECT_EQ(Eval("Qty.Text"), "str:control");
    EXPECT_EQ(Eval("Qty"), "int:2");
    delete twin;
}

// One classifier decides what a word is among the report's names, in one order: a field
// (unless "." follows), a report property, the report's name, a control, a band; after the
// report's name and its ".", a property, a control or a band. Each word here has two owners.
TEST_F(ManagersTest, OneClassifierOrdersTheReportsNames) {
    // Each object here shares its name with another owner, so the cases show which owner wins in
    // each position.
    auto* caption = new TestControl(report.get(), "Caption"); // and a report property
    auto* twin = new TestControl(report.get(), "Detail1");    // and a band
    twin->FText = "twin";
    TKTBand* qty = new TKTDetail(report.get()); // and a field
    qty->SetName("Qty");
    AddField("Report1", fdtString); // and the report's name
    TQVProperty* property = FindPropertyByName(report->Properties.get(), "Caption");
    // After the report's name and its "." (member true), the order is property, control, band. So
    // Qty is the band, Price is nothing, and Report1 is nothing, since the report's name cannot
    // follow itself. Before a ".", Detail1 is the control ahead of the band, and Report1 is the
    // report. Report1 is field 8, added after the fixture's eight fields.
    const struct {
        const char* word;
        bool dotFollows;
        bool member;
        TQVResKind kind;
        const void* object;
    } cases[] = {
        {"qty", false, false, rkField, report->Fields->Get(0)},
        {"Qty", true, false, rkBand, qty},
        {"Qty", false, true, rkBand, qty},
        {"Price", true, false, rkFieldBeforeDot, report->Fields->Get(1)},
        {"Price", false, true, rkNone, nullptr},
        {"Caption", false, false, rkProperty, property},
        {"caption", true, true, rkProperty, property},
        {"Report1", false, false, rkField, report->Fields->Get(8)},
        {"Report1", true, false, rkReport, nullptr},
        {"Report1", true, true, rkNone, nullptr},
        {"Detail1", true, false, rkControl, twin},
        {"Label1", false, true, rkControl, label},
        {"Nope", false, false, rkNone, nullptr},
    };
    TQVResManager& res = *Manager().ResManager;
    for (const auto& c : cases) {
        const TQVResName name = res.Classify(c.word, c.dotFollows, c.member);
        // The object compared is the first non-null of Field, Property, Control and Band.
        const void* object = name.Field      ? static_cast<const void*>(name.Field)
                             : name.Property ? static_cast<const void*>(name.Property)
                             : name.Control  ? static_cast<const void*>(name.Control)
                                             : static_cast<const void*>(name.Band);
        EXPECT_EQ(name.Kind, c.kind) << c.word << " " << c.dotFollows << c.member;
        EXPECT_EQ(object, c.object) << c.word << " " << c.dotFollows << c.member;
    }
    EXPECT_EQ(Eval("Qty"), "int:2");
    EXPECT_EQ(Eval("Qty.KeepTogether"), "bool:false");
    EXPECT_EQ(Eval("Report1.Qty.KeepTogether"), "bool:false");
    EXPECT_EQ(Eval("Report1.Detail1.Text"), "str:twin");
    EXPECT_EQ(Check("Report1.Caption").Text, "[Report1].[Caption]");
    // A field's name before "." is the report's word, but reaches nothing.
    EXPECT_EQ(Check("Price.Text").Type, -1);
    EXPECT_EQ(Errors(), "非法符号\"Price\"|表达式不完整，确定是否缺少运算符");
    EXPECT_EQ(Eval("Price.Text"), "error");
    delete caption;
    delete twin;
}

TEST_F(ManagersTest, RenamedObjectsAreSeenAtOnce) {
    EXPECT_EQ(Check("Label1.Text").Type, 21);
    label->SetName("Total");
    // After a rename the old name no longer finds the control, so it resolves as a parameter, type
    // 24.
    EXPECT_EQ(Check("Label1").Type, 24); // now an unknown name: a parameter
    EXPECT_EQ(Eval("Total.Text"), "str:hello");
    report->Fields->Get(0)->Name = "Quantity";
    // Renaming the field takes effect at once: the old name becomes a parameter, and the new one
    // matches in any case and normalises to its spelling.
    EXPECT_EQ(Check("Qty").Type, 24);
    EXPECT_EQ(Check("quantity").Text, "[Quantity]");
}

// Names that differ in case, blanks, width and bytes that are no UTF-8.
const std::vector<std::string>& EdgeNames() {
    // These names differ only in case, blanks or width, or are an empty name, or are raw byte
    // sequences. They test that lookups and name keys treat all such names alike.
    static const std::vector<std::string> names = {"a",
                                                   "A",
                                                   " a\t",
                                                   "b",
                                                   "\xEF\xBC\xA1",
                                                   "\xEF\xBD\x81",
                                                   "Σ",
                                                   "σ",
                                                   "\xff",
                                                   "\xfe",
                                                   "\xEF\xBF\xBD",
                                                   "",
                                                   "k",
                                                   "\xE2\x84\xAA",
                                                   "Ё",
                                                   "ё",
                                                   "Label1",
                                                   "LABEL1 "};
    return names;
}

// Random renames, adds, removes and moves to the end of the list; after each edit a lookup of
// every name answers what the walk in list order answers (the first match wins).
template <class T, class Make, class Find>
void ExpectLookupAnswersAsTheWalk(TNVList<T>& list, Make make, Find find, unsigned seed) {
    const std::vector<std::string>& names = EdgeNames();
    // The reference answer walks the list in order and returns the first name that QVSameName
    // matches.
    auto walk = [&list](const std::string& word) -> T* {
        for (int i = 0; i < list.Count(); ++i)
            if (QVSameName(list.Get(i)->GetName(), word))
                return list.Get(i);
        return nullptr;
    };
    // Objects made here are owned by the vector. A remove only erases one from the vector, so that
    // step relies on the object's destructor to take it out of the list.
    std::vector<std::unique_ptr<T>> owned;
    std::mt19937 random(seed);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    for (int step = 0; step < 400; ++step) {
        const int count = list.Count();
        // The first 20 steps always add. The list also always holds the fixture's own label or
        // band, so count is at least 1 and pick never takes a remainder by zero.
        switch (step < 20 ? 0 : pick(4)) {
        case 0:
            owned.push_back(make(names[pick(names.size())]));
            break;
        case 1: // a remove
            if (!owned.empty()) {
                const size_t i = pick(owned.size());
                owned.erase(owned.begin() + static_cast<long>(i));
            }
            break;
        case 2:
            list.Get(static_cast<int>(pick(size_t(count))))->SetName(names[pick(names.size())]);
            break;
        default: { // to the end of the list
            T* object = list.Get(static_cast<int>(pick(size_t(count))));
            list.Remove(object);
            list.Add(object);
        }
        }
        // After every edit each edge name is looked up, and the index must answer with the same
        // object as the walk, null included.
        for (const std::string& word : names)
            ASSERT_EQ(find(word), walk(word)) << "step " << step << " word " << word;
    }
}

// The hashed indexes of controls and bands answer what the walk in list order answers, after
// every rename, add, remove and reorder.
TEST_F(ManagersTest, ControlIndexAnswersAsTheWalkUnderEdits) {
    for (const std::string& a : EdgeNames())
        for (const std::string& b : EdgeNames())
            EXPECT_EQ(QVSameName(a, b), QVNameKey(a) == QVNameKey(b)) << a << " / " << b;
    TQVResManager& resolver = *Manager().ResManager;
    TKTReport* model = report.get();
    ExpectLookupAnswersAsTheWalk(
        *report->Controls,
        [model](const std::string& name) {
            return std::unique_ptr<TKTControl>(new TestControl(model, name));
        },
        [&resolver](const std::string& word) { return resolver.FindReportControl(word); }, 24);
    // Inside one evaluation as well: a rename between two evaluations is seen by the next.
    label->SetName("Renamed");
    // The lookup matches in any case, so "renamed" finds the label renamed a moment before.
    EXPECT_EQ(Eval("renamed.Value"), "int:41");
    label->SetName("Other");
    EXPECT_EQ(Check("Renamed").Type, 24); // now an unknown name: a parameter
}

TEST_F(ManagersTest, BandIndexAnswersAsTheWalkUnderEdits) {
    TQVResManager& resolver = *Manager().ResManager;
    TKTReport* model = report.get();
    ExpectLookupAnswersAsTheWalk(
        *report->Bands,
        [model](const std::string& name) {
            std::unique_ptr<TKTBand> band(new TKTDetail(model));
            band->SetName(name);
            return band;
        },
        [&resolver](const std::string& word) { return resolver.FindReportBand(word); }, 7);
    band->SetName("Renamed");
    EXPECT_EQ(Eval("renamed.KeepTogether"), "bool:false");
    band->SetName("Other");
    EXPECT_EQ(Check("Renamed").Type, 24);
}

TEST_F(ManagersTest, FieldsFollowTheRecordSetCursor) {
    TQVExpresstion parser(&Manager());
    std::string values;
    // The same parser is reused across rows and follows the cursor: 2 × 1.5 + 1 = 4, 5 × 2 + 1 =
    // 11 and 10 × 0.25 + 1 = 3.5.
    for (report->RecordSet->First(); !report->RecordSet->Eof(); report->RecordSet->Next())
        values += Show(parser.Evaluate("[Qty] * [Price] + 1")) + " ";
    EXPECT_EQ(values, "double:4 double:11 double:3.5 ");
}

TEST_F(ManagersTest, DesignerVariables) {
    const Variant date = TQVExpresstion(&Manager()).Evaluate("PrintDate");
    ASSERT_EQ(date.type(), varDate);
    // PrintDate is a whole day and PrintTime a fraction of one. In the designer, IndexNum(Pages)
    // is pending, IndexNum returns its argument as given, and GroupIndex(Qty + 1) gives 2 + 1 = 3.
    EXPECT_EQ(date.toDouble(), std::floor(date.toDouble()));
    const Variant time = TQVExpresstion(&Manager()).Evaluate("PrintTime");
    ASSERT_EQ(time.type(), varDate);
    EXPECT_LT(time.toDouble(), 1.0);
    EXPECT_EQ(Eval("IndexNum(Pages)"), "pending");
    EXPECT_EQ(Eval("IndexNum(\"a\")"), "str:a");
    EXPECT_EQ(Eval("GroupIndex(Qty + 1)"), "double:3");
}

// The print engine's answers.
class FakeRunTime : public TQVRunTime {
public:
    // A negative page means the page is not known, and "Page" then evaluates as pending.
    bool CurrentPageIndex(int& index) override {
        index = page;
        return page >= 0;
    }
    int PageCount() override { return pages; }
    bool Formatted() override { return formatted; }
    int RowCursor() override { return cursor; }
    int WindowFirstRow() override { return first; }
    int GroupCounter() override { return group; }
    // Every request is counted, including those that find no answer, so tests can check that each
    // name is asked once.
    bool RequestParaValue(const std::string& name, Variant& value) override {
        ++requests[name];
        auto found = answers.find(name);
        if (found == answers.end())
            return false;
        value = found->second;
        return true;
    }
    // The fake reads three words past the control, the "." and the key among them, and answers a
    // fixed text.
    Variant EvalControlProperty(TKTControl*, TQVExpresstion& parser) override {
        parser.NextWord(); // "."
        parser.NextWord(); // the key
        parser.NextWord();
        return Variant("positioned");
    }

    // With page 2, Page shows 3. With cursor 5, a window that starts at row 3 and group 4:
    // IndexNum() is 3 and IndexNum(10) is 12, so the argument takes the place of a start of 1
    // before the 2 rows past the window's first row is added. Index() is 6. GroupIndex(2.6) is 7.
    int page = 2, pages = 7, cursor = 5, first = 3, group = 4;
    bool formatted = false;
    std::map<std::string, Variant> answers;
    std::map<std::string, int> requests;
};

class PrintManagersTest : public ExprFixture {
protected:
    std::string PrintEval(const std::string& text) {
        TQVExpresstion parser(&printManager);
        return Show(parser.Evaluate(text));
    }
    FakeRunTime runTime;
    TQVExpManager printManager{nullptr, &runTime};
};

TEST_F(PrintManagersTest, VariablesReadTheRunTimeReport) {
    const struct {
        const char* text;
        const char* value;
        const char* errors;
    } cases[] = {
        {"Page", "int:3", ""},
        {"Pages", "pending", ""},
        {"IndexNum()", "int:3", ""},
        {"IndexNum(10)", "int:12", ""},
        {"Index()", "int:6", ""},
        {"GroupIndex(2.6)", "int:7", ""},
        {"IndexNum(Pages)", "pending", ""},
        {"IndexNum(1 / 0)", "error", "*"},
        {"IndexNum(\"a\")", "error", "*"},
        {"IndexNum(", "error", "非法符号：表达式在第9个字符后意外结束"},
        // Counters beyond the integer range are an error, never a wrapped number.
        {"IndexNum(2147483647)", "error", "整数运算溢出"},
        {"Index(2147483647)", "error", "整数运算溢出"},
        {"GroupIndex(2147483647)", "error", "整数运算溢出"},
        {"GroupIndex(2147483643)", "int:2147483647", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintEval(c.text), c.value) << c.text;
        if (std::string(c.errors) == "*")
            EXPECT_EQ(TQVCompileExp::ErrorCount(), 1) << c.text;
        else
            EXPECT_EQ(Errors(), c.errors) << c.text;
    }
    // Pages stays pending until the engine reports the pages formatted.
    runTime.formatted = true;
    EXPECT_EQ(PrintEval("Pages"), "int:7");
    runTime.page = -1;
    EXPECT_EQ(PrintEval("Page"), "pending");
}

TEST_F(PrintManagersTest, ParametersAreRequestedOncePerName) {
    runTime.answers["Rate"] = Variant(2.5);
    // A bare name and the bracketed name share one request. A name with no answer is asked once
    // and then fails again without a second request, and both names stay in the parameter
    // manager's list.
    EXPECT_EQ(PrintEval("Rate * 2"), "double:5");
    EXPECT_EQ(PrintEval("Rate + [Rate]"), "double:5");
    EXPECT_EQ(runTime.requests["Rate"], 1);
    EXPECT_EQ(PrintEval("Missing"), "error");
    EXPECT_EQ(Errors(), "未知参数\"Missing\"");
    EXPECT_EQ(PrintEval("Missing"), "error");
    EXPECT_EQ(runTime.requests["Missing"], 1);
    EXPECT_EQ(printManager.ParaManager->Params().Count(), 2);
}

TEST_F(ManagersTest, ControlPropertiesGoToThePrintEngineWhenPrinting) {
    FakeRunTime runTime;
    // With a run time attached, even a designer report's control properties come from the engine
    // rather than from the control.
    TQVExpManager manager(report.get(), &runTime);
    TQVExpresstion parser(&manager);
    EXPECT_EQ(Show(parser.Evaluate("Label1.Text & \"!\"")), "str:positioned!");
}

// A builder that answers at once.
class FakeBuilder : public TQVExpressionBuilder {
public:
    explicit FakeBuilder(int answer, std::string edited) : FAnswer(answer), FEdited(std::move(edited)) {}
    // The builder records the text it was shown, replaces it with the edited text and returns the
    // preset answer.
    int ShowModal() override {
        seen = ExpressionText;
        ExpressionText = FEdited;
        return FAnswer;
    }
    // The field is static because the manager creates the builder through the factory, and the
    // instance cannot be reached once it is released.
    static inline std::string seen;

private:
    int FAnswer;
    std::string FEdited;
};

#ifndef QV_PRINT_BUILD
TEST_F(ManagersTest, EditExpressionShowsTheBuilder) {
    std::string text = "Qty";
    // Without an installed factory, EditExpression returns false.
    EXPECT_FALSE(Manager().EditExpression(text)); // no builder installed
    auto previous = QVSetExpressionBuilderFactory(
        [](TQVExpManager*) { return std::make_unique<FakeBuilder>(1, "Qty * 2"); });
    // An answer of 1 accepts the edit, and afterwards the manager keeps no builder form. An answer
    // of 2 leaves the text as it was.
    EXPECT_TRUE(report->EditExpression(text));
    EXPECT_EQ(FakeBuilder::seen, "Qty");
    EXPECT_EQ(text, "Qty * 2");
    EXPECT_EQ(Manager().BuilderForm(), nullptr);
    QVSetExpressionBuilderFactory([](TQVExpManager*) { return std::make_unique<FakeBuilder>(2, "other"); });
    EXPECT_FALSE(Manager().EditExpression(text));
    EXPECT_EQ(text, "Qty * 2");
    // The previous factory is put back so that later tests see the builder state they started
    // with.
    QVSetExpressionBuilderFactory(previous);
}
#endif

TEST_F(ManagersTest, BuilderConfirmation) {
    std::string text = " qty*2 ";
    // Confirmation replaces the text with its normalised form, and blank text becomes "". Text
    // with errors is refused and left as it is, while a text with only warnings is accepted.
    EXPECT_TRUE(QVConfirmExpression(Manager(), text));
    EXPECT_EQ(text, "[Qty] * 2");
    text = "  ";
    EXPECT_TRUE(QVConfirmExpression(Manager(), text));
    EXPECT_EQ(text, "");
    text = "1 +";
    EXPECT_FALSE(QVConfirmExpression(Manager(), text));
    EXPECT_EQ(text, "1 +");
    text = "Unknown + 1"; // only a warning
    EXPECT_TRUE(QVConfirmExpression(Manager(), text));
}

} // namespace

// An 87-byte text of aggregates nested 15 deep around a control property once cost rows to the
// power of the depth; each inner aggregate is now walked once per evaluation.
TEST_F(ManagersTest, AggregatesNestedAroundAControlPropertyAreWalkedOncePerLevel) {
    std::string text = "Label1.Value";
    for (int level = 0; level < 15; ++level)
        text = "Sum(" + text + ")";
    // 41 × 3^15 = 41 × 14348907 = 588305187, shown with six significant digits. RowsVisited may be
    // at most 15 levels × 3 rows.
    EXPECT_EQ(Eval(text), "double:5.88305e+08"); // 41 * 3^15
    EXPECT_LE(Manager().RowResults.RowsVisited, 15 * 3);
}

#ifndef NDEBUG
// The engine runs on one thread; a debug build stops at once when another thread enters it.
TEST_F(ManagersTest, AnotherThreadEnteringTheEngineStopsADebugBuild) {
    // The first evaluation runs on the test's own thread. The evaluation on a second thread must
    // then end the process with a message that contains "one thread".
    EXPECT_EQ(Eval("1 + 1"), "double:2");
    EXPECT_DEATH(
        {
            std::thread other([this] { Eval("1 + 1"); });
            other.join();
        },
        "one thread");
}
#endif
