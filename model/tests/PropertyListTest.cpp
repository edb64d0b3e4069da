// Property lists built on first use: an object that never showed its list loads, saves and
// copies exactly as one that keeps it, and a kept list follows every change of the object.
#include "model/KTBand.h"
#include "model/KTCheckBox.h"
#include "model/KTDBImage.h"
#include "model/KTEdit.h"
#include "model/KTImage.h"
#include "model/KTLabel.h"
#include "model/KTLine.h"
#include "model/KTRectangle.h"
#include "model/KTReport.h"
#include "model/QVPropertyContain.h"
#include "platform/ErrorChannel.h"

#include <gtest/gtest.h>

#include "platform/tests/GuiTestEnvironment.h"

#include <functional>
#include <memory>

namespace {

using Factory = std::function<std::unique_ptr<TKTObject>(TKTReport*)>;

template <class T> Factory Control() {
    return [](TKTReport* report) { return std::unique_ptr<TKTObject>(new T(nullptr, report)); };
}
template <class T> Factory Band() {
    return [](TKTReport* report) { return std::unique_ptr<TKTObject>(new T(report)); };
}
Factory Report() {
    return [](TKTReport*) { return std::unique_ptr<TKTObject>(new TKTReport()); };
}

const std::vector<Factory>& Kinds() {
    static const std::vector<Factory> kinds = {
        Control<TKTLabel>(),     Control<TKTEdit>(),      Control<TKTCustomCheckBox>(),
        Control<TKTCheckBox>(),  Control<TKTImage>(),     Control<TKTDBImage>(),
        Control<TKTLine>(),      Control<TKTRectangle>(), Band<TKTPageHeader>(),
        Band<TKTReportHeader>(), Band<TKTDetailHeader>(), Band<TKTGroupHeader>(),
        Band<TKTDetail>(),       Band<TKTGroupFooter>(),  Band<TKTDetailFooter>(),
        Band<TKTReportFooter>(), Band<TKTPageFooter>(),   Report()};
    return kinds;
}

std::string Record(TKTObject& object) {
    TNVMsgFields fields;
    object.Save(&fields);
    return fields.GetMsgFieldsStr();
}

// Moves every property (stored or not) away from its present value, through the given list.
void Change(TQVPropertyList& list, int step) {
    for (int i = 0; i < list.Count(); ++i) {
        TQVProperty* p = list.Get(i);
        if (p->Key == "FromFile")
            continue; // names a file to read
        switch (p->GetType()) {
        case ptInteger:
            p->SetAsInteger(p->GetAsInteger() + step + i);
            break;
        case ptBoolean:
            p->SetAsBoolean(!p->GetAsBoolean());
            break;
        default:
            p->SetAsText(p->GetAsText() + "'值" + std::to_string(step + i) + "'");
            break;
        }
    }
}

class PropertyLists : public ::testing::Test {
protected:
    void SetUp() override { ErrorChannel::clear(); }
    TKTReport report;
};

TEST_F(PropertyLists, ListsBuiltForACallMatchTheKeptList) {
    for (const Factory& make : Kinds()) {
        auto object = make(&report);
        TQVPropertyList* kept = object->Properties.get();
        const auto values = object->BuildProperties(false);
        const auto shown = object->BuildProperties(true);
        ASSERT_EQ(values->Count(), kept->Count()) << object->ClassName();
        ASSERT_EQ(shown->Count(), kept->Count()) << object->ClassName();
        for (int i = 0; i < kept->Count(); ++i) {
            TQVProperty* a = kept->Get(i);
            for (TQVProperty* b : {values->Get(i), shown->Get(i)}) {
                EXPECT_EQ(b->Key, a->Key) << object->ClassName();
                EXPECT_EQ(b->DisplayName, a->DisplayName) << object->ClassName() << "." << a->Key;
                EXPECT_EQ(b->Flags, a->Flags) << object->ClassName() << "." << a->Key;
                EXPECT_EQ(b->GetType(), a->GetType()) << object->ClassName() << "." << a->Key;
                EXPECT_EQ(b->GetAsText(), a->GetAsText()) << object->ClassName() << "." << a->Key;
            }
            // Editor attributes only where an editor may look.
            EXPECT_NE(a->Attribute.get(), nullptr) << object->ClassName() << "." << a->Key;
            EXPECT_NE(shown->Get(i)->Attribute.get(), nullptr) << object->ClassName() << "." << a->Key;
            EXPECT_EQ(values->Get(i)->Attribute.get(), nullptr) << object->ClassName() << "." << a->Key;
        }
        EXPECT_EQ(object->Properties.get(), kept); // building others leaves the kept one
    }
    EXPECT_TRUE(ErrorChannel::records().empty());
}

// The same changes made on an object that keeps its list and on one that never built it (driven
// through a list built for the test): every record, load and copy comes out byte-identical.
TEST_F(PropertyLists, ObjectsWithoutAKeptListSaveLoadAndCopyAsWithOne) {
    for (const Factory& make : Kinds()) {
        auto kept = make(&report);
        auto plain = make(&report);
        kept->Properties.get();
        const std::string name = kept->ClassName();
        EXPECT_EQ(Record(*plain), Record(*kept)) << name; // defaults are left out alike
        Change(*kept->Properties, 1);
        Change(*plain->BuildProperties(false), 1);
        const std::string changed = Record(*kept);
        EXPECT_EQ(Record(*plain), changed) << name;
        EXPECT_NE(changed, Record(*make(&report))) << name;

        for (bool keep : {false, true}) {
            auto loaded = make(&report);
            if (keep)
                loaded->Properties.get();
            TNVMsgFields fields(changed);
            EXPECT_TRUE(loaded->Load(&fields)) << name;
            EXPECT_EQ(Record(*loaded), changed) << name;
            EXPECT_EQ(loaded->Properties.Built(), keep) << name;
        }

        // Copies from and to either, whole and format only, against copies between kept lists
        // (a copy may differ from its source: auto-sized kinds size themselves again).
        auto wholeKept = make(&report);
        auto formatKept = make(&report);
        wholeKept->Properties.get();
        formatKept->Properties.get();
        EXPECT_TRUE(wholeKept->Assign(kept.get())) << name;
        EXPECT_TRUE(kept->AssignFormatTo(formatKept.get())) << name;
        for (TKTObject* source : {kept.get(), plain.get()})
            for (bool keep : {false, true}) {
                auto whole = make(&report);
                auto format = make(&report);
                if (keep) {
                    whole->Properties.get();
                    format->Properties.get();
                }
                EXPECT_TRUE(whole->Assign(source)) << name;
                EXPECT_EQ(Record(*whole), Record(*wholeKept)) << name;
                EXPECT_TRUE(source->AssignFormatTo(format.get())) << name;
                EXPECT_EQ(Record(*format), Record(*formatKept)) << name;
                EXPECT_EQ(whole->Properties.Built(), keep) << name;
            }
        EXPECT_FALSE(plain->Properties.Built()) << name;
    }
    EXPECT_TRUE(ErrorChannel::records().empty());
}

TEST_F(PropertyLists, AKeptListFollowsTheObjectAndStaysTheSame) {
    TKTLabel label(nullptr, &report);
    EXPECT_FALSE(label.Properties.Built());
    TQVPropertyList* list = label.Properties.get();
    EXPECT_TRUE(label.Properties.Built());
    TQVProperty* caption = list->Find("Caption");
    TQVProperty* left = list->Find("Left");
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(left, nullptr);

    label.SetText("收入");
    EXPECT_EQ(caption->GetAsText(), "收入");
    left->SetAsInteger(9);
    EXPECT_EQ(label.GetLeft(), 9);

    TNVMsgFields fields("<Left='4'/><Caption='支出'/>");
    EXPECT_TRUE(label.Load(&fields));
    EXPECT_EQ(left->GetAsInteger(), 4);
    EXPECT_EQ(caption->GetAsText(), "支出");

    TKTLabel other(nullptr, &report);
    other.SetLeft(11);
    EXPECT_TRUE(label.Assign(&other));
    EXPECT_EQ(left->GetAsInteger(), 11);
    EXPECT_EQ(Record(label), Record(other));
    EXPECT_EQ(label.Properties.get(), list);
    EXPECT_EQ(list->Find("Caption"), caption);
    EXPECT_TRUE(ErrorChannel::records().empty());
}

} // namespace

namespace {

// A record of many fields no property reads is read through the fields a lookup can find; every
// object loads from it exactly what it loads from the record alone: duplicates, a key's child
// list before its value, raw values with a lone line break, a key holding only a child list.
TEST_F(PropertyLists, ARecordOfManyUnreadFieldsLoadsAsTheRecordAlone) {
    for (const Factory& make : Kinds()) {
        // Each in a report of its own, where no other object holds its name.
        TKTReport forPlain, forPadded, forSource;
        auto plain = make(&forPlain);
        auto padded = make(&forPadded);
        auto source = make(&forSource);
        Change(*source->Properties, 3);
        TNVMsgFields saved;
        source->Save(&saved);
        std::string record = "<Caption=<X=1/>/><Left=7\nx/>" + saved.GetMsgFieldsStr() +
                             "<Left='9'/><Color=<Y=1/>/><Text=a\nb/>";
        std::string many = record;
        for (int i = 0; i < 5000; ++i)
            many += "<U" + std::to_string(i % 7) + "=1/>";
        TNVMsgFields alone(record), padding(many);
        plain->Load(&alone);
        padded->Load(&padding);
        EXPECT_EQ(Record(*padded), Record(*plain)) << plain->ClassName();
    }
}

} // namespace
