// The object root: typed properties, the change protocol, saving, loading and copying.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/KTObject.h"
#include "model/QVPropertyContain.h"
#include "platform/ErrorChannel.h"
#include "utility/NVMsgFields.h"

namespace {

// A model object with one property of each kind and a protocol that records and can refuse.
class Sample : public TKTObject {
public:
    // Passing false skips the ChangeFlags call on Count in DefineProperties, so a subclass can
    // make its own flag lookup the only one reported.
    explicit Sample(bool withFlagLookup = true)
        : TKTObject(nullptr, nullptr), withFlagLookup_(withFlagLookup) {
        // These values equal the defaults registered in DefineProperties (7, true, "abc"), so a
        // fresh Sample saves to an empty string.
        SetCount(7);
        SetShown(true);
        SetText("abc");
        // The three setters above go through ChangeProperty and so push their keys; clearing
        // leaves each test starting with an empty change log.
        changed.clear();
    }
    // Registration order is base properties first (Name), then Count, Shown, Text; Save writes in
    // this order, and Load and AssignTo walk it too. Each setter closure calls the public setter,
    // so writes through a TQVProperty also pass PropertyChanging and PropertyChanged.
    void DefineProperties() override {
        TKTObject::DefineProperties();
        // The first argument is the default: Save omits a value equal to it, and Load restores it
        // when the field is missing.
        AddIntProperty(
            7, "Count", "数", [this](int v) { SetCount(v); }, [this] { return count_; });
        AddBoolProperty(
            true, "Shown", "显示", [this](bool v) { SetShown(v); }, [this] { return shown_; });
        AddStringProperty(
            "abc", "Text", "文本", [this](const std::string& v) { SetText(v); }, [this] { return text_; });
        // pfNoFormatCopy makes AssignFormatTo skip Count; the last two arguments are the source
        // and line recorded if the key is not found, as the Broken test checks.
        if (withFlagLookup_)
            ChangeFlags("Count", pfNoFormatCopy, 0, "Sample", 1);
    }
    std::string ClassName() const override { return "Sample"; }
    // Exact, case-sensitive match on this class's name first, then the base chain answers for
    // TKTObject and its ancestors.
    bool IsClass(const std::string& name) const override {
        return name == "Sample" || TKTObject::IsClass(name);
    }

    // ChangeProperty runs the store closure only when PropertyChanging returns true, and then
    // calls PropertyChanged; a refusal leaves count_ unchanged and records no error.
    void SetCount(int v) {
        ChangeProperty("Count", Variant(v), [&] { count_ = v; });
    }
    void SetShown(bool v) {
        ChangeProperty("Shown", Variant(v), [&] { shown_ = v; });
    }
    void SetText(const std::string& v) {
        ChangeProperty("Text", Variant(v), [&] { text_ = v; });
    }

    // Throwing here, rather than refusing, lets tests check that an exception stops AssignTo and
    // Load and is recorded as an error message.
    bool PropertyChanging(const std::string& key, const Variant& value) override {
        if (throwOn == key)
            throw std::runtime_error("setter failed");
        return refused.count(key) == 0;
    }
    // Records keys in the order the protocol reports them, each after its value is stored.
    bool PropertyChanged(const std::string& key) override {
        changed.push_back(key);
        return true;
    }

    // Fields are public so tests can read stored values directly and steer PropertyChanging
    // through refused and throwOn.
    bool withFlagLookup_ = true;
    int count_ = 0;
    bool shown_ = false;
    std::string text_;
    // Keys whose changes PropertyChanging refuses.
    std::set<std::string> refused;
    // Key whose change makes PropertyChanging throw.
    std::string throwOn;
    std::vector<std::string> changed;
};

// Another class sharing some keys, one of them ("Text") with another type, in another order.
class Other : public TKTObject {
public:
    Other() : TKTObject(nullptr, nullptr) {}
    // Registers Text as an integer and puts Count third, so copying from Sample must match by key
    // and type rather than by position.
    void DefineProperties() override {
        TKTObject::DefineProperties();
        AddIntProperty(
            0, "Text", "文本", [this](int v) { text_ = v; }, [this] { return text_; });
        AddIntProperty(
            0, "Extra", "额外", [this](int v) { extra_ = v; }, [this] { return extra_; });
        AddIntProperty(
            0, "Count", "数", [this](int v) { count_ = v; }, [this] { return count_; });
    }
    int text_ = 0, extra_ = 0, count_ = 0;
};

// Renders an object's Save output as field text, empty when every property is at its default.
std::string saved(TKTObject& object) {
    TNVMsgFields fields;
    object.Save(&fields);
    return fields.GetMsgFieldsStr();
}

// ErrorChannel is global; clearing it before and after each test keeps error counts and messages
// per test.
class ModelCoreObject : public ::testing::Test {
protected:
    void SetUp() override { ErrorChannel::clear(); }
    void TearDown() override { ErrorChannel::clear(); }
    static std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const auto& r : ErrorChannel::records())
            out.push_back(r.message);
        return out;
    }
};

TEST_F(ModelCoreObject, NamePropertyAndClassChain) {
    Sample s;
    // Name comes from TKTObject::DefineProperties and is registered before any subclass property.
    TQVProperty* name = s.Properties->Find("Name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(s.Properties->First(), name);
    EXPECT_EQ(name->Flags, pfStored | pfInExpressions | pfNoFormatCopy);
    EXPECT_EQ(name->DisplayName, "名称");
    // A new object starts in the designing state.
    EXPECT_TRUE(s.State.Contains(osDesigning));
    EXPECT_FALSE(s.State.Contains(osPrinting));
    EXPECT_EQ(s.Properties->Find("name"), nullptr); // keys are case-sensitive

    EXPECT_TRUE(s.IsClass("Sample"));
    EXPECT_TRUE(s.IsClass("TKTObject"));
    EXPECT_TRUE(s.IsClass("TQVObject"));
    EXPECT_FALSE(s.IsClass("tqvobject"));
    EXPECT_FALSE(s.IsClass("TKTReport"));

    // Default editors where none was given.
    EXPECT_NE(dynamic_cast<TQVPropertyContain::TQVNameProEditBox*>(name->Attribute.get()), nullptr);
    EXPECT_NE(
        dynamic_cast<TQVPropertyContain::TQVIntegerProEditBox*>(s.Properties->Find("Count")->Attribute.get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<TQVPropertyContain::TQVBoolProPickBox*>(s.Properties->Find("Shown")->Attribute.get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<TQVPropertyContain::TQVStringProEditBox*>(s.Properties->Find("Text")->Attribute.get()),
        nullptr);
}

// Include takes an int and ignores values outside the set's members; Bits gives one bit per
// member, here osLoading as 0x01 and osPrinting as 0x20.
TEST_F(ModelCoreObject, StateSetIgnoresValuesOutsideIt) {
    TKTObjectState state;
    state.Include(9);
    state.Include(-1);
    EXPECT_TRUE(state.Empty());
    state.Include(osLoading);
    state.Include(osPrinting);
    EXPECT_EQ(state.Bits(), 0x21);
    state.Exclude(osLoading);
    EXPECT_EQ(state.Bits(), 0x20);
}

TEST_F(ModelCoreObject, ChangeProtocolRefusesSilentlyAndTellsAfterStoring) {
    Sample s;
    // A refused change stores nothing, reports no change and records no error.
    s.refused.insert("Count");
    s.SetCount(99);
    EXPECT_EQ(s.count_, 7);
    EXPECT_TRUE(s.changed.empty());
    EXPECT_EQ(NVGetErrorCount(), 0);

    s.SetText("x");
    EXPECT_EQ(s.text_, "x");
    EXPECT_EQ(s.changed, std::vector<std::string>{"Text"});

    // The property's setter closure is the public setter, so it runs the protocol too.
    s.Properties->Find("Count")->SetAsInteger(5);
    // Count is still refused, so the value stays 7.
    EXPECT_EQ(s.count_, 7);
}

TEST_F(ModelCoreObject, SaveWritesOnlyNonDefaultsInRegistrationOrder) {
    Sample s;
    // All properties start at their defaults, so nothing is written.
    EXPECT_EQ(saved(s), "");
    s.SetText("it's");
    s.SetCount(-3);
    s.SetShown(false);
    s.SetName("S1");
    // Each field is <Key='value'/>; a quote in a value closes the quoted part, appears as #39 and
    // reopens it. Order follows registration (Name, Count, Shown, Text), not the order of the
    // calls above.
    EXPECT_EQ(saved(s), "<Name='S1'/><Count='-3'/><Shown='false'/><Text='it'#39's'/>");
    // Save leaves osSaving cleared afterwards.
    EXPECT_FALSE(s.State.Contains(osSaving));
}

// Load sets every registered property: from its field if present, otherwise to its default. Each
// goes through the protocol, so a refused key keeps its value and only accepted changes are
// logged.
TEST_F(ModelCoreObject, LoadGoesThroughTheProtocolAndResetsMissingFields) {
    Sample s;
    s.SetName("S1");
    s.SetText("changed");
    s.changed.clear();
    s.refused.insert("Shown");

    TNVMsgFields fields("<Count='x12'/><Shown='false'/>");
    s.Load(&fields);
    EXPECT_EQ(s.count_, 0);     // present but not a number: 0, not the default
    EXPECT_EQ(s.text_, "abc");  // missing: the default
    EXPECT_EQ(s.GetName(), ""); // missing name: empty
    EXPECT_TRUE(s.shown_);      // refused: stays
    EXPECT_FALSE(s.State.Contains(osLoading));
    // Shown is absent because it was refused; Name went from "S1" to empty, Count from 7 to 0 and
    // Text from "changed" to "abc".
    EXPECT_EQ(s.changed, (std::vector<std::string>{"Name", "Count", "Text"}));
}

TEST_F(ModelCoreObject, NumberBeyondIntRangeLoadsAsZero) {
    Sample s;
    TNVMsgFields fields("<Count='99999999999'/>");
    // The value exceeds the int range; parsing yields 0 instead of throwing or wrapping.
    EXPECT_NO_THROW(s.Load(&fields));
    EXPECT_EQ(s.count_, 0);
}

TEST_F(ModelCoreObject, SetAsTextParsesPerType) {
    struct Case {
        const char* key;
        const char* text;
        const char* expected; // GetAsText afterwards
        const char* error;    // message prefix, or null
    };
    // Failed parses leave the default (7 for Count, true for Shown) and record exactly one error
    // quoting the text; booleans are trimmed and case-insensitive, while strings keep their
    // spaces.
    const Case cases[] = {
        {"Count", "42", "42", nullptr},
        {"Count", "-8", "-8", nullptr},
        {"Count", "4x", "7", "非数字数据\"4x\""},
        {"Count", "", "7", "非数字数据\"\""},
        {"Shown", "  FALSE ", "false", nullptr},
        {"Shown", "True", "true", nullptr},
        {"Shown", "yes", "true", "非布儿数据\"yes\""},
        {"Text", "  kept  ", "  kept  ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + c.text);
        // Cleared per case because the fixture clears only once per test.
        ErrorChannel::clear();
        Sample s;
        s.Properties->Find(c.key)->SetAsText(c.text);
        EXPECT_EQ(s.Properties->Find(c.key)->GetAsText(), c.expected);
        if (c.error) {
            ASSERT_EQ(messages().size(), 1u);
            EXPECT_EQ(messages()[0], c.error);
        } else {
            EXPECT_EQ(NVGetErrorCount(), 0);
        }
    }
}

// Text is a string property: the integer, boolean and double accessors each record a failed check
// and return a zero value, so three reads and one write give four records.
TEST_F(ModelCoreObject, UnimplementedAccessorsAreFailedChecks) {
    Sample s;
    TQVProperty* text = s.Properties->Find("Text");
    EXPECT_EQ(text->GetAsInteger(), 0);
    EXPECT_FALSE(text->GetAsBoolean());
    EXPECT_EQ(text->GetAsDouble(), 0.0);
    text->SetAsDouble(1.5);
    const auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(records[0].isAssert);
    EXPECT_EQ(records[0].source, "QVProperty");
    EXPECT_EQ(records[0].line, 42);
    // The failed SetAsDouble leaves the string untouched.
    EXPECT_EQ(text->GetAsText(), "abc");
}

TEST_F(ModelCoreObject, AssignCopiesEveryKeyButFormatCopySkipsNameAndMarkedOnes) {
    Sample a, b;
    a.SetName("A");
    a.SetCount(1);
    a.SetShown(false);
    a.SetText("t");

    // AssignFormatTo leaves Name and the pfNoFormatCopy-marked Count alone on the destination;
    // Shown and Text are copied.
    EXPECT_TRUE(a.AssignFormatTo(&b));
    EXPECT_EQ(b.GetName(), "");
    EXPECT_EQ(b.count_, 7); // carries pfNoFormatCopy
    EXPECT_FALSE(b.shown_);
    EXPECT_EQ(b.text_, "t");

    // Assign copies every key, Name and Count included.
    EXPECT_TRUE(b.Assign(&a));
    EXPECT_EQ(b.GetName(), "A");
    EXPECT_EQ(b.count_, 1);
}

TEST_F(ModelCoreObject, AssignBetweenClassesCopiesSharedKeysOfTheSameType) {
    Sample a;
    a.SetCount(12);
    Other o;
    // "Text" differs in type: one error; "Count" stands at a lower index in the destination.
    EXPECT_TRUE(a.AssignTo(&o));
    EXPECT_EQ(o.count_, 12);
    // The type-mismatched Text is skipped, yet the copy goes on and AssignTo still returns true.
    EXPECT_EQ(o.text_, 0);
    // Extra has no matching key in Sample and keeps its value.
    EXPECT_EQ(o.extra_, 0);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "属性\"Text\"出现错误");
}

TEST_F(ModelCoreObject, ExceptionInASetterStopsTheCopy) {
    Sample a, b;
    a.SetShown(false);
    a.SetText("t");
    b.throwOn = "Shown";
    // The destination's PropertyChanging throws on Shown; AssignTo records the message and returns
    // false.
    EXPECT_FALSE(a.AssignTo(&b));
    // The key whose change threw is not stored.
    EXPECT_TRUE(b.shown_);
    EXPECT_EQ(b.text_, "abc"); // after the failure: not copied
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "setter failed");
}

TEST_F(ModelCoreObject, ExceptionWhileLoadingIsRecordedAndEndsTheLoad) {
    Sample s;
    s.throwOn = "Shown";
    TNVMsgFields fields("<Shown='false'/>");
    // Load reports the exception by returning false.
    EXPECT_FALSE(s.Load(&fields));
    // The loading state is cleared even when a setter throws.
    EXPECT_FALSE(s.State.Contains(osLoading));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "setter failed");
}

TEST_F(ModelCoreObject, MsgFieldsRoundTripBetweenObjects) {
    Sample a, b;
    a.SetName("A");
    a.SetCount(3);
    a.SetText("多行");
    // GetMsgFields and SetMsgFields carry the whole property set as text; the multi-byte Text
    // survives the trip.
    b.SetMsgFields(a.GetMsgFields());
    EXPECT_EQ(saved(b), saved(a));
}

TEST_F(ModelCoreObject, FailedFlagLookupIsReportedAndConstructionGoesOn) {
    struct Broken : Sample {
        // Sample(false) drops its own lookup, so the only recorded error is the one for "Missing".
        Broken() : Sample(false) {}
        void DefineProperties() override {
            Sample::DefineProperties();
            ChangeFlags("Missing", pfNoFormatCopy, 0, "Broken", 31);
        }
    } b;
    // The bad lookup adds no property: Name, Count, Shown and Text remain.
    EXPECT_EQ(b.Properties->Count(), 4);
    const auto records = ErrorChannel::records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "非法属性");
    // Source and line are the ones passed to ChangeFlags.
    EXPECT_EQ(records[0].source, "Broken");
    EXPECT_EQ(records[0].line, 31);
}

} // namespace
