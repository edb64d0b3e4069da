// The print control's build of the model core: no editor attributes, no links, no closures,
// no expression manager; objects start in the printing state; Name has no format-copy mark.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/KTBand.h"
#include "model/KTGroup.h"
#include "model/KTReport.h"
#include "platform/ErrorChannel.h"
#include "utility/NVMsgFields.h"

#ifndef QV_PRINT_BUILD
#error "this test belongs to the print build"
#endif

template <class T>
concept HasAttribute = requires(T t) {
    t.Attribute;
};
template <class T>
concept HasLink = requires(T t) {
    t.Link;
};
template <class T>
concept HasHostCalls = requires(T t) {
    t.OnGetFields;
    t.ExpManager;
    t.LoadFields();
};
template <class T>
concept CanSave = requires(const T t, TNVMsgFields* f) {
    t.Save(f);
};

static_assert(!HasAttribute<TQVProperty>);
static_assert(!HasLink<TQVProperty>);
static_assert(!HasHostCalls<TKTReport>);
static_assert(!CanSave<TKTGroup>);

TEST(ModelCorePrintBuild, ObjectsArePrintingAndNameIsFormatCopied) {
    ErrorChannel::clear();
    TKTReport report;
    EXPECT_TRUE(report.TKTObject::State.Contains(osPrinting));
    EXPECT_FALSE(report.TKTObject::State.Contains(osDesigning));
    EXPECT_EQ(report.Properties->Find("Name")->Flags, 3);
    EXPECT_NE(report.RecordSet, nullptr);

    auto* detail = new TKTDetail(&report);
    EXPECT_EQ(detail->Properties->Find("Name")->Flags, 3);
    EXPECT_EQ(detail->GetWidth(), 160);
    EXPECT_EQ(NVGetErrorCount(), 0);
}

TEST(ModelCorePrintBuild, ReadsWhatTheDesignerWrote) {
    TKTReport report;
    TKTDetail detail(&report);
    TNVMsgFields record("<Name='Rows'/><Height='12'/><Visible='false'/><FillBlankRows='true'/>");
    detail.Load(&record);
    EXPECT_EQ(detail.GetName(), "Rows");
    EXPECT_EQ(detail.GetHeight(), 12);
    EXPECT_FALSE(detail.GetVisible());
    EXPECT_TRUE(detail.GetFillBlankRows());
    TNVMsgFields again;
    detail.Save(&again);
    EXPECT_EQ(again.GetMsgFieldsStr(),
              "<Name='Rows'/><Visible='false'/><Height='12'/><FillBlankRows='true'/>");

    TKTGroup group(&report);
    TNVMsgFields g("<Field='[Region]'/><GroupType='9'/><GroupInterval='10'/>");
    group.Load(&g);
    EXPECT_EQ(group.GroupType, 9);
    EXPECT_EQ(group.GroupInterval, 10);

    // Format copy in the print build copies the name too: the mark is a designer rule.
    TKTDetail other(&report);
    detail.AssignFormatTo(&other);
    EXPECT_EQ(other.GetName(), "Rows");
}
