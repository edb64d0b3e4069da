// The print control as a container sees it: its registered classes, made by identifier, its
// form's font, and the site that may veto a change of a form member and is told after it.
#include "print/tests/control/ControlTestSupport.h"

#include "platform/ClassRegistry.h"
#include "print/QVPrintX.h"

#include <QWidget>

namespace qvtest {
namespace {

class PrintControlClasses : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorChannel::clear();
        ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
    }
    void TearDown() override { ClassRegistry::SetRegistrationFile({}); }
    std::string error;
};

TEST_F(PrintControlClasses, RegistersTheControlAndItsFiveAutomationClasses) {
    std::vector<std::string> seen;
    for (const ClassRegistry::Entry& e : ClassRegistry::ReadEntries(QV_CLASSES_FILE))
        if (e.ProgId.rfind("QVPrint.", 0) == 0)
            seen.push_back(e.ProgId + "=" + e.Description);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"QVPrint.QVPrintX=QVPrintX Control", "QVPrint.PQVField=字段对象",
                                        "QVPrint.PQVFields=字段集合，包含 Recordset 对象的所有 Field 对象。",
                                        "QVPrint.PQVRecordSet=记录集对象", "QVPrint.PQVObject=业务对象",
                                        "QVPrint.PQVPara=用户自定义参数"}));

    // Each made by its identifier for its own interface and no other; made outside an event, an
    // object is empty and says so instead of reaching any data.
    auto field = Ref<IPQVField>::Adopt(ClassRegistry::Create<IPQVField>(QVPrintClass::PQVField, error));
    auto fields =
        Ref<IPQVFields>::Adopt(ClassRegistry::Create<IPQVFields>(QVPrintClass::PQVFieldsProgId, error));
    auto rs =
        Ref<IPQVRecordSet>::Adopt(ClassRegistry::Create<IPQVRecordSet>(QVPrintClass::PQVRecordSet, error));
    auto object =
        Ref<IPQVObject>::Adopt(ClassRegistry::Create<IPQVObject>(QVPrintClass::PQVObjectProgId, error));
    auto para = Ref<IPQVPara>::Adopt(ClassRegistry::Create<IPQVPara>(QVPrintClass::PQVPara, error));
    ASSERT_TRUE(field && fields && rs && object && para) << error;
    EXPECT_FALSE(ClassRegistry::Create<IPQVField>(QVPrintClass::PQVFields, error));
    EXPECT_FALSE(ClassRegistry::Create<IPQVPara>(QVPrintClass::PQVObjectProgId, error));

    std::string name = "kept";
    EXPECT_TRUE(field->GetName(name).ok());
    EXPECT_EQ(name, "kept");
    int count = 7;
    rs->GetRecordCount(count);
    EXPECT_EQ(count, 7);
    IPQVFields* own = reinterpret_cast<IPQVFields*>(1);
    rs->GetFields(own);
    EXPECT_EQ(own, nullptr);
    object->GetName(name);
    para->GetName(name);
    fields->Refresh();
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(Errors(), "数据集对象为空，不能进行当前操作\n数据集对象为空，不能进行当前操作\n"
                        "业务对象为空，不能进行当前操作\n参数对象为空，不能进行当前操作\n"
                        "数据集对象为空，不能进行当前操作\n");
}

class VetoingSite : public IQVPrintXSite {
public:
    bool OnRequestEdit(const std::string& member) override {
        asked.push_back(member);
        return member != veto;
    }
    void OnChanged(const std::string& member) override { changed.push_back(member); }
    std::string veto;
    std::vector<std::string> asked, changed;
};

TEST_F(PrintControlClasses, TheSiteVetoesOrIsToldOfEachFormMember) {
    auto control = Ref<IQVPrintX>::Adopt(ClassRegistry::Create<IQVPrintX>(QVPrintClass::QVPrintX, error));
    ASSERT_TRUE(control) << error;

    // The form's font: 宋体 with a 12 px character height.
    std::string font;
    control->GetFont(font);
    EXPECT_EQ(font, "宋体;-2147483640;-12;0;");
    EXPECT_EQ(control->Widget()->font().pixelSize(), 12);

    VetoingSite site;
    site.veto = "Caption";
    control->SetSite(&site);
    const Status vetoed = control->SetCaption("Other");
    EXPECT_TRUE(vetoed.ok());
    EXPECT_TRUE(vetoed.unchanged());
    std::string caption;
    control->GetCaption(caption);
    EXPECT_EQ(caption, "QVPrintX");

    const Status colour = control->SetColor(0x00FF0000);
    EXPECT_TRUE(colour.ok());
    EXPECT_FALSE(colour.unchanged());
    ASSERT_TRUE(control->SetEnabled(false).ok());
    ASSERT_TRUE(control->SetVisible(false).ok());
    ASSERT_TRUE(control->SetFont("黑体;255;-16;1;").ok());
    EXPECT_FALSE(control->SetFont("no font text").ok()); // refused before the site is asked
    int value = 0;
    bool enabled = true;
    control->GetColor(value);
    control->GetEnabled(enabled);
    control->GetFont(font);
    EXPECT_EQ(value, 0x00FF0000);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(font, "黑体;255;-16;1;");
    EXPECT_EQ(control->Widget()->font().pixelSize(), 16);
    EXPECT_EQ(site.asked, (std::vector<std::string>{"Caption", "Color", "Enabled", "Visible", "Font"}));
    EXPECT_EQ(site.changed, (std::vector<std::string>{"Color", "Enabled", "Visible", "Font"}));

    // A vetoed font stays as it was.
    site.veto = "Font";
    EXPECT_TRUE(control->SetFont("楷体;0;-20;0;").unchanged());
    control->GetFont(font);
    EXPECT_EQ(font, "黑体;255;-16;1;");

    // Without a site every change is made.
    control->SetSite(nullptr);
    ASSERT_TRUE(control->SetCaption("Other").ok());
    control->GetCaption(caption);
    EXPECT_EQ(caption, "Other");
}

} // namespace
} // namespace qvtest
