// Design windows over the designer control: a report designed through the control's interface,
// saved, reopened, previewed, printed, exported and imported; unsaved designs asked about before
// they would be thrown away; a report deleted from its own design window.
#include "host/FrmDesignReport.h"
#include "host/FrmPrintReport.h"

#include "editors/ToolWindowFrame.h"
#include "host/tests/HostTestKit.h"
#include "platform/ClassRegistry.h"
#include "platform/IniFile.h"
#include "platform/Limits.h"
#include "utility/NVMsgFields.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <map>
#include <typeinfo>

namespace {

using namespace hosttest;

// A report over the sample table: a title, two columns of its rows and a total.
const char* const kTeaDesign =
    "<ReportProperty=<ObjectSource=<Name='sales'/><Type='1'/>/>/><ReportControl="
    "<TQVReportHeader=<BandPropertys=<Name='ReportHeader1'/><Height='12'/>/"
    "><Controls=<TKTLabel=<Name='Title'/>"
    "<Width='80'/><Height='8'/><Caption='新茶清单'/>/>/>/>"
    "<TQVDetail=<BandPropertys=<Name='Detail1'/><Height='6'/>/><Controls="
    "<TKTEdit=<Name='Product'/><Width='40'/><Height='6'/><Field='[product]'/>/>"
    "<TKTEdit=<Name='Day'/><Left='50'/><Width='40'/><Height='6'/><Field='[sale_date]'/>/>/>/>"
    "<TQVReportFooter=<BandPropertys=<Name='ReportFooter1'/><Height='8'/>/><Controls=<TKTEdit=<Name='Total'/>"
    "<Width='60'/><Height='6'/><Field='\"行数 \" & Count([id])'/>/>/>/>/>";

// A report text as the field parser reads it (an empty child list and an empty value read alike).
std::string Normal(const std::string& text) {
    TNVMsgFields fields(text);
    fields.GetFieldCount();
    return fields.GetMsgFieldsStr();
}

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QRect global(QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// What a window manager's frame takes around a tool window.
QRect frameOf(QWidget* t) {
    return ToolWindowFrame::Frame(t);
}

QRect titleOf(QWidget* t) {
    const QRect frame = frameOf(t);
    return QRect(frame.left(), frame.top(), frame.width(), t->geometry().top() - frame.top());
}

// A design window's title bar (its close button in it) and tool bars.
std::vector<std::pair<std::string, QRect>> designBars(QMdiSubWindow* window) {
    std::vector<std::pair<std::string, QRect>> bars;
    const QRect design = global(window);
    bars.emplace_back("design window's title",
                      QRect(design.topLeft(), QPoint(design.right(), global(window->widget()).top() - 1)));
    for (QToolBar* bar : window->findChildren<QToolBar*>())
        bars.emplace_back("design tool bar", global(bar));
    return bars;
}

// What the tool windows leave in sight of a design window: its title bar and tool bars, its
// palette's buttons and the title strip of the band at the top of its surface.
// start: the first band's title by its start, where its name shows.
std::vector<std::pair<std::string, QRect>> designSight(QMdiSubWindow* window, bool start = false) {
    std::vector<std::pair<std::string, QRect>> sight = designBars(window);
    QRect surface = global(window);
    for (const auto& bar : sight)
        surface.setTop(std::max(surface.top(), bar.second.bottom() + 1));
    for (QToolButton* b : window->findChildren<QToolButton*>())
        if (b->objectName() == "sbArrow" || b->objectName().startsWith("btnNew"))
            sight.emplace_back("palette's " + b->objectName().toStdString(), global(b));
    QWidget* firstTitle = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (std::string(typeid(*w).name()).find("TQVTitleBar") != std::string::npos && w->isVisible() &&
            (!firstTitle || global(w).top() < global(firstTitle).top()))
            firstTitle = w;
    if (firstTitle) {
        QRect title = global(firstTitle) & surface & global(window->mdiArea()->viewport());
        if (start)
            title.setWidth(std::min(title.width(), ToolWindowFrame::KeptBandWidth));
        sight.emplace_back("first band's title", title);
    }
    return sight;
}

// The middle of a window's close button, in the pixels of its top-level window.
QPoint CloseButton(QMdiSubWindow* window) {
    QStyleOptionTitleBar title;
    title.initFrom(window);
    title.rect = QRect(0, 0, window->width(), window->widget()->y());
    title.titleBarFlags = window->windowFlags();
    title.titleBarState = window->windowState();
    title.subControls = QStyle::SC_All;
    const QRect button =
        window->style()->subControlRect(QStyle::CC_TitleBar, &title, QStyle::SC_TitleBarCloseButton, window);
    return window->mapTo(window->window(), button.center());
}

// Each report window's title bar (its close button in it) in sight: on the MDI area and under
// none of the windows in front of it.
void ExpectEveryTitleBarInSight(QMdiArea* mdi, const char* when) {
    const QList<QMdiSubWindow*> windows = mdi->subWindowList(QMdiArea::StackingOrder);
    const QRect area = global(mdi->viewport());
    for (qsizetype i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* w = windows[i];
        if (!w->isVisible() || w->isMinimized() || w->isMaximized())
            continue;
        const QRect title(w->mapToGlobal(QPoint(0, 0)), QSize(w->width(), w->widget()->y()));
        const QPoint close = w->window()->mapToGlobal(CloseButton(w));
        EXPECT_TRUE(area.contains(title)) << when << ": window " << i;
        EXPECT_TRUE(area.contains(close)) << when << ": window " << i;
        for (qsizetype j = i + 1; j < windows.size(); ++j) {
            if (windows[j]->isVisible() && !windows[j]->isMinimized()) {
                EXPECT_FALSE(global(windows[j]).intersects(title))
                    << when << ": window " << j << " over " << i;
            }
        }
    }
}

// The tool windows shown, the first shown first.
std::vector<QWidget*> ShowToolWindows(QMdiSubWindow* window) {
    std::vector<QWidget*> tools;
    for (const char* button : {"btnProperty", "btnFieldList", "btnGroupAndOrder"}) {
        window->findChild<QAction*>(button)->trigger();
        Settle();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowFlags().testFlag(Qt::Tool) &&
                std::find(tools.begin(), tools.end(), w) == tools.end())
                tools.push_back(w);
    }
    return tools;
}

// The screen as a user sees it: the main window and the tool windows over it.
void SaveScreen(QWidget* main, const std::vector<QWidget*>& tools, const QString& name) {
    const char* shots = std::getenv("QV_SHOT_DIR");
    if (!shots)
        return;
    const QRect available = main->screen()->availableGeometry();
    QPixmap screen(available.size());
    screen.fill(Qt::darkCyan);
    QPainter p(&screen);
    p.drawPixmap(main->frameGeometry().topLeft() - available.topLeft(), main->grab());
    for (QWidget* t : tools) {
        // The frame a window manager draws, with the title in it.
        const QRect frame = frameOf(t).translated(-available.topLeft());
        p.fillRect(frame, QColor(0x3a, 0x5f, 0x8f));
        p.setPen(Qt::white);
        p.drawText(titleOf(t).translated(-available.topLeft()), Qt::AlignCenter, t->windowTitle());
        p.drawPixmap(t->geometry().topLeft() - available.topLeft(), t->grab());
    }
    p.end();
    screen.save(QString::fromUtf8(shots) +
                QString("/%1%2x%3.png").arg(name).arg(available.width()).arg(available.height()));
}

class DesignWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClassRegistry::SetRegistrationFile(QV_CLASSES_FILE);
        main_ = Start(home_);
        main_->resize(1100, 760);
        main_->show();
        TakeMessages();
    }
    void TearDown() override {
        main_.reset();
        ClassRegistry::SetRegistrationFile("");
    }
    TFrmDesignReport* ActiveDesigner() {
        return dynamic_cast<TFrmDesignReport*>(main_->MdiArea()->activeSubWindow());
    }
    void Select(_QVReportItem* item) { main_->ReportList()->setCurrentItem(main_->FindListItem(item)); }
    // Opens the item's design window through the list's action.
    TFrmDesignReport* Open(_QVReportItem* item) {
        Select(item);
        main_->Action("OpenReport")->trigger();
        return static_cast<TFrmDesignReport*>(item->Designer);
    }
    // Design windows opened while the tool windows are up, the second and later ones as the
    // first: each has its title bar (its close button in it) and tool bar clear of them, and
    // where the screen has room its palette and the start of its first band too.
    void OpenDesignWindowsUnderToolWindows(bool maximised) {
        const QRect available = main_->screen()->availableGeometry();
        const QRect usual(301, 187, 1000, 680);
        if (maximised)
            main_->showMaximized();
        else
            main_->setGeometry(available.contains(usual.adjusted(0, -40, 0, 40)) ? usual : available);
        Settle();
        TFrmDesignReport* first = Open(main_->Manager().First());
        ASSERT_NE(first, nullptr);
        Settle();
        const std::vector<QWidget*> tools = ShowToolWindows(first);
        ASSERT_EQ(tools.size(), 3u);
        std::vector<TFrmDesignReport*> earlier{first};
        for (int n = 2; n <= 3; ++n) {
            main_->Action("NewReport")->trigger();
            Settle();
            TFrmDesignReport* window = ActiveDesigner();
            ASSERT_NE(window, nullptr);
            ASSERT_NE(window, first);
            // Cascaded down and right: the title bar and close button of each earlier window
            // still show above it.
            if (!window->isMaximized() && !earlier.back()->isMaximized()) {
                EXPECT_GT(window->x(), earlier.back()->x()) << "window " << n;
                EXPECT_GT(window->y(), earlier.back()->y()) << "window " << n;
            }
            ExpectEveryTitleBarInSight(main_->MdiArea(), "opened");
            earlier.push_back(window);
            SaveScreen(main_.get(), tools,
                       QString("DesignWindow%1%2").arg(n).arg(maximised ? "Maximised" : "Normal"));
            // At 1024 x 768 the sorting and grouping window lies over the report list just below
            // the first window's palette: a later window's palette, a title bar's height lower,
            // comes partly under it wherever every title bar stays in sight, so there only the
            // bars are kept clear (the window goes where the fewest tool windows cover the rest).
            const bool room = main_->screen()->availableGeometry().width() >= 1600;
            for (const auto& [name, bar] : room ? designSight(window, true) : designBars(window)) {
                for (QWidget* t : tools) {
                    ASSERT_TRUE(t->isVisible());
                    EXPECT_FALSE(frameOf(t).intersects(bar))
                        << "window " << n << ", " << name << ", " << t->objectName().toStdString();
                }
                EXPECT_TRUE(global(main_->MdiArea()->viewport()).contains(bar)) << name;
            }
        }
    }
    void ToolWindowsOpenClear(bool maximised);
    std::string Text(IQVDesignX* control) {
        std::string text;
        EXPECT_TRUE(control->GetReportStruct(text).ok());
        return text;
    }

    FreshHome home_;
    AskingUi ui_;
    ShownMessages shown_;
    std::unique_ptr<TFrmMain> main_;
};

TEST_F(DesignWindowTest, ANewReportDesignedSavedReopenedPrintedExportedAndImported) {
    TQVReportManager& manager = main_->Manager();
    main_->Action("NewReport")->trigger();
    ASSERT_EQ(manager.Count(), 2);
    _QVReportItem* item = manager.Last();
    TFrmDesignReport* window = ActiveDesigner();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(item->Designer, window);
    EXPECT_EQ(item->Data->ID, -1);
    IQVDesignX* control = window->Control();
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->SetReportName("Tea").ok());
    ASSERT_TRUE(control->SetReportCaption("新茶报表").ok());
    ASSERT_TRUE(control->SetReportDescription("按产品").ok());
    ASSERT_TRUE(control->SetReportStruct(kTeaDesign).ok());
    if (const char* shots = std::getenv("QV_SHOT_DIR")) {
        window->showMaximized();
        main_->grab().save(QString::fromUtf8(shots) + "/Design.png");
    }

    // Saved with the designer's own command: a new identifier in the row, the record and the control.
    ASSERT_TRUE(control->QVSave().ok());
    EXPECT_GT(item->Data->ID, 0);
    int shownId = 0;
    control->GetReportID(shownId);
    EXPECT_EQ(shownId, item->Data->ID);
    EXPECT_EQ(main_->FindListItem(item)->text(0).toStdString(), "新茶报表");
    EXPECT_EQ(window->windowTitle().toStdString(), "新茶报表");
    const std::string saved = item->Data->ReportStruct;
    EXPECT_EQ(saved, Text(control));

    // Closed (saved: no question), reopened with the same text.
    QPointer<TFrmDesignReport> closing = window;
    window->close();
    Settle();
    EXPECT_FALSE(closing);
    EXPECT_EQ(item->Designer, nullptr);
    window = Open(item);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Text(window->Control()), saved);
    EXPECT_TRUE(ui_.messages.empty());

    // Preview from the designer, then print through the print dialog into a PDF.
    ASSERT_TRUE(window->Control()->QVPreview().ok());
    ASSERT_NE(item->Printer, nullptr);
    ui_.pdf = home_.dir.File("tea.pdf");
    Select(item);
    main_->Action("PrintReport")->trigger();
    EXPECT_EQ(ui_.printDialogs, 1);
    const std::string pdf = PdfText(ui_.pdf);
    for (const char* expected : {"新茶清单", "绿茶", "乌龙茶", "2026-01-01", "行数 300"})
        EXPECT_NE(pdf.find(expected), std::string::npos) << expected;

    // Exported and imported back: a new row, never stored, with the same four values.
    const std::string file = home_.dir.File("tea.qvx");
    ui_.onModal = [&](QDialog& dialog) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(file));
        return static_cast<int>(QDialog::Accepted);
    };
    main_->Action("ExportReport")->trigger();
    main_->Action("ImportReport")->trigger();
    ASSERT_EQ(manager.Count(), 3);
    const _QVReportXch& copy = *manager.Last()->Data;
    EXPECT_EQ(copy.ID, -1);
    EXPECT_EQ(std::tie(copy.Name, copy.Caption, copy.Description),
              std::tie(item->Data->Name, item->Data->Caption, item->Data->Description));
    EXPECT_EQ(Normal(copy.ReportStruct), Normal(item->Data->ReportStruct));
    EXPECT_EQ(copy.Caption, "新茶报表");
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

TEST_F(DesignWindowTest, UnsavedChangesAreAskedAboutBeforeTheyWouldBeLost) {
    _QVReportItem* sample = main_->Manager().First();
    TFrmDesignReport* window = Open(sample);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->Modified());
    // Unchanged: closes without a word.
    window->close();
    Settle();
    EXPECT_EQ(sample->Designer, nullptr);
    EXPECT_TRUE(ui_.messages.empty());

    window = Open(sample);
    ASSERT_TRUE(window->Control()->SetReportCaption("改过的示例").ok());
    EXPECT_TRUE(window->Modified());
    // Cancel keeps the window and the change.
    ui_.answer = UiService::idCancel;
    window->close();
    Settle();
    ASSERT_EQ(sample->Designer, window);
    EXPECT_EQ(ui_.messages.size(), 1u);
    // Re-listing after a driver choice: cancelled, nothing is re-listed.
    const std::string other = CopyDriver(home_.dir.Path());
    IniFile(OptionIniPath()).WriteString("Driver Catalog", "另一个", other);
    ui_.onModal = [](QDialog& dialog) {
        auto* list = dialog.findChild<QTreeWidget*>("ListView1");
        list->setCurrentItem(list->topLevelItem(0));
        dialog.findChild<QPushButton*>("Button1")->click();
        return dialog.result();
    };
    main_->Action("ConnectSystem")->trigger();
    EXPECT_EQ(main_->Manager().First(), sample);
    EXPECT_EQ(sample->Designer, window);
    EXPECT_EQ(ui_.messages.size(), 2u);
    // Discarded: re-listed from the database, which never saw the change.
    ui_.answer = UiService::idNo;
    main_->Action("ConnectSystem")->trigger();
    Settle();
    EXPECT_EQ(main_->Manager().DriverPath(), other);
    EXPECT_EQ(ListedCaptions(*main_), std::vector<std::string>{"示例报表"});
    EXPECT_TRUE(main_->MdiArea()->subWindowList().isEmpty());

    // Saved on the way out: the change reaches the database.
    window = Open(main_->Manager().First());
    ASSERT_TRUE(window->Control()->SetReportCaption("改过的示例").ok());
    ui_.answer = UiService::idYes;
    window->close();
    Settle();
    EXPECT_EQ(main_->Manager().First()->Designer, nullptr);
    EXPECT_EQ(ListedCaptions(*main_), std::vector<std::string>{"改过的示例"});
    ASSERT_TRUE(main_->Manager().EnumReports());
    EXPECT_EQ(ListedCaptions(*main_), std::vector<std::string>{"改过的示例"});

    // Leaving the program: cancelled, it keeps running; discarded, it ends.
    window = Open(main_->Manager().First());
    ASSERT_TRUE(window->Control()->SetReportDescription("又改了").ok());
    const size_t asked = ui_.messages.size();
    ui_.answer = UiService::idCancel;
    main_->close();
    EXPECT_TRUE(main_->isVisible());
    EXPECT_EQ(main_->Manager().First()->Designer, window);
    ui_.answer = UiService::idNo;
    main_->close();
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(ui_.messages.size(), asked + 2);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

// A widget of the design by its class (the surface's classes are the designer library's own).
template <class W = QWidget>
W* DesignPart(QWidget* window, const char* className, const char* name = nullptr) {
    for (W* w : window->findChildren<W*>(name ? QString::fromLatin1(name) : QString()))
        if (std::string(typeid(*w).name()).find(className) != std::string::npos)
            return w;
    return nullptr;
}

// A report just opened is as stored: its Save button is off. Save As stores nothing in this host,
// so an edit saved as is still unsaved: the Save button stays on and closing asks.
TEST_F(DesignWindowTest, SaveAsKeepsTheDesignUnsavedAndAnOpenedReportIsUnchanged) {
    _QVReportItem* sample = main_->Manager().First();
    TFrmDesignReport* window = Open(sample);
    ASSERT_NE(window, nullptr);
    Settle();
    QAction* save = window->findChild<QAction*>("btnSaveReport");
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled());
    bool modified = true;
    window->Control()->GetModifyFlag(modified);
    EXPECT_FALSE(modified);

    // A label drawn with the palette onto the detail band.
    const std::string before = Text(window->Control());
    DesignPart<QToolButton>(window, "QToolButton", "btnNewLabel")->click();
    QWidget* band = DesignPart(window, "TQVBandClient");
    ASSERT_NE(band, nullptr);
    QTest::mouseClick(band, Qt::LeftButton, {}, QPoint(40, 8));
    ASSERT_NE(Text(window->Control()), before);
    EXPECT_TRUE(save->isEnabled());
    // Undone back to the design as stored: nothing to save; redone, the edit is to be saved again.
    QAction* undo = window->findChild<QAction*>("btnUndo");
    while (undo->isEnabled())
        undo->trigger();
    EXPECT_EQ(Text(window->Control()), before);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(window->Modified());
    QAction* redo = window->findChild<QAction*>("btnRedo");
    while (redo->isEnabled())
        redo->trigger();
    EXPECT_TRUE(save->isEnabled());

    window->findChild<QAction*>("btnSaveAsReport")->trigger();
    EXPECT_TRUE(save->isEnabled());
    window->Control()->GetModifyFlag(modified);
    EXPECT_TRUE(modified);
    ui_.answer = UiService::idCancel;
    window->close();
    Settle();
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].find("已经修改，是否保存？"), std::string::npos) << ui_.messages[0];
    EXPECT_EQ(sample->Designer, window);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

// A new report whose save is cancelled at the name prompt is not saved: Save stays on; once a
// name is given and it is stored, Save goes off.
TEST_F(DesignWindowTest, SaveStaysOnUntilTheReportIsStored) {
    main_->Action("NewReport")->trigger();
    Settle();
    TFrmDesignReport* window = ActiveDesigner();
    ASSERT_NE(window, nullptr);
    QAction* save = window->findChild<QAction*>("btnSaveReport");
    EXPECT_TRUE(save->isEnabled());
    save->trigger();
    EXPECT_EQ(ui_.prompts.size(), 1u);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(window->Modified());
    ui_.input = "月报";
    save->trigger();
    EXPECT_EQ(ui_.prompts.size(), 2u);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(window->Modified());
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

// A report the catalogue does not hold yet (imported, or new and never saved) is lost when its
// window closes or the program ends: both ask, as for a changed design.
TEST_F(DesignWindowTest, AReportNotYetInTheCatalogueIsAskedAboutBeforeItIsLost) {
    TQVReportManager& manager = main_->Manager();
    ASSERT_TRUE(manager.ImportReportFile(QVSampleReportFile()));
    _QVReportItem* imported = manager.Last();
    ASSERT_FALSE(imported->InCatalogue());

    // Never opened: leaving the program asks; cancelled, it keeps running.
    ui_.answer = UiService::idCancel;
    main_->close();
    EXPECT_TRUE(main_->isVisible());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].find("示例报表"), std::string::npos) << ui_.messages[0];

    // Opened and unchanged, it still counts as unsaved; "no" closes the window and the report
    // goes with it, never to be asked about again.
    TFrmDesignReport* window = Open(imported);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Modified());
    ui_.answer = UiService::idNo;
    window->close();
    Settle();
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(ui_.messages.size(), 2u);
    ASSERT_TRUE(manager.ImportReportFile(QVSampleReportFile()));
    imported = manager.Last();

    // A new report: cancel keeps its window; "yes" asks for the name it lacks (given none, it
    // stays unsaved and open), then stores it under that name and closes.
    main_->Action("NewReport")->trigger();
    _QVReportItem* fresh = manager.Last();
    window = ActiveDesigner();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->Control()->SetReportCaption("新报表").ok());
    ui_.answer = UiService::idCancel;
    window->close();
    Settle();
    EXPECT_EQ(fresh->Designer, window);
    ui_.answer = UiService::idYes;
    window->close();
    Settle();
    EXPECT_EQ(fresh->Designer, window);
    EXPECT_FALSE(fresh->InCatalogue());
    EXPECT_EQ(ui_.prompts, std::vector<std::string>{"报表还没有名称，请输入报表名称："});
    ui_.input = "new1";
    window->close();
    Settle();
    EXPECT_EQ(fresh->Designer, nullptr);
    EXPECT_TRUE(fresh->InCatalogue());
    EXPECT_EQ(fresh->Data->Name, "new1");
    EXPECT_EQ(ui_.messages.size(), 5u);

    // Leaving with "yes": the imported report reaches the catalogue, and the program ends.
    main_->close();
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(ui_.messages.size(), 6u);
    ASSERT_TRUE(manager.EnumReports());
    EXPECT_EQ(ListedCaptions(*main_), (std::vector<std::string>{"示例报表", "新报表", "示例报表"}));
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

// A new report declined is gone: no nameless row stays, and nothing asks about it again at the
// next re-listing or at the end.
TEST_F(DesignWindowTest, ANewReportDeclinedIsDiscarded) {
    TQVReportManager& manager = main_->Manager();
    main_->Action("NewReport")->trigger();
    TFrmDesignReport* window = ActiveDesigner();
    ASSERT_NE(window, nullptr);
    ui_.answer = UiService::idNo;
    window->close();
    Settle();
    ASSERT_EQ(ui_.messages, std::vector<std::string>{"新建的报表还没有保存，是否保存？"});
    EXPECT_EQ(ListedCaptions(*main_), std::vector<std::string>{"示例报表"});

    // Declined where the catalogue is re-listed (its window still open): discarded as well.
    main_->Action("NewReport")->trigger();
    ASSERT_EQ(manager.Count(), 2);
    ui_.onModal = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
    main_->Action("IninalizeSystem")->trigger();
    Settle();
    EXPECT_EQ(ui_.messages.size(), 2u);
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(main_->MdiArea()->subWindowList().size(), 0);
    main_->Action("IninalizeSystem")->trigger();
    main_->close();
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(ui_.messages.size(), 2u);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

// Leaving asks about each report never stored in turn: one declined, then a cancel of the next,
// keeps both, since the program goes on running.
TEST_F(DesignWindowTest, ACancelAfterADeclinedReportKeepsEveryReport) {
    TQVReportManager& manager = main_->Manager();
    ASSERT_TRUE(manager.ImportReportFile(QVSampleReportFile()));
    ASSERT_TRUE(manager.ImportReportFile(QVSampleReportFile()));
    ASSERT_EQ(manager.Count(), 3);
    ui_.answers = {UiService::idNo, UiService::idCancel};
    main_->close();
    EXPECT_TRUE(main_->isVisible());
    EXPECT_EQ(ui_.messages.size(), 2u);
    EXPECT_EQ(manager.Count(), 3);
    ui_.answer = UiService::idNo;
    main_->close();
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

// The control's data object over a record of the test's, and the fields appended to it.
class DataObject : public TRefCounted<IDQVObject> {
public:
    Status GetID(int& value) override { return value = buff.ID, Status::Ok(); }
    Status SetID(int value) override { return buff.ID = value, Status::Ok(); }
    Status GetType(int& value) override { return value = buff.Type, Status::Ok(); }
    Status SetType(int value) override { return buff.Type = value, Status::Ok(); }
    Status GetName(std::string& value) override { return value = buff.Name, Status::Ok(); }
    Status SetName(const std::string& value) override { return buff.Name = value, Status::Ok(); }
    Status GetDescription(std::string& value) override { return value = buff.Description, Status::Ok(); }
    Status SetDescription(const std::string& value) override {
        return buff.Description = value, Status::Ok();
    }
    Status GetBuffObject(_QVObjectXch*& value) override { return value = &buff, Status::Ok(); }
    _QVObjectXch buff;
};

class AppendedFields : public TRefCounted<IDQVFields> {
public:
    Status GetCount(int& value) override { return value = static_cast<int>(appended.size()), Status::Ok(); }
    Status Append(const std::string& name, int dataType, int defaultCtrType) override {
        appended.push_back(name + ":" + std::to_string(dataType) + ":" + std::to_string(defaultCtrType));
        return Status::Ok();
    }
    Status Delete(const std::string&) override { return Status::Ok(); }
    Status Field(int, IDQVField*& field) override { return field = nullptr, Status::Ok(); }
    Status FieldByName(const std::string&, IDQVField*& field) override {
        return field = nullptr, Status::Ok();
    }
    std::vector<std::string> appended;
};

// A print window holds the report as it was bound; asked again after the design changed (saved
// or not), it is bound again; an unchanged report is reused as it is.
TEST_F(DesignWindowTest, APrintWindowFollowsTheChangedReportSavedOrNot) {
    _QVReportItem* item = main_->Manager().First();
    TFrmDesignReport* window = Open(item);
    ASSERT_NE(window, nullptr);
    IQVDesignX* design = window->Control();
    auto designed = [](const std::string& title) {
        std::string text = kTeaDesign;
        const std::string old = "新茶清单";
        return text.replace(text.find(old), old.size(), title);
    };
    ASSERT_TRUE(design->SetReportStruct(designed("春茶清单")).ok());
    ASSERT_TRUE(design->QVPreview().ok());
    auto* printer = dynamic_cast<TFrmPrintReport*>(item->Printer);
    ASSERT_NE(printer, nullptr);
    auto shown = [&] {
        const std::string pdf = home_.dir.File("shown.pdf");
        EXPECT_TRUE(printer->Control()->QVPrintToFile(pdf, 1, 1).ok());
        return PdfText(pdf);
    };
    auto caption = [&] {
        std::string c;
        printer->Control()->GetReportCaption(c);
        return c;
    };
    EXPECT_NE(shown().find("春茶清单"), std::string::npos);

    // Unchanged: the same run-time report (a caption set on the control alone stays).
    ASSERT_TRUE(printer->Control()->SetReportCaption("控件自己的").ok());
    ASSERT_TRUE(design->QVPreview().ok());
    EXPECT_EQ(caption(), "控件自己的");

    // Changed and not saved: the designer's preview reads the design back into the item.
    ASSERT_TRUE(design->SetReportStruct(designed("夏茶清单")).ok());
    ASSERT_TRUE(design->SetReportCaption("夏茶").ok());
    ASSERT_TRUE(design->QVPreview().ok());
    EXPECT_EQ(item->Printer, printer);
    EXPECT_EQ(caption(), "夏茶");
    EXPECT_EQ(printer->windowTitle().toStdString(), "夏茶");
    EXPECT_NE(shown().find("夏茶清单"), std::string::npos);

    // Changed and saved, then previewed from the list.
    ASSERT_TRUE(design->SetReportStruct(designed("秋茶清单")).ok());
    ASSERT_TRUE(design->QVSave().ok());
    Select(item);
    main_->Action("PreviewReport")->trigger();
    EXPECT_EQ(item->Printer, printer);
    EXPECT_NE(shown().find("秋茶清单"), std::string::npos);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

// The designer's tool windows, first shown with room for a window manager's frame (the real
// frame's where it is thicker): each frame wholly on the screen and over none of the main
// window's menu and tool bars nor the design window's title bar and tool bar, nor the palette's
// buttons, nor the first band's title strip; where one lies over the design window, over its
// surface only; none over the title bar of another; on screens that have room beside the
// design, over no other tool window and not over the report list; at 1920 x 1080, over none of
// the program's window. Where the user moves one, it
// comes back there after being hidden.
// Run through ctest on screens of 1024 x 768, 1600 x 1000 and 1920 x 1080 (the offscreen
// platform's own is smaller than the three windows together), the main window maximised and not.
void DesignWindowTest::ToolWindowsOpenClear(bool maximised) {
    const QRect available = main_->screen()->availableGeometry();
    if (available.width() < 1024 || available.height() < 768)
        GTEST_SKIP() << "needs a screen of 1024 x 768 or more";
    // The program's window as it first opens: 1000 x 680 in the middle of the screen, where a
    // window manager puts it, where the screen has room, else over the whole work area.
    QRect usual(0, 0, 1000, 680);
    usual.moveCenter(available.center());
    if (maximised)
        main_->showMaximized();
    else
        main_->setGeometry(available.contains(usual.adjusted(0, -40, 0, 40)) ? usual : available);
    Settle();
    TFrmDesignReport* window = Open(main_->Manager().First());
    ASSERT_NE(window, nullptr);
    Settle();
    const std::vector<QWidget*> tools = ShowToolWindows(window);
    ASSERT_EQ(tools.size(), 3u);
    QWidget* tool = tools[0];
    ASSERT_EQ(tool->objectName(), "FrmPropertys");
    const QRect placed = tool->frameGeometry();
    SaveScreen(main_.get(), tools, maximised ? "ToolWindowsPlacedMaximised" : "ToolWindowsPlaced");

    // The bars never covered: the main window's title strip, menu bar and tool bar, the design
    // window's title bar and tool bar. Its surface lies below them.
    std::vector<std::pair<std::string, QRect>> bars{
        {"main window's title", QRect(main_->frameGeometry().topLeft(),
                                      QPoint(main_->frameGeometry().right(), main_->geometry().top() - 1))},
        {"menu bar", global(main_->menuBar())}};
    for (QToolBar* bar : main_->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        bars.emplace_back("main tool bar", global(bar));
    const QRect design = global(window);
    ASSERT_NE(window->widget(), nullptr);
    QRect surface = design;
    for (const auto& bar : designBars(window))
        surface.setTop(std::max(surface.top(), bar.second.bottom() + 1));
    // The palette's tools, and the title strip of the band at the top.
    const std::vector<std::pair<std::string, QRect>> sight = designSight(window);
    EXPECT_EQ(std::count_if(sight.begin(), sight.end(),
                            [](const auto& s) { return s.first.rfind("palette", 0) == 0; }),
              8);
    ASSERT_EQ(sight.back().first, "first band's title");
    bars.insert(bars.end(), sight.begin(), sight.end());
    ASSERT_GE(bars.size(), 14u);
    for (size_t i = 0; i < tools.size(); ++i) {
        QWidget* t = tools[i];
        const QRect r = frameOf(t);
        SCOPED_TRACE(t->objectName().toStdString() + " at " + std::to_string(r.x()) + "," +
                     std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                     std::to_string(r.height()));
        EXPECT_TRUE(available.contains(r));
        for (const auto& [name, bar] : bars) {
            EXPECT_FALSE(r.intersects(bar)) << name;
        }
        EXPECT_TRUE(surface.contains(r & design) || !r.intersects(design));
        for (size_t j = 0; j < tools.size(); ++j) {
            if (j != i) {
                EXPECT_FALSE(r.intersects(titleOf(tools[j]))) << tools[j]->objectName().toStdString();
            }
        }
        // At 1920 x 1080 all three fit beside the program's window, over none of it.
        if (available.width() >= 1920 && !maximised) {
            EXPECT_FALSE(r.intersects(main_->frameGeometry()));
        }
        if (available.width() >= 1600 && !maximised) {
            EXPECT_FALSE(r.intersects(global(main_->ReportList())));
            for (QWidget* other : tools) {
                if (other != t) {
                    EXPECT_FALSE(r.intersects(frameOf(other))) << other->objectName().toStdString();
                }
            }
        }
    }

    // Moved by the user, hidden by another window's activation, shown again where it was left.
    tool->move(placed.topLeft() + QPoint(-37, 23));
    const QRect moved = tool->frameGeometry();
    Select(main_->Manager().First());
    main_->Action("PreviewReport")->trigger();
    Settle();
    EXPECT_FALSE(tool->isVisible());
    main_->MdiArea()->setActiveSubWindow(window);
    Settle();
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(tool->frameGeometry(), moved);

    // The program minimised: the tool windows go with it, not left over other programs' windows,
    // and come back where they were with it.
    std::vector<QWidget*> shown;
    for (QWidget* t : tools)
        if (t->isVisible())
            shown.push_back(t);
    main_->showMinimized();
    Settle();
    for (QWidget* t : tools) {
        EXPECT_FALSE(t->isVisible()) << t->objectName().toStdString();
    }
    if (maximised)
        main_->showMaximized();
    else
        main_->showNormal();
    Settle();
    for (QWidget* t : shown) {
        EXPECT_TRUE(t->isVisible()) << t->objectName().toStdString();
    }
    EXPECT_EQ(tool->frameGeometry(), moved);
}

TEST_F(DesignWindowTest, ToolWindowsOpenClearOfTheBarsAndStayWhereTheUserPutsThem) {
    ToolWindowsOpenClear(false);
}

TEST_F(DesignWindowTest, ToolWindowsOpenClearOfTheBarsInAMaximisedWindow) {
    ToolWindowsOpenClear(true);
}

TEST_F(DesignWindowTest, LaterDesignWindowsOpenClearOfTheToolWindows) {
    OpenDesignWindowsUnderToolWindows(false);
}

TEST_F(DesignWindowTest, LaterDesignWindowsOpenClearOfTheToolWindowsInAMaximisedWindow) {
    OpenDesignWindowsUnderToolWindows(true);
}

// Three design windows, the main window normal and maximised: each later one a title bar's height
// down and right of the one before. Run through ctest on the three screen sizes. The window command 层叠 then
// lays out every window so, the close buttons on the area, the tool windows over none of the front window's
// bars.
TEST_F(DesignWindowTest, DesignWindowsCascadeAndTheCascadeCommandKeepsEveryCloseButton) {
    const QRect available = main_->screen()->availableGeometry();
    if (available.width() < 1024 || available.height() < 768)
        GTEST_SKIP() << "needs a screen of 1024 x 768 or more";
    for (bool maximised : {false, true}) {
        SCOPED_TRACE(maximised ? "maximised" : "normal");
        if (maximised)
            main_->showMaximized();
        else
            main_->setGeometry(available.adjusted(0, 0, -available.width() / 4, -available.height() / 5));
        Settle();
        std::vector<QMdiSubWindow*> windows{Open(main_->Manager().First())};
        for (int n = 2; n <= 3; ++n) {
            main_->Action("NewReport")->trigger();
            Settle();
            windows.push_back(ActiveDesigner());
            // In the size of the one before, made to end in the area.
            const int title = windows.back()->widget()->y();
            const QRect before = windows[n - 2]->geometry();
            EXPECT_EQ(windows.back()->geometry(),
                      before.translated(title, title) & main_->MdiArea()->viewport()->rect())
                << "window " << n;
        }
        ExpectEveryTitleBarInSight(main_->MdiArea(), "opened");
        // Moved apart and made too large for the area by the user, then cascaded.
        windows[0]->setGeometry(QRect(QPoint(300, 200), main_->MdiArea()->viewport()->size()));
        windows[1]->setGeometry(0, 0, 200, 100);
        const std::vector<QWidget*> tools = ShowToolWindows(windows[2]);
        main_->Action("WindowCascade1")->trigger();
        Settle();
        ExpectEveryTitleBarInSight(main_->MdiArea(), "cascaded");
        QMdiSubWindow* front = main_->MdiArea()->subWindowList(QMdiArea::StackingOrder).back();
        for (const auto& [name, bar] : designBars(front))
            for (QWidget* t : tools) {
                EXPECT_FALSE(frameOf(t).intersects(bar)) << name << ", " << t->objectName().toStdString();
            }
        SaveScreen(main_.get(), tools, maximised ? "CascadedMaximised" : "Cascaded");
        ui_.answer = UiService::idNo;
        main_->MdiArea()->closeAllSubWindows();
        Settle();
        TakeMessages();
    }
}

// A window closed with its close button leaves the pointer over the close button of the window
// below it: a click there, the pointer not moved, closes that one too.
TEST_F(DesignWindowTest, TheFirstClickAfterAPrintWindowClosedActs) {
    QPointer<TFrmDesignReport> window = Open(main_->Manager().First());
    ASSERT_NE(window, nullptr);
    Settle();
    main_->Action("PreviewReport")->trigger();
    Settle();
    QPointer<QMdiSubWindow> printer = dynamic_cast<QMdiSubWindow*>(main_->Manager().First()->Printer);
    ASSERT_NE(printer, nullptr);
    printer->setGeometry(window->geometry());
    const QPoint at = CloseButton(printer);
    ASSERT_EQ(CloseButton(window), at);
    QWindow* top = main_->windowHandle();
    QTest::mouseMove(top, at);
    QTest::mouseClick(top, Qt::LeftButton, {}, at);
    Settle();
    ASSERT_FALSE(printer);
    ASSERT_EQ(main_->MdiArea()->activeSubWindow(), window);
    QTest::mouseClick(top, Qt::LeftButton, {}, at);
    Settle();
    EXPECT_FALSE(window);
}

// Counts the paint events of every widget, by class.
class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    std::map<std::string, int> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++painted[watched->metaObject()->className()];
        return false;
    }
};

// Events handled for the given time, as the program's loop would.
void RunFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A program left alone paints nothing: no paint asks for another, nothing repaints unchanged.
TEST_F(DesignWindowTest, AnIdleProgramPaintsNothing) {
    QApplication::setCursorFlashTime(0); // the caret's blink is a change
    TFrmDesignReport* window = Open(main_->Manager().First());
    ASSERT_NE(window, nullptr);
    Settle();
    main_->Action("PreviewReport")->trigger();
    Settle();
    main_->Action("WindowTileVertical1")->trigger();
    main_->MdiArea()->setActiveSubWindow(window);
    for (const char* button : {"btnProperty", "btnFieldList", "btnGroupAndOrder"})
        window->findChild<QAction*>(button)->trigger();
    // Everything shown is painted once: on a loaded machine that may take a while, so the program
    // is given until it paints nothing for half a second (a program that repaints on its own never
    // gets there, and fails below).
    for (int tries = 0; tries < 20; ++tries) {
        PaintCounter settling;
        RunFor(500);
        if (settling.painted.empty())
            break;
    }
    auto* printer = dynamic_cast<QWidget*>(main_->Manager().First()->Printer);
    ASSERT_TRUE(printer && printer->isVisible());
    int tools = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        tools += w->isVisible() && w->windowFlags().testFlag(Qt::Tool);
    ASSERT_EQ(tools, 3);
    PaintCounter counter;
    RunFor(1000);
    EXPECT_EQ(counter.painted, (std::map<std::string, int>{}));
}

TEST_F(DesignWindowTest, TheFieldsOfTheDataObjectAreHandedToTheControl) {
    TFrmDesignReport* window = Open(main_->Manager().First());
    ASSERT_NE(window, nullptr);
    Ref<DataObject> object(new DataObject);
    Ref<AppendedFields> fields(new AppendedFields);
    object->buff.Type = 1;
    object->buff.Name = "sales";
    window->OnGetFields(object.get(), fields.get());
    EXPECT_EQ(fields->appended, (std::vector<std::string>{"id:1:1", "region:2:1", "product:2:1",
                                                          "sale_date:6:1", "amount:3:1"}));
    // No data object chosen, so no fields: nothing appended.
    Ref<AppendedFields> none(new AppendedFields);
    object->buff.Type = 0;
    object->buff.Name.clear();
    window->OnGetFields(object.get(), none.get());
    EXPECT_TRUE(none->appended.empty());
    TakeMessages();
}

TEST_F(DesignWindowTest, AReportDeletedFromItsOwnDesignWindow) {
    _QVReportItem* sample = main_->Manager().First();
    QPointer<TFrmDesignReport> window = Open(sample);
    ASSERT_TRUE(window);
    // The window is the one delivering the event: it goes only after the control has returned.
    EXPECT_TRUE(window->Control()->QVDelete().ok());
    EXPECT_EQ(main_->Manager().Count(), 0);
    Settle();
    EXPECT_FALSE(window);
    EXPECT_EQ(main_->ReportList()->topLevelItemCount(), 0);
    EXPECT_EQ(shown_.Take(), std::vector<std::string>{});
}

// A stored report its design window cannot load (past the report memory budget): no window is
// left open on it, the list and the stored report stay as they were, and the message says why.
TEST_F(DesignWindowTest, AReportItsDesignWindowRefusesOpensNoWindow) {
    IniFile(OptionIniPath()).WriteString(kIniSettingSection, QVLimits::MaxReportMemoryMBKey, "1");
    std::string fields;
    for (int i = 0; i < 20000; ++i)
        fields += "<U=1/>";
    auto* item = new _QVReportItem(main_->Manager().Seams());
    item->Data->Name = "big";
    item->Data->Caption = "大报表";
    item->Data->ReportStruct = "<ReportControl=<TQVDetail=<BandPropertys=" + fields + "/>/>/>";
    main_->Manager().Add(item);
    ASSERT_TRUE(main_->Manager().SaveReport(item));
    const int rows = main_->ReportList()->topLevelItemCount();
    shown_.Take();
    EXPECT_EQ(Open(item), nullptr);
    Settle();
    EXPECT_EQ(main_->MdiArea()->subWindowList().size(), 0);
    EXPECT_EQ(main_->ReportList()->topLevelItemCount(), rows);
    const std::vector<std::string> shown = shown_.Take();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown[0].find("MaxReportMemoryMB"), std::string::npos) << shown[0];
    DriverCopy other(home_.dir.Path());
    std::vector<_QVReportXch> stored;
    ASSERT_TRUE(other.Reports(stored));
    EXPECT_EQ(stored.back().ReportStruct, item->Data->ReportStruct);
}

} // namespace
