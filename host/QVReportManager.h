// The host's catalogue of reports: one report item per listed report, the data driver loaded
// at run time and called by name, and the rows and windows each item keeps in step. The rows
// and windows belong to the host program; it reaches them through TQVHostSeams, so the manager
// itself runs without a display.
#pragma once

#include "model/NVList.h"
#include "model/QVExchange.h"

#include <memory>
#include <string>

struct _QVReportItem;

// A report's design or print window as the manager sees it. The window clears its pointer in
// the item when it is destroyed.
class TQVReportWindow {
public:
    virtual ~TQVReportWindow() = default;
    // Shows the record's caption as the window's caption and its ID and name in the control.
    virtual void Refresh(const _QVReportXch& report) = 0;
    virtual void BringToFront() = 0;
    // Lets go of the window when its item goes: the window forgets the item and is destroyed,
    // at once when its control is idle, else once the control has returned to it (a run in
    // progress is asked to stop first). Both controls process events in the middle of a run,
    // so the item can go while the window is still on the stack.
    virtual void Release() { delete this; }
    // Whether the report it was made for loaded whole into its control.
    virtual bool Loaded() const { return true; }
    // Whether its control is in the middle of a call (formatting, loading, an event).
    virtual bool Busy() const { return false; }
    // Before its unsaved changes would be thrown away: asks to save them. False when the user
    // cancelled (or the save failed), and then nothing may be thrown away.
    virtual bool QuerySave() { return true; }
};

class TQVPrintWindow : public TQVReportWindow {
public:
    virtual bool Preview() = 0;
    virtual bool Print() = 0;
};

// What the host program fills in: the main window's report list, the windows it creates and
// the application window that the driver's dialogs are modal to. The defaults do nothing and
// create no window.
class TQVHostSeams {
public:
    virtual ~TQVHostSeams() = default;
    virtual void AddRow(_QVReportItem& item) {}
    virtual void UpdateRow(_QVReportItem& item, const std::string& caption, const std::string& description) {}
    virtual void RemoveRow(_QVReportItem& item) {}
    virtual void ClearRows() {}
    virtual TQVReportWindow* CreateDesigner(_QVReportItem& item) { return nullptr; }
    virtual TQVPrintWindow* CreatePrinter(_QVReportItem& item) { return nullptr; }
    virtual void* ApplicationWindow() { return nullptr; }
};

// One listed report: its record, its row in the list and its open windows.
struct _QVReportItem {
    explicit _QVReportItem(TQVHostSeams& seams);
    ~_QVReportItem();
    _QVReportItem(const _QVReportItem&) = delete;
    _QVReportItem& operator=(const _QVReportItem&) = delete;

    // Rewrites the row from the record and pushes caption, ID and name into the open windows.
    void Refresh();
    // Whether the catalogue holds the report: false for one imported or new and never saved,
    // which is lost unless it is saved.
    bool InCatalogue() const { return Data->ID >= 0; }

    // Whether the report's text is still only in the catalogue: the list keeps what it shows, and
    // the text is read when the report is first opened, printed, exported or saved
    // (TQVReportManager::ReadText). Data's and Stored's ReportStruct are empty until then.
    bool TextInCatalogue = false;
    // Whether the text can be read again by the report's ID (the item was listed without it).
    bool TextReadable = false;
    // Called as a window of the item goes: with no window left and the text as the catalogue has it
    // (nothing unsaved), the text goes back to the catalogue, to be read again when next needed,
    // so that a closed report holds nothing of its text.
    void LetTextGo();
    std::unique_ptr<_QVReportXch> Data;
    // The report as the catalogue last had it (listed or saved): a save that finds another
    // name, caption, description or text stored has met a change by another program.
    _QVReportXch Stored;
    TQVReportWindow* Designer = nullptr;
    TQVPrintWindow* Printer = nullptr;

private:
    TQVHostSeams& FSeams;
};

class TQVReportManager : public TNVList<_QVReportItem> {
public:
    explicit TQVReportManager(TQVHostSeams* seams = nullptr);
    ~TQVReportManager() override;

    // Binds a driver library: the path is kept even when the file is missing, in which case a
    // driver loaded before stays loaded.
    void LoadDriver(const std::string& path);
    bool InitializeDriver();
    bool EnumReports();
    bool NewReport();
    bool OpenDesigner(_QVReportItem* item);
    // Saves unless another program changed or deleted the report since it was listed or last
    // saved; then asks the user: overwrite, save as a new report, or cancel (false). A report
    // without a name is given one first (false when the user gives none).
    bool SaveReport(_QVReportItem* item);
    bool PreviewReport(_QVReportItem* item);
    bool PrintReport(_QVReportItem* item);
    bool DeleteReport(_QVReportItem* item);
    // Takes the item out of the list and lets it go, with its row and windows; the catalogue is
    // not asked.
    void DiscardReport(_QVReportItem* item);
    // The item's record as it stands to a report file; false when the file was not written.
    bool ExportReportFile(_QVReportItem* item, const std::string& fileName);
    // A new, unsaved item from a report file; nothing is added when the file cannot be read or
    // does not parse.
    bool ImportReportFile(const std::string& fileName);
    // Reads the item's text from the catalogue when it is still there only (TextInCatalogue);
    // false, having recorded why and with the item as it was, when it cannot be read.
    bool ReadText(_QVReportItem* item);
    // Asks every design window with unsaved changes, and every report not yet in the catalogue, to
    // be saved, before they are thrown away; false as soon as one is cancelled or fails to save.
    // A report never stored that the user declined to save is discarded.
    bool QuerySaveAll();
    // The question before a report's unsaved changes would be lost: yes, no or cancel. caption
    // empty: a report never named.
    static int AskSave(const std::string& caption);
    // Whether any window's control is in the middle of a call.
    bool AnyBusy() const;
    bool SelectObject(_QVObjectXch* object);
    bool EnumFields(_QVObjectXch* object, _QVFieldXch* fields, int count, int start, int* out);
    RowSource* GetRecordSet(_QVObjectXch* object);

    // Whether the last listing of the catalogue succeeded (its rows are the catalogue's).
    bool Listed() const { return FListed; }
    const std::string& DriverPath() const { return FDriverPath; }
    void* Driver() const { return FDriver; }
    TQVHostSeams& Seams() { return *FSeams; }

    // The default driver: "Inteface/ADO/libQuilvaneI.so" under the running program's folder.
    static std::string DefaultDriverPath();

private:
    // The export of that name in the loaded library, looked up now; null, having recorded why,
    // when there is no library or no such export (shown under shownName).
    template <class F> F Lookup(const char* symbol, const char* shownName);
    // The export of that name when the loaded library has it, else null (nothing recorded).
    template <class F> F Optional(const char* symbol);
    // Makes the item's window through make unless it has one, its text read first; a window whose
    // report did not load whole is closed at once, so nothing is left half open. False when there
    // is no window.
    template <class W, class Make> bool OpenWindow(_QVReportItem* item, W*& window, Make make);
    void FreeDriver();
    // A report about to be stored without a name is asked for one; false when none is given.
    bool EnsureName(_QVReportItem* item);

    TQVHostSeams FDefaultSeams;
    TQVHostSeams* FSeams;
    std::string FDriverPath;
    void* FDriver = nullptr;
    // Whether an export of the loaded library was called: then it may hold a connection and
    // queries, and stays loaded for the rest of the process.
    bool FDriverUsed = false;
    bool FListed = false;
};
