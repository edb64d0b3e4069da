// The report chooser: the items of the report manager in its order, one to pick.
#pragma once

#include <QDialog>

class QPushButton;
class QTreeWidget;
class TQVReportManager;
struct _QVReportItem;

class TFrmReportList : public QDialog {
public:
    explicit TFrmReportList(TQVReportManager& manager, QWidget* parent = nullptr);

    // The item of the selected row, or null.
    _QVReportItem* Selected() const;
    QTreeWidget* List() const { return lstvReportList; }

private:
    void OkClicked();

    QTreeWidget* lstvReportList;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

// The modal chooser over the manager's items; the chosen item, or null when cancelled.
_QVReportItem* ChooseReport(TQVReportManager& manager, QWidget* parent = nullptr);
