// The model's two requests (choose the data object, list its fields) as events, and the
// automation objects they pass. The requests are raised by the tool windows inside the control,
// so these tests build the control's implementation into the program and reach its model.
#include "designer/control/tests/DesignControlSupport.h"

#include "designer/QVReport.h"
#include "designer/control/QVDesignXImpl.h"
#include "model/KTReport.h"
#include "model/QVExchange.h"

namespace qvtest {
namespace {

// Builds the implementation directly and advises two recording sinks, a then b, so the shared log
// shows the order in which events were delivered.
class ModelRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorChannel::clear();
        // The raw pointer reaches Report(); the Ref in control holds the only reference and ends
        // the control when reset.
        impl = new TQVDesignXImpl;
        control = impl;
        control->Advise(&a);
        control->Advise(&b);
    }
    // Cleared so that the next test's Messages() starts empty.
    void TearDown() override { ErrorChannel::clear(); }
    TKTReport& Model() { return *impl->Report()->GetModel(); }
    // Formats each model field as name/dataType/ctrType, for comparison with the answers the sinks
    // gave.
    std::vector<std::string> FieldsOfModel() {
        std::vector<std::string> out;
        for (int i = 0; i < Model().Fields->Count(); ++i) {
            const _QVFieldXch* f = Model().Fields->Get(i);
            out.push_back(f->Name + "/" + std::to_string(f->DataType) + "/" +
                          std::to_string(f->DefaultCtrType));
        }
        return out;
    }

    std::vector<std::string> log;
    RecordingSink a{"a", &log}, b{"b", &log};
    TQVDesignXImpl* impl = nullptr;
    Ref<IQVDesignX> control;
};

TEST_F(ModelRequests, SelectObjectWritesTheChosenObjectIntoTheReportsRecord) {
    Ref<IDQVObject> kept;
    // Sink a writes through the interface, while b writes through the raw record pointer. Both
    // reach the same ObjectSource.
    a.onSelect = [&](IDQVObject* object) {
        EXPECT_TRUE(object->SetName("orders").ok());
        EXPECT_TRUE(object->SetType(1).ok());
        kept = object;
    };
    b.onSelect = [&](IDQVObject* object) {
        // The driver writes through the record's address.
        _QVObjectXch* record = nullptr;
        ASSERT_TRUE(object->GetBuffObject(record).ok());
        ASSERT_EQ(record, &Model().ObjectSource);
        record->ID = 7;
        std::string name;
        object->GetName(name);
        record->Description = "seen " + name;
    };
    // The request succeeds when no handler recorded an error.
    ASSERT_TRUE(Model().SelectObject());
    EXPECT_EQ(log, (std::vector<std::string>{"a:SelectObject", "b:SelectObject"}));
    std::string text;
    ASSERT_TRUE(control->GetReportStruct(text).ok());
    // The saved text shows a's name and type together with b's ID and description, so both ways of
    // writing landed in the one record.
    EXPECT_NE(text.find("<ObjectSource=<Name='orders'/><ID='7'/><Type='1'/><Description='seen orders'/>/>"),
              std::string::npos)
        << text;

    // Kept past its event, the object reaches nothing: it answers the empty-object error.
    std::string name = "untouched";
    // Preset to a real address, to show that GetBuffObject sets it to null.
    _QVObjectXch* record = &Model().ObjectSource;
    EXPECT_TRUE(kept->GetName(name).ok());
    EXPECT_TRUE(kept->SetName("late").ok());
    EXPECT_TRUE(kept->GetBuffObject(record).ok());
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(Model().ObjectSource.Name, "orders");
    // Three calls give two messages: GetName and SetName record the error, while GetBuffObject
    // only answers null.
    EXPECT_EQ(Messages(), std::vector<std::string>(2, "业务对象为空，不能进行当前操作"));
    // And after the control is gone.
    ErrorChannel::clear();
    // Releasing the last reference ends the control; the object kept by the sink must still answer
    // without crashing.
    control = Ref<IQVDesignX>();
    EXPECT_TRUE(kept->SetID(3).ok());
    EXPECT_EQ(Messages(), std::vector<std::string>(1, "业务对象为空，不能进行当前操作"));
}

TEST_F(ModelRequests, GetFieldsDeliversTheFieldsInOrderAndAnEmptyAnswerLeavesNone) {
    Ref<IDQVFields> keptFields;
    Ref<IDQVField> keptField;
    a.onFields = [&](IDQVObject* object, IDQVFields* fields) {
        std::string source;
        object->GetName(source);
        EXPECT_EQ(source, Model().ObjectSource.Name);
        fields->Append("amount", 3, 1);
        fields->Append("paid", 4, 3);
        fields->Append("photo", 5, 4);
        IDQVField* first = nullptr;
        fields->Field(0, first);
        // Field hands out a reference, which Adopt takes over without adding another.
        keptField = Ref<IDQVField>::Adopt(first);
        keptFields = fields;
    };
    ASSERT_TRUE(Model().LoadFields());
    EXPECT_EQ(log, (std::vector<std::string>{"a:GetFields", "b:GetFields"}));
    EXPECT_EQ(FieldsOfModel(), (std::vector<std::string>{"amount/3/1", "paid/4/3", "photo/5/4"}));

    // Kept objects stay safe after the event and after the control.
    control = Ref<IQVDesignX>();
    // The control was freed with its last reference, so the raw pointer is dropped.
    impl = nullptr;
    std::string name;
    int count = 0;
    EXPECT_TRUE(keptField->GetName(name).ok());
    EXPECT_TRUE(keptFields->GetCount(count).ok());
    EXPECT_EQ(name, "amount");
    EXPECT_EQ(count, 3);
    keptFields = Ref<IDQVFields>();
    // The field outlives both the event and its collection, and no message is recorded.
    EXPECT_TRUE(keptField->SetName("still mine").ok());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ModelRequests, AnEmptyAnswerReplacesTheFieldsByNone) {
    a.onFields = [](IDQVObject*, IDQVFields* fields) { fields->Append("one", 2, 1); };
    ASSERT_TRUE(Model().LoadFields());
    ASSERT_EQ(FieldsOfModel().size(), 1u);
    // With no handler answering, the second load must leave the model with no fields.
    a.onFields = nullptr;
    Model().ClearFields();
    ASSERT_TRUE(Model().LoadFields());
    EXPECT_TRUE(FieldsOfModel().empty());
}

TEST_F(ModelRequests, AnErrorInAHandlerFailsTheRequestAndAStaleOneDoesNot) {
    // A stale error, recorded before and not reported yet, does not fail the next request.
    NVError("stale", "TestHost", 1);
    EXPECT_TRUE(Model().SelectObject());
    EXPECT_TRUE(Model().LoadFields());
    Model().ClearFields();

    struct Case {
        const char* event;
        bool throws;
    };
    // Each event is tried once with sink a recording an error and once with a throwing.
    for (const Case c : {Case{"SelectObject", false}, Case{"GetFields", false}, Case{"SelectObject", true},
                         Case{"GetFields", true}}) {
        SCOPED_TRACE(std::string(c.event) + (c.throws ? " throws" : " records"));
        ErrorChannel::clear();
        log.clear();
        a.failIn = c.throws ? "" : c.event;
        a.throwIn = c.throws ? c.event : "";
        // Sink b answers a field, so the GetFields case shows that b's answer survives a's
        // failure.
        b.onFields = [](IDQVObject*, IDQVFields* fields) { fields->Append("b's", 2, 1); };
        const bool ok = std::string(c.event) == "GetFields" ? Model().LoadFields() : Model().SelectObject();
        EXPECT_FALSE(ok);
        // The sink after the failing one still heard the event.
        EXPECT_EQ(log, (std::vector<std::string>{std::string("a:") + c.event, std::string("b:") + c.event}));
        const auto records = ErrorChannel::records();
        ASSERT_EQ(records.size(), 1u);
        // A recorded failure keeps the sink's own source; a thrown one is recorded by the control
        // under its source name.
        EXPECT_EQ(records[0].source, c.throws ? "QVDesignImpl" : "TestHost");
        if (std::string(c.event) == "GetFields") {
            EXPECT_EQ(FieldsOfModel(), (std::vector<std::string>{"b's/2/1"}));
        }
        Model().ClearFields();
    }
}

// The collection and field objects, made by class id as a host would make them.
class AutomationObjects : public ::testing::Test {
protected:
    // Objects are made through the registration file, by class id, the way a host would make them.
    void SetUp() override {
        ErrorChannel::clear();
        ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
        std::string error;
        fields =
            Ref<IDQVFields>::Adopt(ClassRegistry::Create<IDQVFields>(QVDesignClass::DQVFieldsProgId, error));
        ASSERT_TRUE(fields) << error;
    }
    void TearDown() override {
        ClassRegistry::SetRegistrationFile({});
        ErrorChannel::clear();
    }
    std::string NameAt(int index) {
        IDQVField* f = nullptr;
        fields->Field(index, f);
        Ref<IDQVField> held = Ref<IDQVField>::Adopt(f);
        std::string name = "(null)";
        if (held)
            held->GetName(name);
        return name;
    }
    Ref<IDQVFields> fields;
};

TEST_F(AutomationObjects, FieldsByIndexAndByName) {
    ASSERT_TRUE(fields->Append("amount", 3, 1).ok());
    ASSERT_TRUE(fields->Append("dup", 2, 1).ok());
    ASSERT_TRUE(fields->Append("dup", 6, 1).ok());
    IDQVField* raw = nullptr;
    ASSERT_TRUE(fields->Field(0, raw).ok());
    Ref<IDQVField> first = Ref<IDQVField>::Adopt(raw);
    std::string name;
    int dataType = 0, ctrType = 0;
    first->GetName(name);
    first->GetDataType(dataType);
    first->GetDefaultCtrType(ctrType);
    EXPECT_EQ(name + "/" + std::to_string(dataType) + "/" + std::to_string(ctrType), "amount/3/1");

    // Out of range, both ways: null and the message.
    for (int index : {3, -1}) {
        ErrorChannel::clear();
        // Preset to a non-null value, to show that an index out of range sets it to null while
        // still answering ok.
        raw = reinterpret_cast<IDQVField*>(1);
        EXPECT_TRUE(fields->Field(index, raw).ok());
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(Messages(), (std::vector<std::string>{"索引超出了字段边界"}));
    }
    ErrorChannel::clear();

    // The first of two equal names; case counts.
    ASSERT_TRUE(fields->FieldByName("dup", raw).ok());
    Ref<IDQVField> byName = Ref<IDQVField>::Adopt(raw);
    byName->GetDataType(dataType);
    EXPECT_EQ(dataType, 2);
    ASSERT_TRUE(fields->FieldByName("DUP", raw).ok());
    EXPECT_EQ(raw, nullptr);

    // Delete of a missing name changes nothing and records nothing; of a duplicate, the first.
    ASSERT_TRUE(fields->Delete("missing").ok());
    int count = 0;
    fields->GetCount(count);
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(fields->Delete("dup").ok());
    fields->GetCount(count);
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(fields->FieldByName("dup", raw).ok());
    Ref<IDQVField>::Adopt(raw)->GetDataType(dataType);
    EXPECT_EQ(dataType, 6);
    EXPECT_TRUE(Messages().empty());

    // A field held by the caller outlives its removal and its collection.
    ASSERT_TRUE(fields->Delete("amount").ok());
    fields = Ref<IDQVFields>();
    EXPECT_TRUE(first->GetName(name).ok());
    EXPECT_EQ(name, "amount");
    EXPECT_TRUE(byName->SetName("kept").ok());
}

TEST_F(AutomationObjects, ADataObjectWithoutARecordAnswersTheEmptyObjectError) {
    std::string error;
    // Made without being attached to a record, so every member meets the empty-object error.
    auto object =
        Ref<IDQVObject>::Adopt(ClassRegistry::Create<IDQVObject>(QVDesignClass::DQVObjectProgId, error));
    ASSERT_TRUE(object) << error;
    std::string name = "untouched";
    int id = -5;
    EXPECT_TRUE(object->GetName(name).ok());
    EXPECT_TRUE(object->GetID(id).ok());
    EXPECT_TRUE(object->SetDescription("x").ok());
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(id, -5);
    EXPECT_EQ(Messages(), std::vector<std::string>(3, "业务对象为空，不能进行当前操作"));
    // Preset to a non-null value, to show that GetBuffObject sets it to null.
    _QVObjectXch* record = reinterpret_cast<_QVObjectXch*>(1);
    EXPECT_TRUE(object->GetBuffObject(record).ok());
    EXPECT_EQ(record, nullptr);
}

} // namespace
} // namespace qvtest
