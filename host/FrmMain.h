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
    // A design window opened while the designer's tool windows are up keeps its title bar (with
    // its close button) and tool bar clear of them.
    void KeepBarsClearOfToolWindows(QMdiSubWindow* window);
    // Whether the window with its top-left there would hide another report window's title bar:
    // it starts less than a title bar's height from that window's top-left.
    bool OnAnotherWindow(const QMdiSubWindow* window, QPoint at) const;
    // A later window opens a title bar's height down and right of each earlier one it would lie
    // on (the toolkit puts every new window at the same place), made smaller to end in the area.
    void CascadeFromOthers(QMdiSubWindow* window);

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
