// The host's main window: the report list on the left, the MDI area for the design and print
// windows, the driver actions in a menu and a tool bar, the report actions in the list's menu.
#pragma once

#include "host/QVReportManager.h"

#include <QMainWindow>

#include <QHash>
#include <QIcon>
#include <QList>

#include <functional>
#include <memory>

class QAction;
class QCloseEvent;
class QMdiSubWindow;
class TFrmAbout;
class QLabel;
class QStackedWidget;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QMenu;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

class TFrmMain : public QMainWindow, public TQVHostSeams {
public:
    // driverPath: the driver library to load; empty for the default beside the program.
    explicit TFrmMain(const std::string& driverPath = std::string(), QWidget* parent = nullptr);

    // The window's place and size, maximised or not, as it was left at the last end of the
    // program (Option.ini's section "Window"); kept there again when the program ends. Called
    // before the window is first shown.
    void RestorePlace();
    ~TFrmMain() override;

    TQVReportManager& Manager() { return *FManager; }
    QTreeWidget* ReportList() const { return FList; }
    QMdiArea* MdiArea() const { return FMdi; }
    QAction* Action(const char* name) const;

    // The row whose data is the item, or null.
    QTreeWidgetItem* FindListItem(_QVReportItem* item) const;
    // The item of the selected row, or null.
    _QVReportItem* SelectedItem() const;

    // TQVHostSeams
    void AddRow(_QVReportItem& item) override;
    void UpdateRow(_QVReportItem& item, const std::string& caption, const std::string& description) override;
    void RemoveRow(_QVReportItem& item) override;
    void ClearRows() override;
    TQVReportWindow* CreateDesigner(_QVReportItem& item) override;
    TQVPrintWindow* CreatePrinter(_QVReportItem& item) override;
    void* ApplicationWindow() override { return this; }

    // The window commands: the MDI children side by side (vertical) or one above the other
    // (horizontal), filling the area; minimised ones are left out and lined up at the bottom.
    void TileWindows(Qt::Orientation orientation);
    void CascadeWindows();
    void ArrangeIcons();

protected:
    void closeEvent(QCloseEvent* event) override;
    void KeepPlace();

private:
    QAction* AddAction(const char* name, const char* caption, const char* hint);
    void RunAction(const char* operation, const std::function<void()>& body);
    void ExportSelected();
    void ImportFile();
    void ChooseDriverAction();
    void InitializeDriverAction();
    // Says in the status bar whether the reports are listed, else what failed: the driver, or
    // the catalogue with the first line of the reason recorded. Called before that is shown.
    void ShowListState();
    void FillWindowMenu(QMenu* menu);
    // Report windows that cascading or tiling left smaller than their least size grow to it,
    // moved back into the area as far as it allows.
    void KeepArrangedWindowsUsable();
    void FitIntoArea(QMdiSubWindow* window);
    // A control returned: an exit that waited for it goes on.
    void ControlReturned();
    void FitInArea(QMdiSubWindow* window);
    // How many other report windows' title bars (their close buttons in them) the window would
    // hide at that rectangle.
    int TitlesHidden(const QMdiSubWindow* window, const QRect& at) const;
    // A later design window opens a title bar's height down and right of the front one (the
    // toolkit puts every new window at the same place), hiding no title bar and with its own
    // bars clear of the designer's tool windows where a place allows (PlaceClear).
    void CascadeFromOthers(QMdiSubWindow* window);
    // Puts the window at the place asked for or the nearest that hides no other window's title
    // bar and keeps its title bar (with its close button), tool bar, palette and first band clear
    // of the designer's tool windows, keeping as much of its size as it can.
    void PlaceClear(QMdiSubWindow* window, QPoint asked);

    QMdiArea* FMdi = nullptr;
    QTreeWidget* FList = nullptr;
    // The bottom line: the status bar, or the formatting progress in front of it.
    QStackedWidget* FBottom = nullptr;
    QStatusBar* FStatus = nullptr;
    QLabel* FListState = nullptr; // under the hints of actions while they show
    QLabel* FHintLabel = nullptr;
    QProgressBar* FHintBar = nullptr;
    // The row of each item, kept by the four row seams (the only places rows come and go).
    QHash<_QVReportItem*, QTreeWidgetItem*> FRows;
    QIcon FRowIcon;
    TFrmAbout* FAbout = nullptr;
    QList<QAction*> FWindowActions;
    // Exit was asked for and the unsaved designs were dealt with; it waits for running
    // controls to stop.
    bool FClosing = false;
    std::unique_ptr<TQVReportManager> FManager;
};
