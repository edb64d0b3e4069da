/*
 * Tests the function registry owned by the expression manager. The registry holds 76 entries of 63
 * distinct names, in six categories, and builds the builder's tree and lists from them. Each entry
 * carries its category, syntax, description, insert text and two closures for checking and
 * evaluating. Checks of calls are also traced: their normalised text, result type and messages.
 */
#include "ExprFixture.h"

#include "expr/functions/QVFuncManager.h"

#include <gtest/gtest.h>

namespace {

class FuncRegistryTest : public ExprFixture {};

TEST_F(FuncRegistryTest, SeventySixEntriesOfSixtyThreeFunctions) {
    auto& functions = static_cast<TQVFuncManager&>(*Manager().FuncManager);
    // There are 76 entries but 63 names, because 13 names are registered a second time in another
    // category.
    EXPECT_EQ(functions.Parts().Count(), 76);
    EXPECT_EQ(functions.Report, report.get());

    TQVTree tree;
    functions.FillTree(tree, nullptr);
    TQVTreeNode* root = tree.Roots[0].get();
    TQVListItems list;
    // The list for the root holds each name once, 63 in all. The category lists below add up to 11
    // + 24 + 17 + 4 + 5 + 15 = 76, because a doubled name appears in each of its categories.
    functions.FillList(list, root);
    EXPECT_EQ(list.Count(), 63);
    EXPECT_EQ(list.Items[0].Text, "Abs");
    EXPECT_EQ(list.Items[62].Text, "UCase");
    const struct {
        const char* category;
        int count;
        const char* first;
    } categories[] = {
        {"算术", 11, "Abs"},   {"转换", 24, "CBool"}, {"日期/时间", 17, "Date"},
        {"检查", 4, "IsDate"}, {"统计", 5, "Avg"},    {"字符串", 15, "Mid"},
    };
    ASSERT_EQ(root->Children.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(root->Children[i]->Text, categories[i].category);
        functions.FillList(list, root->Children[i].get());
        EXPECT_EQ(list.Count(), categories[i].count) << categories[i].category;
        EXPECT_EQ(list.Items[0].Text, categories[i].first) << categories[i].category;
    }
}

TEST_F(FuncRegistryTest, EntriesCarryTheirTexts) {
    auto& functions = static_cast<TQVFuncManager&>(*Manager().FuncManager);
    EXPECT_TRUE(functions.Exists("Abs"));
    // Lookups keep case, so only "Abs" is found.
    EXPECT_FALSE(functions.Exists("abs"));
    TQVPart* year = functions.Find("Year");
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->Category, "转换"); // the first of its two entries
    EXPECT_EQ(year->Syntax, "Year(<日期>)");
    TQVPart* typeName = functions.FindByName("TypeName");
    ASSERT_NE(typeName, nullptr);
    EXPECT_EQ(typeName->Syntax, "TypeName(<值>) ");
    EXPECT_EQ(functions.GetDescription("", nullptr, "", functions.Find("Abs")), "求绝对值");
    EXPECT_EQ(functions.GetInsertText("", nullptr, "", functions.Find("String")),
              "String(<个数>,<重复个数>,<字符串>)");

    // Every entry has both closures; the doubled entries share the first one's behaviour.
    int doubled = 0;
    for (int i = 0; i < functions.Parts().Count(); ++i) {
        TQVPart* part = functions.Parts()[i];
        EXPECT_TRUE(part->OnCheck && part->OnEvaluate) << part->Name;
        // Find returns the first entry of a name, so each later entry of that name differs from it
        // and is counted here.
        if (functions.Find(part->Name) != part)
            ++doubled;
    }
    EXPECT_EQ(doubled, 13);
}

TEST_F(FuncRegistryTest, ChecksFollowTheProtocol) {
    const struct {
        const char* text;
        const char* normalised;
        int type;
        const char* errors;
    } cases[] = {
        {"Now()", "Now()", 22, ""},
        {"Now", "Now()", 22, "缺少 ( |缺少 ) "},
        {"CDbl( 2 )", "CDbl(2)", 13, ""},
        {"Left( 12 , 1 )", "Left(12,1)", 21, ""},
        {"Mid(12,1)", "Mid(12,1,)", 21, "缺少 , |非法符号\")\"|缺少 ) "},
        {"DateSerial(2024, 1, 2)", "DateSerial(2024,1,2)", 22, ""},
    };
    for (const auto& c : cases) {
        const ELEMENT_STRUNCT checked = Check(c.text);
        EXPECT_EQ(checked.Text, c.normalised) << c.text;
        EXPECT_EQ(checked.Type, c.type) << c.text;
        EXPECT_EQ(Errors(), c.errors) << c.text;
    }
}

} // namespace
