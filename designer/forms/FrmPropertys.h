// The property window "属性表": the properties of what is selected in a design document (the
// report, the current band, or the selected controls with the properties they all share), one
// row each, and an editor line over the current row that edits it through the property's
// attribute. Every applied value is recorded for undo first and marks the document modified.
// One window serves every document of the process.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "designer/forms/QVToolForm.h"
#include "editors/QVEditorList.h"
#include "editors/QVPropertysList.h"
#include "model/NVList.h"
#include "platform/Limits.h"

class QFrame;
class TQVControl;
class TQVProperty;
class TQVPropertyList;
class TQVReport;

class TFrmPropertys : public TQVToolForm {
    Q_OBJECT
public:
    explicit TFrmPropertys(QWidget* parent = nullptr);
    ~TFrmPropertys() override;

    // TQVToolWindow
    void SetReport(TQVReport* report) override;
    TQVReport* GetReport() const override { return FReport; }
    void ReportDestroyed(TQVReport* report) override;

    void PlaceEditor();
    void FillRows(TQVPropertyList* list);
    // Keeps the rows the list shares; with link false its properties join no row's chain (a
    // list made for the call and dropped).
    void IntersectRows(TQVPropertyList* list, bool link = true);
    void DeleteRow(int row);
    // The property of a row (the head of its chain), or null.
    TQVProperty* RowProperty(int row) const;
    int CurrentRow() const { return FCurrentRow; }
    // What the window counts for a property list it makes kept, and how many the last fill made.
    static constexpr int64_t PropertyListBytes = QVLimits::PropertyListBytes;
    int ListsKept() const { return FListsKept; }

    // Handlers of the window.
    void QVPropertysListSelectCell(int row);
    void QVEditorListGetItems(TQVEditorItems& items);
    void QVEditorListDrawItem(Canvas& canvas, const std::string& text, const TRect& rect, bool selected);
    void QVEditorListCustomClick();
    void QVEditorListListCloseUp();
    void QVEditorListExit();
    void QVEditorListKeyDown(int& key, Qt::KeyboardModifiers shift);
    void QVObjectListGetItems(TQVEditorItems& items);
    void QVObjectListListCloseUp();

    QWidget* pnlObjects;
    TQVEditorList* QVObjectList;
    QFrame* pnlPropertys;
    TQVPropertysList* QVPropertysList;
    TQVEditorList* QVEditorList;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool CurrentRowValid() const;
    // Hands the editor's text to the document's edit API.
    void ApplyEditorText();
    void FillFor(TQVPropertyList* list, const std::string& caption, void* object);

    // The head property of each row and the row of each key, kept with the grid's rows so that
    // intersecting with a further object reads its property list once.
    std::vector<TQVProperty*> FHeads;
    std::unordered_map<std::string, int> FRowOfKey;
    bool FRowKeysUnique = true;
    std::vector<TQVProperty*> FSame; // scratch of IntersectRows
    void IndexRows();
    int RowOfKey(const std::string& key) const; // -1 when no row has the key

    // The selected controls' property lists: each made to intersect is kept for the control's
    // life, and they are counted (PropertyListBytes each) in the report memory budget beside
    // the document's controls. Past it the rows are intersected with one list of each kind of
    // control (the kind decides the properties and their flags), made for the call where none
    // is kept, and only kept lists join the chains.
    void IntersectSelection(TNVList<TQVControl>& selection);
    int FListsKept = 0; // lists the last fill made kept

    TQVReport* FReport = nullptr; // not owned; forgotten when the document dies
    int FCurrentRow = 0;
    bool FFilling = false;
};

// Installs the designer's windows: the three tool windows, page setup and the expression builder.
void QVRegisterDesignerWindows();
