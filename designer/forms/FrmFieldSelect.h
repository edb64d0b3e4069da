// The field list "字段列表": the fields of the report's data source, dragged from here onto a
// band. A drag carries the report the fields belong to, so that a band of another report
// refuses it. One window serves every document of the process.
#pragma once

#include <QByteArray>
#include <QWidget>

#include <vector>

#include "designer/forms/QVToolForm.h"

class QListWidget;
class QListWidgetItem;
class QMimeData;
class TQVReport;
struct _QVFieldXch;

class TFrmFieldSelect : public TQVToolForm {
    Q_OBJECT
public:
    static constexpr const char* MimeType = "application/x-quilvane-fields";

    explicit TFrmFieldSelect(QWidget* parent = nullptr);
    ~TFrmFieldSelect() override;

    // TQVToolWindow
    void SetReport(TQVReport* report) override;
    TQVReport* GetReport() const override { return FReport; }
    void ReportDestroyed(TQVReport* report) override;

    // Fills the list for the report; false with no report.
    bool Fill(TQVReport* report);
    void SelectAllFields();
    // What a drag of the selected fields carries.
    QMimeData* DragData() const;
    // The fields a drop onto a band of the target report takes: none when the drag comes from
    // the list of another report (or is no field drag at all).
    static std::vector<_QVFieldXch*> DroppedFields(const QMimeData* data, TQVReport* target);

    QListWidget* LstField;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a drag carries: the report and the selected fields, or only the one given.
    QByteArray Payload(const QListWidgetItem* only = nullptr) const;
    // A drag of what the press took.
    void StartDrag();
    // A press over the list that ended without a drag: the field under it is selected (Ctrl
    // toggles it in the selection, Shift selects the run from the current field).
    void ClickAt(QPoint pos, Qt::KeyboardModifiers modifiers);

    TQVReport* FReport = nullptr; // not owned; forgotten when the document dies
    QPoint FPressPos;
    Qt::KeyboardModifiers FPressModifiers;
    QByteArray FPressPayload; // the fields the press took; empty off the fields
    bool FPressed = false;
    bool FDragging = false;
};
