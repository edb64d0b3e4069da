// The document object of one report: report-level properties, data source, page settings, the
// lists of every band and control model, the data-source fields, the record set and (in the
// designer's build) the expression manager and the closures through which it asks its host.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/KTObject.h"
#include "model/KTPapeSet.h"
#include "model/NVList.h"
#include "model/QVExchange.h"
#include "model/QVExpManagerFactory.h"
#include "platform/RunBudget.h"

class TKTControl;
class TKTBand;
class TKTPictureStage;
class TQVRecordSet;
class TNVMsgFields;

// The limit on controls in one report (QVLimits::MaxControls): the message that refuses more.
// A report text counts its control elements with QVCountControlElements (model/QVReportText.h).
std::string QVControlLimitMessage();

// The report's state: a set of the elements 1 to 8.
enum TKTReportStateItem : int {
    rsCancelled = 1,
    rsLoadingRecords = 2,
    rsFormatting = 3,
    rsFillingBlankRows = 4,
    rsFieldsLoaded = 5,
    rsFormatted = 6,
    rsPainting = 7,
    rsPrinting = 8,
};

using TKTReportState = TSmallSet<uint16_t, rsCancelled, rsPrinting>;

class TKTReport : public TKTObject {
public:
    using TReportEvent = std::function<void(TKTReport*)>;

    TKTReport();
    ~TKTReport() override;

    std::string ClassName() const override { return "TKTReport"; }
    bool IsClass(const std::string& name) const override;

#ifndef QV_PRINT_BUILD
    TReportEvent OnSelectObject;   // asks the host to choose the data source
    TReportEvent OnObjectSelected; // told after a data source was chosen
    TReportEvent OnGetFields;      // asks the host to fill Fields
    TReportEvent OnFieldsLoaded;   // told after Fields was filled
    TQVExpManagerPtr ExpManager;   // from the installed factory (model/QVExpManagerFactory.h)
#endif
    std::unique_ptr<TNVList<TKTControl>> Controls; // the list is owned; listed models are freed by ~TKTReport
    std::unique_ptr<TNVList<TKTBand>> Bands;
    std::unique_ptr<TNVList<_QVFieldXch>> Fields; // list and records owned
    std::unique_ptr<TQVRecordSet> RecordSet;
    int ReportID = -1;
    _QVObjectXch ObjectSource;
    _KTPapeSet PapeSet;
    // Hides TKTObject::State on purpose: the report's own state set (use TKTObject::State for the
    // object states of the report).
    TKTReportState State;
    // The memory and work of the print engine's run over this report: its formatting and the
    // pages painted after it; the expression engine and text layout spend from it too.
    RunBudget Budget;
    // The account of a load of report text under way into this report (the parse, the controls
    // and the pictures they read), set by TQVLoadAccount; null outside one.
    RunBudget* LoadAccount = nullptr;
    // The pictures the action under way (a load, a paste, an edit) read before it changed
    // anything; null outside one.
    TKTPictureStage* PictureStage = nullptr;

    virtual std::string DoGetCaption();
    virtual void DoSetCaption(const std::string& value);
    virtual std::string DoGetDescription();
    virtual void DoSetDescription(const std::string& value);
    virtual int DoGetPageHeaderType();
    virtual void DoSetPageHeaderType(int value);
    virtual int DoGetPageFooterType();
    virtual void DoSetPageFooterType(int value);

    std::string GetCaption() {
        return DoGetCaption();
    }
    void SetCaption(const std::string& value);
    std::string GetDescription() {
        return DoGetDescription();
    }
    void SetDescription(const std::string& value);
    int GetPageHeaderType() {
        return DoGetPageHeaderType();
    }
    void SetPageHeaderType(int value);
    int GetPageFooterType() {
        return DoGetPageFooterType();
    }
    void SetPageFooterType(int value);
    // "[name]" of the data source, or an empty text; setting it changes nothing.
    std::string GetDateSource();
    void SetDateSource(const std::string& value);

#ifndef QV_PRINT_BUILD
    // Host calls: each is judged by whether the error count grew during it.
    bool SelectObject();
    bool LoadFields();
    void ClearFields();
    bool EditExpression(std::string& text);
    // Whether a control, a band or the report other than `except` bears the name (case-insensitive).
    bool NameExists(const std::string& name, TKTObject* except);
#endif

protected:
    void DefineProperties() override;

    std::string Caption;
    std::string Description;
    int PageHeaderType = 0;
    int PageFooterType = 0;

private:
    void FreeFields();
};
