// A report's design window: an MDI child holding the designer control, bound to one report item.
// It answers the control's requests (save, delete, preview, print, new, open, the data object
// and its fields) through the report manager.
#pragma once

#include "designer/control/QVDesignX.h"
#include "host/QVReportManager.h"
#include "host/QVReportSubWindow.h"
#include "platform/RefCounted.h"

#include <string>
#include <tuple>

class TFrmDesignReport : public TQVReportSubWindow, public TQVReportWindow, public IQVDesignXEvents {
public:
    explicit TFrmDesignReport(TQVReportManager& manager, QWidget* parent = nullptr);
    ~TFrmDesignReport() override;

    // Binds the item: caption and the control's five report properties, the report text last.
    void BindReportItem(_QVReportItem& item);
    // The control, null when it could not be created (the reason is recorded).
    IQVDesignX* Control() const { return FControl.get(); }
    // Whether closing would lose something: the report is not in the catalogue (new or imported),
    // or the design differs from what it was bound with or last saved as.
    bool Modified();

    // TQVReportWindow
    void Refresh(const _QVReportXch& report) override;
    void BringToFront() override;
    void Release() override { ReleaseWindow(); }
    bool Busy() const override { return IsBusy(); }
    bool QuerySave() override;

    // IQVDesignXEvents
    void OnNewReport() override;
    void OnOpenReport() override;
    void OnSaveReport() override;
    void OnDelReport() override;
    void OnPreview() override;
    void OnPrint() override;
    void OnSelectObject(IDQVObject* Object) override;
    void OnGetFields(IDQVObject* Object, IDQVFields* Fields) override;

protected:
    void ForgetItem() override;
    bool QueryClose() override { return QuerySave(); }
    // Closing a report never stored, its save declined: the report goes from the list as well.
    void Leaving() override;

private:
    using Values = std::tuple<std::string, std::string, std::string, std::string>;
    // Name, caption, description and report text as the control has them; false, the reason
    // recorded, when it cannot give them (in the middle of loading a text).
    bool ReadValues(Values& values);
    // The item's record := the control's values.
    bool ReadBack();

    TQVReportManager& FManager;
    Ref<IQVDesignX> FControl;
    uint32_t FCookie = 0;
    _QVReportItem* FItem = nullptr;
    // What the design was bound with or last saved as.
    Values FSaved;
};
