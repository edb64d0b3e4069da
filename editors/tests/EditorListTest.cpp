/*
 * Exercises the one-row editor, with its drop-down list and "..." button, through real focus, key
 * and mouse input. EditorWindow puts the editor beside a second line edit that can take the focus.
 * It feeds the list from its items vector through OnGetItems on every drop-down, and counts
 * close-ups, custom clicks, keys and exits for the checks. The tests cover the layout per style,
 * where and how tall the list opens, which row it selects, typed search against an injected clock,
 * Enter and Esc, double-click stepping, the buttons, the modify flag and idle painting.
 */
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "editors/QVEditorList.h"
#include "editors/tests/WidgetTestEnvironment.h"

namespace {

// A window holding an editor line and a plain edit to move the focus to.
struct EditorWindow {
    // Parent of the editor and the other edit, which are deleted with it.
    QWidget window;
    TQVEditorList* editor;
    QLineEdit* other;
    // Read anew each time the list fills, so a test may change it between drop-downs.
    std::vector<std::string> items;
    int closeUps = 0;
    int customClicks = 0;
    std::vector<int> keysDown;
    int exits = 0;

    explicit EditorWindow(int style = qvesPickList) {
        auto* layout = new QVBoxLayout(&window);
        editor = new TQVEditorList(&window);
        other = new QLineEdit(&window);
        layout->addWidget(editor);
        layout->addWidget(other);
        editor->SetEditorStyle(style);
        // Each entry goes in with a null object; tests that need objects install their own
        // handler.
        editor->OnGetItems = [this](TQVEditorList* sender, TQVEditorItems& list) {
            EXPECT_EQ(sender, editor);
            for (const auto& text : items)
                list.push_back({text, nullptr});
        };
        editor->OnListCloseUp = [this](TQVEditorList*) { ++closeUps; };
        editor->OnCustomClick = [this](TQVEditorList*) { ++customClicks; };
        // Bare modifier presses are dropped, so keysDown holds only the keys a test sends.
        editor->OnKeyDown = [this](TQVEditorList*, int& key, Qt::KeyboardModifiers) {
            if (key != Qt::Key_Alt && key != Qt::Key_Shift && key != Qt::Key_Control)
                keysDown.push_back(key);
        };
        editor->OnExit = [this](TQVEditorList*) { ++exits; };
        window.setGeometry(100, 100, 240, 80);
    }

    // The window must be active before the editor can hold the focus and receive keys;
    // processEvents lets the focus change arrive before the test goes on.
    void Show() {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        editor->setFocus();
        QApplication::processEvents();
    }

    QWidget* Edit() const { return editor->EditPart(); }
};

TEST(EditorLine, GeometryFollowsStyleAndStaysOneRowHigh) {
    TQVEditorList editor;
    editor.resize(200, 60);
    editor.show();
    // Although resized to 60 px, the editor keeps a fixed 21 px height.
    EXPECT_EQ(editor.height(), 21);

    struct Case {
        int style;
        int editRight; // right edge of the edit part, exclusive
    };
    // 2 px border; each button 16 px; 1 px more when any button shows.
    const Case cases[] = {{qvesEdit, 198}, {qvesPickList, 181}, {qvesCustom, 181}, {qvesCustomPickList, 165}};
    for (const auto& c : cases) {
        editor.SetEditorStyle(c.style);
        const QRect edit = editor.EditPart()->geometry();
        EXPECT_EQ(edit.left(), 3) << c.style;
        EXPECT_EQ(edit.top(), 3) << c.style;
        EXPECT_EQ(edit.height(), 15) << c.style;
        // Worked for a 200 px editor: 200 - 2 = 198 with no button, 198 - 16 - 1 = 181 with one,
        // and 181 - 16 = 165 with two. The edit is 21 - 3 - 3 = 15 px high.
        EXPECT_EQ(edit.left() + edit.width() + 1, c.editRight) << c.style;
    }
    editor.SetEditorStyle(qvesCustomPickList);
    EXPECT_EQ(editor.CustomRect().left() - editor.ArrowRect().left(), 16); // the arrow left of "..."
    editor.SetEditorStyle(qvesEdit);
    const int wide = editor.EditPart()->width();
    editor.SetEditorStyle(qvesCustomPickList);
    // Two buttons and the 1 px gap: 16 + 16 + 1 = 33.
    EXPECT_EQ(wide - editor.EditPart()->width(), 33);

    editor.SetLabelWidth(80);
    // The label width moves the edit part from x = 3 to 80 + 3.
    EXPECT_EQ(editor.EditPart()->x(), 83);
}

TEST(EditorLine, DropDownPutsTheCurrentValueOnTopAndSizesTheList) {
    EditorWindow w;
    w.Show();
    w.items = {"alpha", "beta", "gamma"};

    w.editor->SetEditText("delta");
    w.editor->DropDown();
    TQVEditorListBox* list = w.editor->ListPart();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 4);
    // An edit text the items lack heads the list as an extra row and is selected.
    EXPECT_EQ(list->item(0)->text(), "delta");
    EXPECT_EQ(list->currentRow(), 0);
    // The list is four rows plus 4 px of frame. It is as wide as the editor and starts at the
    // editor's bottom edge, 21 px below its top.
    EXPECT_EQ(list->height(), list->ItemHeight() * 4 + 4);
    EXPECT_EQ(list->width(), w.editor->width());
    EXPECT_EQ(list->y(), w.editor->mapToGlobal(QPoint(0, 21)).y());
    // The list never takes the keyboard focus from the edit part.
    EXPECT_EQ(QApplication::focusWidget(), w.Edit());
    w.editor->CloseUp(false);

    w.editor->SetEditText("BETA"); // found case-insensitively: no extra row
    w.editor->DropDown();
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 1);
    w.editor->CloseUp(false);

    w.editor->SetEditText("");
    w.items.clear();
    for (int i = 0; i < 20; ++i)
        w.items.push_back("item" + std::to_string(i));
    w.editor->DropDown();
    // Twenty items show only 8 rows by default, and with an empty edit text no row is selected.
    EXPECT_EQ(list->height(), list->ItemHeight() * 8 + 4);
    EXPECT_EQ(list->currentRow(), -1);
    w.editor->CloseUp(false);
    // Zero rows lifts the limit, so all 20 items show.
    w.editor->SetDropDownRows(0);
    w.editor->DropDown();
    EXPECT_EQ(list->height(), list->ItemHeight() * 20 + 4);
    w.editor->CloseUp(false);

    w.items.clear();
    w.editor->DropDown();
    EXPECT_EQ(list->height(), 4);
    w.editor->CloseUp(false);
}

TEST(EditorLine, ObjectsChooseTheCurrentEntry) {
    EditorWindow w;
    w.Show();
    int a = 0, b = 0, c = 0;
    w.editor->OnGetItems = [&](TQVEditorList*, TQVEditorItems& list) {
        list.push_back({"a", &a});
        list.push_back({"b", &b});
    };
    w.editor->SetEditText("b");
    w.editor->SetObject(&c); // not listed: heads the list with the edit text
    w.editor->DropDown();
    EXPECT_EQ(w.editor->ListPart()->item(0)->text(), "b");
    // The extra head row carries the editor's object, not the one listed for "b".
    EXPECT_EQ(w.editor->ListItems()[0].Object, &c);
    w.editor->CloseUp(false);
    w.editor->SetObject(&a);
    w.editor->DropDown();
    // A listed object selects its row; Down then Return takes the next entry's text and object
    // together.
    EXPECT_EQ(w.editor->ListPart()->currentRow(), 0);
    QTest::keyClick(w.Edit(), Qt::Key_Down);
    QTest::keyClick(w.Edit(), Qt::Key_Return);
    EXPECT_EQ(w.editor->GetObject(), &b);
    EXPECT_EQ(w.editor->GetEditText(), "b");
}

TEST(EditorLine, ListNearTheScreenBottomOpensAbove) {
    EditorWindow w;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    w.window.setGeometry(100, screen.bottom() - 60, 240, 50);
    w.Show();
    for (int i = 0; i < 10; ++i)
        w.items.push_back(std::to_string(i));
    w.editor->DropDown();
    TQVEditorListBox* list = w.editor->ListPart();
    // With no room below on the screen, the list's bottom meets the editor's top edge.
    EXPECT_EQ(list->y() + list->height(), w.editor->mapToGlobal(QPoint(0, 0)).y());
}

TEST(EditorLine, TypedPrefixSearchRunsOnTheClock) {
    EditorWindow w;
    w.Show();
    w.items = {"apple", "banana", "berry", "blueberry", "cherry"};
    int64_t now = 10000;
    // An injected clock lets the test set the time between keys instead of waiting.
    w.editor->ListPart()->Clock = [&] { return now; };
    w.editor->DropDown();
    TQVEditorListBox* list = w.editor->ListPart();

    struct Step {
        char key;
        int64_t advance;
        int row;
        const char* search;
    };
    // The rows are apple 0, banana 1, berry 2, blueberry 3 and cherry 4, so "b" finds banana and
    // "bL" finds blueberry.
    const Step steps[] = {
        {'b', 0, 1, "b"},
        {'L', 1500, 3, "bL"}, // within 2 s: the prefix grows (any letter case)
        {'c', 2001, 4, "c"},  // after a pause a new search starts
        {'z', 100, 4, "cz"},  // no match keeps the selection
    };
    for (const auto& s : steps) {
        now += s.advance;
        QTest::keyClick(w.Edit(), s.key);
        EXPECT_EQ(list->currentRow(), s.row) << s.key;
        EXPECT_EQ(list->SearchText(), s.search) << s.key;
    }
    EXPECT_EQ(w.editor->GetEditText(), ""); // the keys went to the list, not the edit
    EXPECT_EQ(QApplication::focusWidget(), w.Edit());
    QTest::keyClick(w.Edit(), Qt::Key_Backspace);
    EXPECT_EQ(list->SearchText(), "");
    QTest::keyClick(w.Edit(), Qt::Key_Up); // arrows move the list's selection
    EXPECT_EQ(list->currentRow(), 3);
}

TEST(EditorLine, EnterAndEscWithTheListOpenOrClosed) {
    EditorWindow w;
    w.Show();
    w.items = {"one", "two", "three"};
    bool returnPressed = false;
    QObject::connect(static_cast<QLineEdit*>(w.Edit()), &QLineEdit::returnPressed,
                     [&] { returnPressed = true; });

    w.editor->SetEditText("one");
    QTest::keyClick(w.Edit(), Qt::Key_Down, Qt::AltModifier); // Alt+Down opens
    ASSERT_TRUE(w.editor->Dropped());
    QTest::keyClick(w.Edit(), Qt::Key_Down);
    // Down moves from "one" to "two", and Return takes it, sets the modify flag and fires one
    // close-up.
    QTest::keyClick(w.Edit(), Qt::Key_Return);
    EXPECT_FALSE(w.editor->Dropped());
    EXPECT_EQ(w.editor->GetEditText(), "two");
    EXPECT_TRUE(w.editor->GetModifyFlag());
    EXPECT_EQ(w.closeUps, 1);

    w.editor->DropDown();
    QTest::keyClick(w.Edit(), Qt::Key_Down);
    // Esc closes without taking the moved row or firing a close-up, and neither key reaches
    // OnKeyDown while the list is open.
    QTest::keyClick(w.Edit(), Qt::Key_Escape);
    EXPECT_FALSE(w.editor->Dropped());
    EXPECT_EQ(w.editor->GetEditText(), "two");
    EXPECT_EQ(w.closeUps, 1);
    EXPECT_TRUE(w.keysDown.empty());

    // With the list closed, Return and Esc go to OnKeyDown and the edit never emits returnPressed,
    // yet the focus stays put.
    QTest::keyClick(w.Edit(), Qt::Key_Return);
    QTest::keyClick(w.Edit(), Qt::Key_Escape);
    EXPECT_EQ(w.keysDown, (std::vector<int>{Qt::Key_Return, Qt::Key_Escape}));
    EXPECT_FALSE(returnPressed); // consumed after OnKeyDown
    EXPECT_TRUE(w.Edit()->hasFocus());

    // A handler that clears the key stops it before the edit sees it.
    w.editor->OnKeyDown = [](TQVEditorList*, int& key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_X)
            key = 0;
    };
    w.editor->SetEditText("");
    QTest::keyClicks(w.Edit(), "xyx");
    // Both x presses are zeroed by the handler, so only y reaches the edit.
    EXPECT_EQ(w.editor->GetEditText(), "y");
}

TEST(EditorLine, DoubleClicksStepThroughTheItemsAndWrap) {
    EditorWindow w;
    w.Show();
    w.items = {"one", "two", "three"};
    w.editor->SetEditText("two");
    // From "two", each double click takes the next item, wrapping from "three" to "one", and
    // counts as a close-up without showing the list.
    const char* expected[] = {"three", "one", "two", "three"};
    for (const char* text : expected) {
        QTest::mouseDClick(w.Edit(), Qt::LeftButton);
        EXPECT_EQ(w.editor->GetEditText(), text);
        EXPECT_EQ(w.editor->GetSelText(), text); // the whole text selected
    }
    EXPECT_EQ(w.closeUps, 4);
    EXPECT_FALSE(w.editor->ListPart()->isVisible());
    w.editor->SetEditText("absent"); // an unknown value starts at the first item
    QTest::mouseDClick(w.Edit(), Qt::LeftButton);
    EXPECT_EQ(w.editor->GetEditText(), "one");

    // A "..." editor without a list: a double click is the button.
    EditorWindow custom(qvesCustom);
    custom.Show();
    QTest::mouseDClick(custom.Edit(), Qt::LeftButton);
    EXPECT_EQ(custom.customClicks, 1);
}

TEST(EditorLine, ButtonsToggleTheListAndFireTheCustomClick) {
    EditorWindow w(qvesCustomPickList);
    w.Show();
    w.items = {"one"};
    // The arrow button opens the list on one click and closes it on the next.
    QTest::mouseClick(w.editor, Qt::LeftButton, {}, w.editor->ArrowRect().center());
    EXPECT_TRUE(w.editor->Dropped());
    QTest::mouseClick(w.editor, Qt::LeftButton, {}, w.editor->ArrowRect().center());
    EXPECT_FALSE(w.editor->Dropped());
    w.editor->DropDown();
    // The "..." button closes an open list without a close-up and fires the custom click.
    QTest::mouseClick(w.editor, Qt::LeftButton, {}, w.editor->CustomRect().center());
    EXPECT_FALSE(w.editor->Dropped());
    EXPECT_EQ(w.customClicks, 1);
    EXPECT_EQ(w.closeUps, 0);
}

TEST(EditorLine, ModifyFlagAndLeaving) {
    EditorWindow w(qvesEdit);
    w.Show();
    w.editor->SetEditText("abc");
    // Setting the text in code leaves the modify flag clear; a typed key sets it.
    EXPECT_FALSE(w.editor->GetModifyFlag());
    QTest::keyClick(w.Edit(), Qt::Key_D);
    EXPECT_TRUE(w.editor->GetModifyFlag());
    EXPECT_EQ(w.exits, 0);
    w.other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(w.exits, 1);
}

TEST(EditorLine, AReleaseOverTheListTakesTheItem) {
    EditorWindow w;
    w.Show();
    w.items = {"one", "two", "three"};
    w.editor->DropDown();
    TQVEditorListBox* list = w.editor->ListPart();
    const QRect second = list->visualItemRect(list->item(1));
    // A click on the second row's centre in the list viewport takes that item and closes the list
    // with one close-up.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_FALSE(w.editor->Dropped());
    EXPECT_EQ(w.editor->GetEditText(), "two");
    EXPECT_EQ(w.closeUps, 1);
}

// Shown and left alone, the editor paints nothing: its paint asks for no other.
TEST(EditorLine, AnIdleEditorPaintsNothing) {
    // A flash time of 0 stops the caret blinking, which would otherwise repaint the edit part.
    QApplication::setCursorFlashTime(0);
    EditorWindow w(qvesCustomPickList);
    w.editor->SetCaption("名称");
    w.editor->SetLabelWidth(40);
    w.Show();
    // The wait lets the first paints after showing finish before counting starts.
    QTest::qWait(50);
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    // An application-wide filter sees the paint events of every widget; returning false lets each
    // one pass on.
    qApp->installEventFilter(&counter);
    QTest::qWait(200);
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 0);
}

} // namespace
