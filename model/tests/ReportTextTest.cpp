// The report text's tables and walks: each control kind makes the model its element names, the
// band list is sorted by exact names, and what the walks cannot place goes back to the caller.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/KTControl.h"
#include "model/KTReport.h"
#include "model/QVReportText.h"
#include "platform/ErrorChannel.h"
#include "utility/NVMsgFields.h"

namespace {

// Builds one model per registered control kind and checks that its class name is the kind's
// element name and that lookups by code and by name both return that same table entry.
TEST(ReportTextTables, EachControlKindMakesTheModelItsElementNames) {
    TKTReport report;
    std::set<int> codes;
    std::set<std::string> names;
    for (const TKTControlKind& kind : QVControlKinds()) {
        // The model gets a null parent but the report as owner; unique_ptr destroys it at the end
        // of each pass.
        std::unique_ptr<TKTControl> model(kind.CreateModel(nullptr, &report));
        EXPECT_EQ(model->ClassName(), kind.ElementName);
        EXPECT_EQ(QVFindControlKind(kind.Code), &kind);
        EXPECT_EQ(QVFindControlKind(std::string(kind.ElementName)), &kind);
        codes.insert(kind.Code);
        names.insert(kind.ElementName);
    }
    // Codes are not contiguous, so a lookup by a missing code such as 2 must return null rather
    // than index a table.
    EXPECT_EQ(codes, (std::set<int>{1, 3, 4, 17, 18, 20, 21}));
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(QVFindControlKind(2), nullptr);
    // Name lookup is case-sensitive: the lowercase spelling of a real kind name is not found.
    EXPECT_EQ(QVFindControlKind(std::string("tktedit")), nullptr);
    EXPECT_EQ(report.Controls->Count(), 0); // each model left the list as it went
}

TEST(ReportTextTables, BandListGoesToTheCallerByExactName) {
    TNVMsgFields list("<TQVPageFooter=/><TQVGroup=<Field='a'/>/><tqvdetail=/><TQVDetail=<X='1'/>/><TQVBand=/>"
                      "<TQVPageHeader=/>");
    std::vector<std::string> seen;
    // Three callbacks: a known band kind with its element, a group element, and the name of
    // anything else.
    QVReadBandList(&list, {[&](const TKTBandKindInfo& kind, TNVMsgField* element) {
                               seen.push_back(std::to_string(kind.Kind) + " " + element->GetFieldName());
                           },
                           [&](TNVMsgField* element) { seen.push_back("group " + element->GetFieldName()); },
                           [&](const std::string& name) { seen.push_back("unknown " + name); }});
    // Calls come in text order, not kind order, and the kind number is the position in
    // QVBandKinds: TQVPageHeader 0, TQVDetail 3, TQVPageFooter 6; "tqvdetail" and "TQVBand" match
    // no exact name.
    EXPECT_EQ(seen, (std::vector<std::string>{"6 TQVPageFooter", "group TQVGroup", "unknown tqvdetail",
                                              "3 TQVDetail", "unknown TQVBand", "0 TQVPageHeader"}));
    // The kinds stand in the order a text lists them.
    std::vector<std::string> order;
    for (const TKTBandKindInfo& kind : QVBandKinds())
        order.push_back(kind.ElementName);
    EXPECT_EQ(order,
              (std::vector<std::string>{"TQVPageHeader", "TQVReportHeader", "TQVDetailHeader", "TQVDetail",
                                        "TQVDetailFooter", "TQVReportFooter", "TQVPageFooter"}));
}

TEST(ReportTextTables, ControlElementLoadsItsRecordOrGoesBackUnknown) {
    TKTReport report;
    TNVMsgFields list("<TKTLabel=<Name='L'/><Left='7'/>/><TKTLabl=<Name='X'/>/><TKTLine=/>");
    std::vector<std::unique_ptr<TKTControl>> made;
    std::vector<std::string> unknown;
    for (int i = 0; i < list.GetFieldCount(); ++i)
        QVReadControlElement(
            list.GetFields(i),
            [&](const TKTControlKind& kind) {
                // The factory creates and keeps the model, then returns it so the reader can load
                // the element's record into it.
                made.emplace_back(kind.CreateModel(nullptr, &report));
                return made.back().get();
            },
            [&](const std::string& name) { unknown.push_back(name); });
    // TKTLine has an empty record and is still made; only the misspelled TKTLabl comes back
    // unknown.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->GetName(), "L");
    EXPECT_EQ(made[0]->GetLeft(), 7);
    EXPECT_EQ(made[1]->ClassName(), "TKTLine");
    EXPECT_EQ(unknown, (std::vector<std::string>{"TKTLabl"}));
}

} // namespace
