/*
 * Exercises the group editor window on a DesignFixture report. It covers adding groups and
 * choosing their field, the grouping entries offered per field type and the codes stored for them,
 * the interval edit, moving and deleting groups, header bands and forgetting a destroyed report.
 * The GroupEditor fixture owns a ScriptedUi that records messages and beeps and supplies scripted
 * answers, plus the document and the window. Each test first attaches the window with SetReport.
 * The helpers set a widget's value and then call the handler the widget would trigger, mirroring
 * user input.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "designer/QVGroup.h"
#include "designer/forms/FrmGroupEditor.h"
#include "designer/forms/tests/DesignFixture.h"
#include "designer/forms/tests/ScriptedUi.h"
#include "editors/tests/WidgetTestEnvironment.h"
#include "utility/NVMsgFields.h"

namespace {

struct GroupEditor : ::testing::Test {
    ScriptedUi ui;
    DesignFixture doc;
    TFrmGroupEditor window;

    // Adding makes the new group current. The field text is then typed and the close-up handler
    // commits it, and the group is returned so tests can read its model directly.
    TQVGroup* AddGroup(const std::string& field) {
        window.btnAddGroupClick();
        TQVGroup* group = window.GetCurrentGroup();
        window.edtlstGroupField->SetEditText(field);
        window.edtlstGroupFieldListCloseUp();
        return group;
    }
    // Setting the index alone stores nothing; the change handler writes the grouping type to the
    // current group's model.
    void Choose(int entry) {
        window.cbmGroupType->setCurrentIndex(entry);
        window.cbmGroupTypeChange();
    }
    QStringList Entries() const {
        QStringList entries;
        for (int i = 0; i < window.cbmGroupType->count(); ++i)
            entries << window.cbmGroupType->itemText(i);
        return entries;
    }
    // Serialises the group's model to a string, used as a fingerprint proving that switching
    // groups rewrites nothing.
    std::string Stored(TQVGroup* group) {
        TNVMsgFields fields;
        group->GetModel()->Save(&fields);
        return fields.GetMsgFieldsStr();
    }
};

// Without groups, every control that edits a current group is disabled; only adding stays
// available.
TEST_F(GroupEditor, AReportWithoutGroupsDisablesEverything) {
    window.SetReport(&doc.report);
    EXPECT_EQ(window.lstbGroups->count(), 0);
    for (QWidget* w :
         {static_cast<QWidget*>(window.edtlstGroupField), static_cast<QWidget*>(window.cbmGroupType),
          static_cast<QWidget*>(window.edtGroupInterval), static_cast<QWidget*>(window.btnMovePrev),
          static_cast<QWidget*>(window.btnMoveNext), static_cast<QWidget*>(window.ckbShowGroupHeader)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(window.btnAddGroup->isEnabled());
}

// Each case gives the field, its expected type tag, the number of entries offered, the entry
// chosen and the code stored. The entry index and the code differ: for the date field [d], entry 2
// stores 3 and entry 7 stores 8. For [n], [f] and [t], entry 1 stores 9, 9 and 1. For [b], entry 1
// is offered but 0 is stored.
TEST_F(GroupEditor, EntriesAndStoredCodesFollowTheFieldType) {
    window.SetReport(&doc.report);
    struct Case {
        const char* field;
        int tag;
        int entries;
        int entry;
        int stored;
    };
    const Case cases[] = {
        {"[d]", 22, 8, 2, 3},                       // 季
        {"[d]", 22, 8, 7, 8},                       // 分钟
        {"[n]", 11, 2, 1, 9},                       // 间隔
        {"[f]", 13, 2, 1, 9}, {"[t]", 21, 2, 1, 1}, // 前缀字符
        {"[b]", 23, 2, 1, 0},                       // shown, but nothing but 0 is stored
    };
    for (const auto& c : cases) {
        TQVGroup* group = AddGroup(c.field);
        EXPECT_EQ(window.FieldTypeTag(), c.tag) << c.field;
        EXPECT_EQ(window.cbmGroupType->count(), c.entries) << c.field;
        Choose(c.entry);
        EXPECT_EQ(group->GetModel()->GroupType, c.stored) << c.field;
        // The interval edit is enabled exactly when a non-zero code is stored.
        EXPECT_EQ(window.edtGroupInterval->isEnabled(), c.stored != 0) << c.field;
        // Entry 0 stores 0 for every field type and disables the interval again.
        Choose(0);
        EXPECT_EQ(group->GetModel()->GroupType, 0);
        EXPECT_FALSE(window.edtGroupInterval->isEnabled());
    }
    // The combo still holds the entries for the last field added, [b]; the first group is listed
    // first under its field text.
    EXPECT_EQ(Entries().join(","), "每一个值,前缀字符");
    EXPECT_EQ(window.lstbGroups->item(0)->text(), "[d]");
}

TEST_F(GroupEditor, SwitchingGroupsChangesNothingStored) {
    window.SetReport(&doc.report);
    // Group a is a date field with entry 3, interval 7 and non-default order and keep-together
    // choices. Group b is a text field with entry 1.
    TQVGroup* a = AddGroup("[d]");
    Choose(3);
    window.edtGroupInterval->setText("");
    QTest::keyClicks(window.edtGroupInterval, "7");
    window.rdgOrderTypeClick(1);
    window.rdgKeepTogetherClick(2);
    TQVGroup* b = AddGroup("[t]");
    Choose(1);
    const std::string storedA = Stored(a), storedB = Stored(b);

    // A new control and a property change give the report one undo step. The modified flag is then
    // cleared, so any write by the editor would show in either.
    TQVControl* label = doc.Add(17, 2);
    doc.report.SetProperty("Caption", "x"); // one undo step
    ASSERT_TRUE(doc.report.CanUndo());
    doc.report.ModifyFlag = false;
    // Three rounds of clicking each group and reattaching the report must alter no stored model,
    // undo history or modified flag.
    for (int i = 0; i < 3; ++i) {
        for (int row : {0, 1}) {
            window.lstbGroups->setCurrentRow(row);
            window.lstbGroupsClick();
        }
        window.SetReport(&doc.report);
    }
    EXPECT_EQ(window.GetCurrentGroup(), b);
    // b shows 1 while a shows the 7 typed earlier, so each group's values are loaded from its own
    // model on selection.
    EXPECT_EQ(window.edtGroupInterval->text(), "1");
    window.lstbGroups->setCurrentRow(0);
    window.lstbGroupsClick();
    EXPECT_EQ(window.edtGroupInterval->text(), "7");
    EXPECT_EQ(window.OrderButtons->checkedId(), 1);
    EXPECT_EQ(window.KeepTogetherButtons->checkedId(), 2);
    EXPECT_EQ(Stored(a), storedA);
    EXPECT_EQ(Stored(b), storedB);
    EXPECT_TRUE(doc.report.CanUndo());
    EXPECT_FALSE(doc.report.ModifyFlag);
    (void)label;

    // A change clears the undo history and marks the report modified.
    window.rdgOrderTypeClick(0);
    EXPECT_FALSE(doc.report.CanUndo());
    EXPECT_TRUE(doc.report.ModifyFlag);
}

// Keys arrive one at a time, so every prefix reaches the handler. The stored value ends as 1 for
// "1.5" and for "x", and as nine nines for an eleven-digit text.
TEST_F(GroupEditor, AnIntervalThatIsNotAWholeNumberIsNotStored) {
    window.SetReport(&doc.report);
    TQVGroup* group = AddGroup("[n]");
    Choose(1);
    window.edtGroupInterval->selectAll();
    QTest::keyClicks(window.edtGroupInterval, "12");
    EXPECT_EQ(group->GetModel()->GroupInterval, 12);
    for (const char* bad : {"1.5", "x", "99999999999"}) {
        window.edtGroupInterval->selectAll();
        QTest::keyClicks(window.edtGroupInterval, bad); // nothing raises out of the handler
        EXPECT_EQ(group->GetModel()->GroupInterval, bad[0] == '9' ? 999999999 : 1) << bad;
        // Finishing the edit rewrites its text to the stored value.
        emit window.edtGroupInterval->editingFinished(); // leaving shows the stored value
        EXPECT_EQ(window.edtGroupInterval->text().toInt(), group->GetModel()->GroupInterval);
    }
}

// Each ScriptedBuilder lives only for its block and scripts the text the builder returns to the
// custom-field handler. Whitespace stores an empty field, listed as NoField with tag 24. "1 +"
// fails its check, so the field stays empty, the tag becomes -1 and no message is shown.
TEST_F(GroupEditor, FieldsFromTheBuilderAreCheckedBeforeTheyAreStored) {
    window.SetReport(&doc.report);
    TQVGroup* group = AddGroup("[t]");
    {
        ScriptedBuilder builder("  ");
        window.edtlstGroupFieldCustomClick(); // emptied in the builder
    }
    EXPECT_EQ(group->GetModel()->Field, "");
    EXPECT_EQ(window.lstbGroups->item(0)->text(), TFrmGroupEditor::NoField);
    EXPECT_EQ(window.FieldTypeTag(), 24);
    {
        ScriptedBuilder builder("1 +");
        window.edtlstGroupFieldCustomClick(); // fails its check: not stored, no message
    }
    EXPECT_EQ(window.FieldTypeTag(), -1);
    EXPECT_EQ(group->GetModel()->Field, "");
    EXPECT_TRUE(ui.messages.empty());

    // The drop-down items are the report's five fields, [n] first.
    TQVEditorItems items;
    window.edtlstGroupFieldGetItems(items);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].Text, "[n]");
}

// With c last, only moving back is possible. Moving it back puts it at index 1 and keeps it
// selected, and moving forward restores index 2.
TEST_F(GroupEditor, DeletingAndMovingGroups) {
    window.SetReport(&doc.report);
    TQVGroup* a = AddGroup("[n]");
    TQVGroup* b = AddGroup("[t]");
    TQVGroup* c = AddGroup("[d]");
    EXPECT_FALSE(window.btnMoveNext->isEnabled());
    EXPECT_TRUE(window.btnMovePrev->isEnabled());
    window.btnMoveClick(-1);
    EXPECT_EQ(doc.report.Groups().IndexOf(c), 1);
    EXPECT_EQ(window.lstbGroups->currentRow(), 1);
    EXPECT_EQ(window.lstbGroups->item(1)->text(), "[d]");
    window.btnMoveClick(1);
    EXPECT_EQ(doc.report.Groups().IndexOf(c), 2);

    // Deleting row 0 later keeps b current, and deleting the only group leaves none. No message
    // appears because none of these groups has bands holding controls.
    window.btnDelGroupClick(); // the last of three: the new last is chosen
    EXPECT_EQ(doc.report.Groups().Count(), 2);
    EXPECT_EQ(window.GetCurrentGroup(), b);
    window.lstbGroups->setCurrentRow(0);
    window.lstbGroupsClick();
    window.btnDelGroupClick();
    EXPECT_EQ(window.GetCurrentGroup(), b);
    window.btnDelGroupClick(); // the only one: none is chosen
    EXPECT_EQ(window.GetCurrentGroup(), nullptr);
    EXPECT_EQ(window.lstbGroups->count(), 0);
    EXPECT_TRUE(ui.messages.empty());
    (void)a;
}

TEST_F(GroupEditor, BandsWithControlsAreDeletedOnlyWhenConfirmed) {
    window.SetReport(&doc.report);
    TQVGroup* group = AddGroup("[t]");
    window.ckbShowGroupHeader->setChecked(true);
    window.ckbShowBandClick(true);
    ASSERT_TRUE(group->HasHeader());
    EXPECT_EQ(group->GetHeader()->GetTitle(), "[t] 标头");
    group->GetHeader()->Select(true);
    // A control on the selected header band makes removing that band need confirmation.
    ASSERT_NE(doc.report.AddControl(group->GetHeader(), 17, TRect(1, 1, 10, 5)), nullptr);

    // Each answer is consumed by the next question. A No re-checks the box and keeps the header,
    // and the message warns that the band's controls would go too.
    ui.answers = {UiService::idNo};
    window.ckbShowGroupHeader->setChecked(false);
    window.ckbShowBandClick(true);
    EXPECT_TRUE(window.ckbShowGroupHeader->isChecked());
    EXPECT_TRUE(group->HasHeader());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "删除节: 删除这些节也会删除它们包含的全部控件。\r\n\r\n您还想要删除这些节吗?");

    ui.answers = {UiService::idNo};
    // Deleting the group asks the same question, and No keeps it.
    window.btnDelGroupClick();
    EXPECT_EQ(doc.report.Groups().Count(), 1);

    ui.answers = {UiService::idYes};
    window.ckbShowGroupHeader->setChecked(false);
    window.ckbShowBandClick(true);
    EXPECT_FALSE(group->HasHeader());
}

// ReportDestroyed is called through the base reference. Afterwards the window holds no report and
// an empty list, and adding has nothing to add to.
TEST_F(GroupEditor, ADestroyedReportIsForgotten) {
    auto doc2 = std::make_unique<DesignFixture>();
    window.SetReport(&doc2->report);
    window.btnAddGroupClick();
    TQVToolWindow& tool = window;
    tool.ReportDestroyed(&doc2->report);
    doc2.reset();
    EXPECT_EQ(window.GetReport(), nullptr);
    EXPECT_EQ(window.lstbGroups->count(), 0);
    window.btnAddGroupClick(); // nothing to add to
    EXPECT_EQ(window.GetCurrentGroup(), nullptr);
}

} // namespace
