// The design frame's commands, the context menu and the clipboard, driven as a user drives them:
// buttons, right-clicks, menu items; results read from the document, the UI service and the
// error channel.
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "designer/QVBand.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "designer/surface/FramDesign.h"
#include "designer/surface/QVPopupMenu.h"
#include "designer/surface/QVSurfaceTools.h"
#include "designer/tests/ScriptedUi.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/tests/TestApplication.h"

namespace {

::testing::Environment* const kWidgets =
    ::testing::AddGlobalTestEnvironment(new TestApplicationEnvironment<QApplication>);

using qvtest::ScriptedUi;

// The operations reported through the error channel, with their messages.
struct Reports {
    Reports() {
        previous =
            ErrorChannel::setPresenter([this](const std::string& op, const std::vector<ErrorRecord>& r) {
                if (!r.empty())
                    seen.push_back({op, r.front().message});
            });
    }
    ~Reports() { ErrorChannel::setPresenter(previous); }
    ErrorChannel::Presenter previous;
    std::vector<std::pair<std::string, std::string>> seen;
};

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        ErrorChannel::clear();
        frame = std::make_unique<TFramDesign>();
        frame->resize(1000, 420);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        report = frame->GetReport();
        detail = report->GetDetail();
        menu = frame->GetPopupMenu();
    }
    void TearDown() override {
        frame.reset();
        QApplication::processEvents(); // retired band widgets
        ErrorChannel::clear();
    }

    TQVControl* Label(TQVBand* band, TRect bounds) {
        TQVControl* c = report->AddControl(band, 17, bounds);
        report->GetRedoUndo()->Clear();
        return c;
    }

    // Shows the menu as a right-click over the widget does, and leaves it open.
    void RightClick(QWidget* w, QPoint at = QPoint(5, 5)) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
        ASSERT_TRUE(menu->isVisible());
    }

    // Chooses an item of the open menu; its command runs once the events have been handled.
    void Choose(TQVPopupMenu::TItem item) {
        menu->Item(item)->trigger();
        menu->hide();
        QApplication::processEvents();
    }

    static TRect Bounds(TQVControl* c) { return c->GetModel()->GetBoundsRect(); }

    ScriptedUi ui;
    std::unique_ptr<TFramDesign> frame;
    TQVReport* report = nullptr;
    TQVBand* detail = nullptr;
    TQVPopupMenu* menu = nullptr;
};

TEST_F(Commands, MenuStatesFollowSelectionClipboardAndBands) {
    TQVBandClient* client = frame->GetReportClient()->BandClient(detail);
    QGuiApplication::clipboard()->setText("plain words");
    RightClick(client);
    auto enabled = [&](TQVPopupMenu::TItem i) { return menu->Item(i)->isEnabled(); };
    EXPECT_FALSE(enabled(TQVPopupMenu::miBringToFront));
    EXPECT_FALSE(enabled(TQVPopupMenu::miSendToBack));
    EXPECT_FALSE(enabled(TQVPopupMenu::miCopy));
    EXPECT_FALSE(enabled(TQVPopupMenu::miPaste));
    EXPECT_FALSE(enabled(TQVPopupMenu::miSelectAll)); // no control: all of none are selected
    EXPECT_FALSE(menu->Item(TQVPopupMenu::miPageHeaderFooter)->isChecked());
    EXPECT_EQ(menu->defaultAction(), menu->Item(TQVPopupMenu::miProperties));
    menu->hide();

    Label(detail, TRect(10, 2, 30, 7));
    report->ClearSelection();
    detail->Select(true);
    menu->SetClipboardText("<TOLAMCONTROLSTREAM1.1=<TKTLabel=<Name='X'/>/>/>");
    report->SetPageHeader(true);
    report->SetPageFooter(true);
    report->Relayout();
    RightClick(client);
    EXPECT_FALSE(enabled(TQVPopupMenu::miCopy));
    EXPECT_TRUE(enabled(TQVPopupMenu::miSelectAll));
    EXPECT_TRUE(enabled(TQVPopupMenu::miPaste));
    EXPECT_TRUE(menu->Item(TQVPopupMenu::miPageHeaderFooter)->isChecked());
    EXPECT_FALSE(menu->Item(TQVPopupMenu::miReportHeaderFooter)->isChecked());
    Choose(TQVPopupMenu::miSelectAll);
    EXPECT_EQ(report->Selection().Count(), 1);

    // With the report itself current, paste is off and its command beeps.
    report->ClearCurrentBand(); // which empties the selection
    report->SelectAll();
    RightClick(frame->Corner());
    EXPECT_TRUE(enabled(TQVPopupMenu::miCopy));
    EXPECT_FALSE(enabled(TQVPopupMenu::miSelectAll));
    EXPECT_FALSE(enabled(TQVPopupMenu::miPaste));
    menu->hide();
    menu->Paste();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(report->Controls().Count(), 1);
}

TEST_F(Commands, ForeignTextWithAngleBracketsRecordsNothingAtRightClick) {
    TQVBandClient* client = frame->GetReportClient()->BandClient(detail);
    detail->Select(true);
    Reports reports;
    for (const char* text : {"<html><body>x < y</body></html>", "if a<b then", "<TOLAMCONTROLSTREAM"}) {
        SCOPED_TRACE(text);
        menu->SetClipboardText(text);
        RightClick(client);
        EXPECT_FALSE(menu->Item(TQVPopupMenu::miPaste)->isEnabled());
        menu->hide();
    }
    EXPECT_TRUE(ErrorChannel::records().empty());
    // A truncated stream looks right from its start; pasting it beeps and reports under "粘贴".
    menu->SetClipboardText("<TOLAMCONTROLSTREAM1.1=<TKTLabel=<Name='L'/><Cap");
    RightClick(client);
    EXPECT_TRUE(menu->Item(TQVPopupMenu::miPaste)->isEnabled());
    Choose(TQVPopupMenu::miPaste);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(report->Controls().Count(), 0);
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen[0].first, "粘贴");
}

TEST_F(Commands, CopyPasteTwiceAndIntoASecondDesigner) {
    TQVControl* a = Label(detail, TRect(10, 2, 30, 7));
    TQVBandClient* client = frame->GetReportClient()->BandClient(detail);
    detail->Select(true);
    report->SelectControl(a);
    RightClick(client);
    Choose(TQVPopupMenu::miCopy);
    const std::string copied = TQVPopupMenu::ClipboardText();
    EXPECT_EQ(copied.rfind("<TOLAMCONTROLSTREAM1.1=<TKTLabel=", 0), 0u);
    QGuiApplication::clipboard()->clear();
    QApplication::setActiveWindow(frame.get());
    client->setFocus();
    QTest::keyClick(client, Qt::Key_C, Qt::ControlModifier); // the same by the keyboard
    EXPECT_EQ(TQVPopupMenu::ClipboardText(), copied);
    for (int i = 1; i <= 2; ++i) {
        if (i == 1) {
            RightClick(client);
            ASSERT_TRUE(menu->Item(TQVPopupMenu::miPaste)->isEnabled());
            Choose(TQVPopupMenu::miPaste);
        } else { // the same by the keyboard, in the band client that has the focus
            QTest::keyClick(client, Qt::Key_V, Qt::ControlModifier);
        }
        ASSERT_EQ(report->Selection().Count(), 1);
        EXPECT_EQ(report->Selection().Get(0)->GetModel()->GetName(), "Label" + std::to_string(i + 1));
        EXPECT_EQ(Bounds(report->Selection().Get(0)), TRect(10 + 2 * i, 2 + 2 * i, 30 + 2 * i, 7 + 2 * i));
    }

    // Another designer: its current band takes the controls, under their names where free.
    TFramDesign second;
    second.show();
    TQVReport* other = second.GetReport();
    other->SetPageHeader(true);
    other->Relayout();
    other->AddControl(other->GetPageHeader(), 1, TRect(0, 0, 10, 5), "Label3");
    other->GetPageHeader()->Select(true);
    second.GetPopupMenu()->Paste(); // the clipboard holds Label3, as the last paste left it
    ASSERT_EQ(other->Selection().Count(), 1);
    TQVControl* arrived = other->Selection().Get(0);
    EXPECT_EQ(arrived->GetBand(), other->GetPageHeader());
    EXPECT_EQ(arrived->GetModel()->GetName(), "Label1"); // Label3 is taken there
    EXPECT_EQ(Bounds(arrived), TRect(16, 8, 36, 13));
    EXPECT_EQ(report->Controls().Count(), 3);
}

TEST_F(Commands, ClipboardBytesInGb18030KeepAChineseCaption) {
    detail->Select(true);
    const std::string utf8 =
        "<TOLAMCONTROLSTREAM1.1=<TKTLabel=<Name='姓名标签'/><Caption='姓名'/><Left='3'/>/>/>";
    auto* data = new QMimeData;
    const std::string legacy = LegacyText::ToGb18030(utf8);
    data->setData("text/plain", QByteArray(legacy.data(), qsizetype(legacy.size())));
    QGuiApplication::clipboard()->setMimeData(data);
    menu->DoPopup();
    EXPECT_TRUE(menu->Item(TQVPopupMenu::miPaste)->isEnabled());
    menu->Paste();
    ASSERT_EQ(report->Selection().Count(), 1);
    auto* label = static_cast<TKTLabel*>(report->Selection().Get(0)->GetModel());
    EXPECT_EQ(label->GetText(), "姓名");
    EXPECT_EQ(label->GetName(), "姓名标签");
    EXPECT_EQ(label->GetLeft(), 5);
    // What goes back on the clipboard is UTF-8 and reads back the same.
    EXPECT_NE(TQVPopupMenu::ClipboardText().find("<Caption='姓名'/>"), std::string::npos);
}

TEST_F(Commands, BandPairsAskBeforeDroppingControlsAndClearTheHistory) {
    report->SetPageHeader(true);
    report->Relayout();
    TQVControl* kept = Label(report->GetPageHeader(), TRect(1, 1, 10, 5));
    report->AddControl(detail, 17, TRect(1, 1, 10, 5)); // something to undo
    QTest::qWait(0);

    // Only the header: no check mark; the item adds the footer and keeps the header's control.
    RightClick(frame->GetReportClient()->BandClient(detail));
    EXPECT_FALSE(menu->Item(TQVPopupMenu::miPageHeaderFooter)->isChecked());
    Choose(TQVPopupMenu::miPageHeaderFooter);
    EXPECT_TRUE(report->HasPageFooter());
    EXPECT_EQ(kept->GetBand(), report->GetPageHeader());
    EXPECT_FALSE(report->CanUndo());

    // Removing a pair that holds controls asks; No keeps it.
    ui.answer = UiService::idNo;
    RightClick(frame->GetReportClient()->BandClient(detail));
    Choose(TQVPopupMenu::miPageHeaderFooter);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].Caption, "删除节");
    EXPECT_TRUE(report->HasPageHeader());

    // A pair without controls goes without a question.
    RightClick(frame->GetReportClient()->BandClient(detail));
    Choose(TQVPopupMenu::miReportHeaderFooter);
    EXPECT_TRUE(report->HasReportHeader() && report->HasReportFooter());
    RightClick(frame->GetReportClient()->BandClient(detail));
    Choose(TQVPopupMenu::miReportHeaderFooter);
    EXPECT_FALSE(report->HasReportHeader() || report->HasReportFooter());
    EXPECT_EQ(ui.boxes.size(), 1u);
}

// The page pair removed from the menu shown over the page header's own band client: the band
// client is gone by the time the command has run, and nothing touches it afterwards.
TEST_F(Commands, RemovingThePagePairFromItsOwnBandsMenu) {
    report->SetPageHeader(true);
    report->SetPageFooter(true);
    report->Relayout();
    Label(report->GetPageHeader(), TRect(1, 1, 10, 5));
    QPointer<TQVBandClient> header = frame->GetReportClient()->BandClient(report->GetPageHeader());
    ASSERT_TRUE(header);
    ui.answer = UiService::idYes;
    // Through the window, as the platform delivers it: the press, then the context menu event.
    QTest::mouseClick(frame->windowHandle(), Qt::RightButton, {}, header->mapTo(frame.get(), QPoint(20, 10)));
    ASSERT_TRUE(menu->isVisible());
    menu->Item(TQVPopupMenu::miPageHeaderFooter)->trigger();
    EXPECT_TRUE(report->HasPageHeader()); // not yet: the menu's event is still running
    menu->hide();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(report->HasPageHeader() || report->HasPageFooter());
    EXPECT_FALSE(header);
    EXPECT_EQ(report->Controls().Count(), 0);
}

TEST_F(Commands, ConfirmSaveBeforeNew) {
    int saves = 0, news = 0;
    bool saveFails = false;
    report->OnSaveReport = [&](TQVReport*) {
        ++saves;
        if (saveFails)
            NVError("磁盘已满", "Host", 1);
    };
    report->OnNewReport = [&](TQVReport*, TFramDesign*) { ++news; };
    Reports reports;
    QAction* newButton = frame->ToolButton("btnNewReport");
    ASSERT_NE(newButton, nullptr);

    report->PromptSave = false;
    newButton->trigger();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(news, 1);

    report->PromptSave = true;
    report->ModifyFlag = true;
    ui.answer = UiService::idCancel;
    newButton->trigger();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].Text, "是否保存当前报表?");
    EXPECT_EQ(ui.boxes[0].Caption, "保存报表");
    EXPECT_EQ(ui.boxes[0].Buttons | ui.boxes[0].Icon, 35);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(news, 1);

    saveFails = true;
    ui.answer = UiService::idYes;
    newButton->trigger();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(news, 1);
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen[0].first, "保存报表");

    saveFails = false;
    newButton->trigger();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(news, 2);
    EXPECT_FALSE(report->ModifyFlag);
}

TEST_F(Commands, ButtonsFollowTheDocumentAndReportUnderTheirOwnNames) {
    QAction* save = frame->ToolButton("btnSaveReport");
    QAction* undo = frame->ToolButton("btnUndo");
    QAction* redo = frame->ToolButton("btnRedo");
    report->OnSaveReport = [](TQVReport*) {};
    save->trigger();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
    report->AddControl(detail, 17, TRect(1, 1, 10, 5));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    // The delete button's failures are reported as a deletion.
    Reports reports;
    report->OnDelReport = [](TQVReport*) { NVError("报表正在使用", "Host", 1); };
    frame->ToolButton("btnDelReport")->trigger();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen[0].first, "删除报表");
}

TEST_F(Commands, PaletteDoubleClickInsertsAtTheBandCentreAndAlignmentNeedsTheSelectTool) {
    QToolButton* label = frame->PaletteButton(17);
    report->ClearCurrentBand();
    QTest::mouseDClick(label, Qt::LeftButton);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(report->Controls().Count(), 0);

    detail->Select(true);
    QTest::mouseDClick(label, Qt::LeftButton);
    QTest::mouseDClick(label, Qt::LeftButton);
    ASSERT_EQ(report->Controls().Count(), 2);
    const int x = report->GetModel()->PapeSet.GetPrintRect().Width() / 2, y = detail->GetHeight() / 2;
    EXPECT_EQ(report->Controls().Get(0)->GetModel()->GetLeft(), x);
    EXPECT_EQ(report->Controls().Get(0)->GetModel()->GetTop(), y);
    EXPECT_EQ(report->Controls().Get(1)->GetModel()->GetLeft(), x + 2);
    EXPECT_EQ(report->Controls().Get(1)->GetModel()->GetTop(), y + 2);
    EXPECT_TRUE(label->isChecked());
    EXPECT_FALSE(frame->ArrowButton()->isChecked());

    // Still drawing: the alignment buttons only beep.
    report->SelectAll();
    frame->ToolButton("btnAlignLeft")->trigger();
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_EQ(report->Controls().Get(1)->GetModel()->GetLeft(), x + 2);
    frame->ArrowButton()->click();
    EXPECT_TRUE(frame->ArrowButton()->isChecked());
    report->SelectAll();
    frame->ToolButton("btnAlignLeft")->trigger();
    EXPECT_EQ(report->Controls().Get(1)->GetModel()->GetLeft(), x);
}

TEST_F(Commands, GrabbedFrameAndMenu) {
    report->SetPageHeader(true);
    report->Relayout();
    Label(report->GetPageHeader(), TRect(10, 2, 40, 7));
    TQVControl* a = Label(detail, TRect(10, 4, 40, 9));
    detail->Select(true);
    report->SelectControl(a);
    QApplication::processEvents();
    const QImage image = frame->grab().toImage();
    // Every tool bar button carries a picture: no button is blank.
    for (QAction* action : frame->findChildren<QAction*>())
        if (!action->objectName().isEmpty()) {
            EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
        }
    RightClick(frame->GetReportClient()->BandClient(detail));
    const QImage menuImage = menu->grab().toImage();
    EXPECT_GT(menuImage.height(), 11 * 15);
    const QString dir = qEnvironmentVariable("QV_SURFACE_PNG_DIR");
    if (!dir.isEmpty()) {
        image.save(QDir(dir).filePath("frame.png"));
        menuImage.save(QDir(dir).filePath("menu.png"));
    }
    menu->hide();
}

} // namespace
