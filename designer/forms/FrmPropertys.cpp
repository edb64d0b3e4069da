/*
 * Drives the property window: a picker of the report's objects on top, a two-column grid of
 * property names and values, and one value editor that floats over the current row. SetReport
 * fills the grid from the report itself, from the current band, or from the first selected control
 * cut down to the properties that every other selected control shares. FHeads holds each row's
 * property in grid order, and FRowOfKey indexes it by key. While FFilling is set, PlaceEditor does
 * nothing, so grid signals raised during a fill cannot place the editor on a half-built row list.
 * Edits in the editor go back through FReport->SetProperty, and then the editor is placed again.
 */
#include "designer/forms/FrmPropertys.h"

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "designer/QVReport.h"
#include "model/QVProperty.h"
#include "model/QVPropertyContain.h"
#include "platform/ErrorChannel.h"

#include <algorithm>
#include <unordered_set>

using TQVPropertyContain::TQVPropertyAttribute;

namespace {

// Data role of the name cell that holds the row's TQVProperty pointer.
constexpr int kPropertyRole = Qt::UserRole + 1;
// Used for both grid columns and for the editor's label, so the editor's label lines up with the
// name column.
constexpr int kNameWidth = 80;
constexpr int kRowHeight = 19;

// Turns the untyped object pointer stored in a picker item back into the report object it was made
// from.
TQVObject* AsObject(void* object) {
    return static_cast<TQVObject*>(object);
}

// Text for the value column: the attribute's formatted text when the property has an attribute,
// otherwise the property's own text, and empty for a null property.
std::string AttributeText(TQVProperty* property) {
    if (!property)
        return "";
    return property->Attribute ? property->Attribute->GetText(property) : property->GetAsText();
}

} // namespace

TFrmPropertys::TFrmPropertys(QWidget* parent) : TQVToolForm(PropertyWindow, parent) {
    setObjectName("FrmPropertys");
    setWindowTitle("属性表");
    // Wide enough for the object picker to show "name : class" of a report's usual names whole.
    resize(240, 475);
    QFont font = this->font();
    font.setFamily(QString::fromStdString(ResolveFontFamily("宋体")));
    font.setPixelSize(12);
    setFont(font);

    pnlObjects = new QWidget(this);
    pnlObjects->setObjectName("pnlObjects");
    pnlObjects->setFixedHeight(26);
    // The picker is read-only: an object can only be chosen from its list, never typed in.
    QVObjectList = new TQVEditorList(pnlObjects);
    QVObjectList->setObjectName("QVObjectList");
    QVObjectList->SetEditorStyle(qvesPickList);
    QVObjectList->SetListStyle(qvlsOwnerDraw);
    QVObjectList->SetEditColor(clWindow);
    QVObjectList->SetEditReadOnly(true);
    QVObjectList->move(0, 2);

    pnlPropertys = new QFrame(this);
    pnlPropertys->setObjectName("pnlPropertys");
    pnlPropertys->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    QVPropertysList = new TQVPropertysList(pnlPropertys);
    QVPropertysList->setObjectName("QVPropertysList");
    QVPropertysList->verticalHeader()->setMinimumSectionSize(kRowHeight);
    QVPropertysList->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QVPropertysList->setColumnWidth(0, kNameWidth);
    QVPropertysList->setColumnWidth(1, kNameWidth);
    QVPropertysList->setSelectionBehavior(QAbstractItemView::SelectRows);
    QVPropertysList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place; values change only through QVEditorList, which is laid over
    // the current row.
    QVPropertysList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QVPropertysList->setShowGrid(true);
    auto* gridLayout = new QVBoxLayout(pnlPropertys);
    gridLayout->setContentsMargins(1, 1, 1, 1);
    gridLayout->addWidget(QVPropertysList);

    // Parented to the panel but left out of its layout, so it floats over the grid and gets its
    // position only from PlaceEditor.
    QVEditorList = new TQVEditorList(pnlPropertys);
    QVEditorList->setObjectName("QVEditorList");
    QVEditorList->SetEditorCursor(Qt::ArrowCursor);
    QVEditorList->SetEditColor(clWindow);
    QVEditorList->SetLabelWidth(kNameWidth);
    QVEditorList->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlObjects);
    layout->addWidget(pnlPropertys, 1);

    // Each grid resize puts the editor back over the current row.
    QVPropertysList->OnResize = [this](TQVPropertysList*) { PlaceEditor(); };
    // Only the new row is taken from currentCellChanged; the column and previous cell are ignored.
    connect(QVPropertysList, &QTableWidget::currentCellChanged, this,
            [this](int row) { QVPropertysListSelectCell(row); });
    QVEditorList->OnGetItems = [this](TQVEditorList*, TQVEditorItems& items) { QVEditorListGetItems(items); };
    QVEditorList->OnDrawItem = [this](TQVEditorList*, Canvas& canvas, int, const std::string& text,
                                      const TRect& rect,
                                      bool selected) { QVEditorListDrawItem(canvas, text, rect, selected); };
    QVEditorList->OnCustomClick = [this](TQVEditorList*) { QVEditorListCustomClick(); };
    QVEditorList->OnListCloseUp = [this](TQVEditorList*) { QVEditorListListCloseUp(); };
    QVEditorList->OnExit = [this](TQVEditorList*) { QVEditorListExit(); };
    QVEditorList->OnKeyDown = [this](TQVEditorList*, int& key, Qt::KeyboardModifiers shift) {
        QVEditorListKeyDown(key, shift);
    };
    QVObjectList->OnGetItems = [this](TQVEditorList*, TQVEditorItems& items) { QVObjectListGetItems(items); };
    QVObjectList->OnListCloseUp = [this](TQVEditorList*) { QVObjectListListCloseUp(); };
}

TFrmPropertys::~TFrmPropertys() {
    // Closing the window moves the focus out of the value editor: no handler may run on a
    // half-destroyed window.
    for (TQVEditorList* editor : {QVEditorList, QVObjectList}) {
        editor->OnExit = nullptr;
        editor->OnKeyDown = nullptr;
        editor->OnListCloseUp = nullptr;
        editor->OnGetItems = nullptr;
        editor->OnDrawItem = nullptr;
        editor->OnCustomClick = nullptr;
    }
    QVPropertysList->OnResize = nullptr;
    // Also drops the currentCellChanged connection, so QVPropertysListSelectCell cannot run after
    // this point.
    QVPropertysList->disconnect(this);
}

void TFrmPropertys::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // pnlObjectsResize: the picker spans the panel.
    QVObjectList->resize(pnlObjects->width(), QVObjectList->height());
}

// Clears the window only when the shown report is the one going away, so FReport never points at a
// destroyed report.
void TFrmPropertys::ReportDestroyed(TQVReport* report) {
    if (report == FReport)
        SetReport(nullptr);
}

// Null for -1 and any other row outside FHeads; every handler relies on this as its range check.
TQVProperty* TFrmPropertys::RowProperty(int row) const {
    if (row < 0 || row >= static_cast<int>(FHeads.size()))
        return nullptr;
    return FHeads[static_cast<size_t>(row)];
}

// emplace keeps the first row of a repeated key. With keys A, B, A the map holds 2 entries against
// 3 rows, so FRowKeysUnique becomes false and RowOfKey("A") gives 0.
void TFrmPropertys::IndexRows() {
    FRowOfKey.clear();
    for (size_t i = 0; i < FHeads.size(); ++i)
        FRowOfKey.emplace(FHeads[i]->Key, static_cast<int>(i));
    FRowKeysUnique = FRowOfKey.size() == FHeads.size();
}

int TFrmPropertys::RowOfKey(const std::string& key) const {
    const auto it = FRowOfKey.find(key);
    return it == FRowOfKey.end() ? -1 : it->second;
}

// Guard shared by the editor handlers: a report is shown and the current row still has a property.
bool TFrmPropertys::CurrentRowValid() const {
    return FReport && RowProperty(FCurrentRow) != nullptr;
}

void TFrmPropertys::FillRows(TQVPropertyList* list) {
    int rows = 0;
    FHeads.clear();
    // Row count is first set to the whole list as an upper bound, then trimmed to the rows
    // actually filled. For example, a list of 5 with 2 unstored properties gives 5 rows and then
    // 3.
    QVPropertysList->setRowCount(list ? list->Count() : 0);
    for (int i = 0; list && i < list->Count(); ++i) {
        TQVProperty* property = list->Get(i);
        if (!property->HasFlag(pfStored))
            continue;
        auto* name = new QTableWidgetItem(QString::fromStdString(property->DisplayName));
        name->setData(kPropertyRole, QVariant::fromValue<void*>(property));
        QVPropertysList->setItem(rows, 0, name);
        QVPropertysList->setItem(rows, 1,
                                 new QTableWidgetItem(QString::fromStdString(AttributeText(property))));
        // Each row's property starts an empty Link chain; IntersectRows adds the matching
        // properties of the other selected objects to it.
        property->Link = nullptr;
        FHeads.push_back(property);
        ++rows;
    }
    QVPropertysList->setRowCount(rows);
    IndexRows();
}

void TFrmPropertys::IntersectRows(TQVPropertyList* list, bool link) {
    // The first property of each row's key in the list, as an exact Find would give it. Objects
    // of one kind list their properties in the same order as the rows, so each key is first
    // tried against the row after the last one found; when the rows' keys are all different,
    // that row is the one the index would give.
    std::vector<TQVProperty*>& same = FSame;
    // FSame is a member reused as scratch space, reset to one empty slot per row on each call.
    same.assign(FHeads.size(), nullptr);
    size_t next = 0;
    for (int i = 0; list && i < list->Count(); ++i) {
        TQVProperty* property = list->Get(i);
        int row;
        if (FRowKeysUnique && next < FHeads.size() && FHeads[next]->Key == property->Key)
            row = static_cast<int>(next);
        else
            row = RowOfKey(property->Key);
        if (row < 0)
            continue;
        // The next property is first tried against the row after this one.
        next = static_cast<size_t>(row) + 1;
        // Only the first match per row is kept, so a repeated key in the list cannot replace it.
        if (!same[static_cast<size_t>(row)])
            same[static_cast<size_t>(row)] = property;
    }
    // Rows are walked from the bottom so that DeleteRow only shifts rows that have already been
    // checked. A row stays only if its head allows multi-edit and the other object has a stored
    // property with the same key.
    for (int row = static_cast<int>(FHeads.size()) - 1; row >= 0; --row) {
        TQVProperty* head = FHeads[static_cast<size_t>(row)];
        TQVProperty* other = same[static_cast<size_t>(row)];
        if (head && head->HasFlag(pfMultiEdit) && other && other->HasFlag(pfStored)) {
            if (link) {
                // Inserts other right after head: after linking B and then C, the chain runs head
                // → C → B.
                other->Link = head->Link;
                head->Link = other;
            }
        } else {
            DeleteRow(row);
        }
    }
}

void TFrmPropertys::DeleteRow(int row) {
    const int count = QVPropertysList->rowCount();
    // An out-of-range row is reported through NVManageAssert and leaves the grid unchanged.
    if (!(count > 0 && row >= 0 && row < count)) {
        NVManageAssert("QVPropertysList->RowCount > 0 && nRow >= 0 && nRow < QVPropertysList->RowCount",
                       "FrmPropertysUnit", __LINE__);
        return;
    }
    QVPropertysList->removeRow(row);
    // FHeads is shortened and reindexed only when the row has a property, so the grid and FHeads
    // stay in step.
    if (row < static_cast<int>(FHeads.size())) {
        FHeads.erase(FHeads.begin() + row);
        IndexRows();
    }
}

void TFrmPropertys::FillFor(TQVPropertyList* list, const std::string& caption, void* object) {
    FillRows(list);
    QVObjectList->SetEditText(caption);
    QVObjectList->SetObject(object);
}

void TFrmPropertys::IntersectSelection(TNVList<TQVControl>& selection) {
    // Counts the selected controls whose property lists were not built before this intersection.
    FListsKept = 0;
    // The first selected control's rows are the base, so counting starts at index 1.
    int64_t toMake = 0;
    for (int i = 1; i < selection.Count(); ++i)
        toMake += selection.Get(i)->GetModel()->Properties.Built() ? 0 : 1;
    const int64_t budget = TQVReport::MemoryBudgetMB();
    // The budget is capped at 2^40 MB so that converting it to bytes (at most 2^60) cannot
    // overflow int64. The memory of the report's controls is subtracted; a negative room sends any
    // selection into the second path.
    const int64_t room = std::min<int64_t>(budget, int64_t(1) << 40) * 1024 * 1024 -
                         int64_t(FReport->Controls().Count()) * TQVReport::ControlBytes;
    // Every selected control's list is used and linked only if all unbuilt lists fit in the room
    // left.
    if (toMake <= room / PropertyListBytes) {
        for (int i = 1; i < selection.Count(); ++i) {
            TKTObject* model = selection.Get(i)->GetModel();
            FListsKept += model->Properties.Built() ? 0 : 1;
            IntersectRows(model->Properties.get());
        }
        return;
    }
    // Otherwise, existing lists are still intersected and linked. An unbuilt control is used only
    // as the first control of a class not yet seen: its list is built and intersected without
    // linking. The first control's class counts as seen from the start.
    std::unordered_set<std::string> kinds{selection.Get(0)->GetModel()->ClassName()};
    for (int i = 1; i < selection.Count(); ++i) {
        TKTObject* model = selection.Get(i)->GetModel();
        if (model->Properties.Built())
            IntersectRows(model->Properties.get());
        else if (kinds.insert(model->ClassName()).second)
            IntersectRows(model->BuildProperties(false).get(), false);
    }
}

void TFrmPropertys::SetReport(TQVReport* report) {
    FReport = report;
    // Set before any rows change, so currentCellChanged and OnResize raised by the fill do not
    // place the editor.
    FFilling = true;
    // With no report, everything is emptied, including the row index, and the editor is hidden.
    if (!report) {
        QVObjectList->SetEditText("");
        QVObjectList->SetObject(nullptr);
        QVEditorList->hide();
        QVPropertysList->setRowCount(0);
        FHeads.clear();
        FRowOfKey.clear();
        FFilling = false;
        return;
    }
    TKTReport* model = report->GetModel();
    TQVBand* band = report->GetCurrentBand();
    TNVList<TQVControl>& selection = report->Selection();
    // With no current band the report's own properties are shown; with a selection, the properties
    // its controls share; otherwise the band's.
    if (!band) {
        FillFor(model->Properties.get(), model->GetName() + " : TQVReport", static_cast<TQVObject*>(report));
    } else if (selection.Count() > 0) {
        TQVControl* first = selection.Get(0);
        FillFor(first->GetModel()->Properties.get(),
                first->GetModel()->GetName() + " : " + first->ClassName(), static_cast<TQVObject*>(first));
        IntersectSelection(selection);
    } else {
        FillFor(band->GetModel()->Properties.get(), band->GetModel()->GetName() + " : " + band->ClassName(),
                static_cast<TQVObject*>(band));
    }
    FFilling = false;
    // Rows taken out while filling move the grid's own current row; it shows the window's.
    if (RowProperty(FCurrentRow) && QVPropertysList->currentRow() != FCurrentRow)
        QVPropertysList->setCurrentCell(FCurrentRow, 1);
    PlaceEditor();
}

void TFrmPropertys::PlaceEditor() {
    // Does nothing during a fill; SetReport calls it again once the rows are final.
    if (!FReport || FFilling)
        return;
    TQVProperty* property = RowProperty(FCurrentRow);
    // The cell is taken from the name column in viewport coordinates; an empty rect means the row
    // is not laid out.
    const QRect cell =
        property ? QVPropertysList->visualRect(QVPropertysList->model()->index(FCurrentRow, 0)) : QRect();
    const QRect view = QVPropertysList->viewport()->rect();
    // A row partly in view still counts.
    if (!property || !property->Attribute || cell.isEmpty() || cell.top() >= view.bottom() + 1 ||
        cell.bottom() < 0) {
        QVEditorList->hide();
        return;
    }
    TQVPropertyAttribute* attribute = property->Attribute.get();
    const QPoint at = QVPropertysList->viewport()->mapTo(pnlPropertys, cell.topLeft());
    // Placed one pixel above the cell, starting at the panel's left edge.
    QVEditorList->move(0, at.y() - 1);
    // Spans from the panel's left edge to the right edge of the grid's viewport.
    QVEditorList->resize(QVPropertysList->viewport()->width() + QVPropertysList->x() +
                             QVPropertysList->viewport()->x(),
                         TQVEditorList::RowHeight);
    QVEditorList->SetLabelWidth(QVPropertysList->columnWidth(0));
    QVEditorList->SetListStyle(attribute->Flags & TQVPropertyAttribute::afOwnerDraw ? qvlsOwnerDraw
                                                                                    : qvlsStandard);
    // Bits 4 and 5 of the flags choose the editor style; for example, flags 0x20 give style 2.
    QVEditorList->SetEditorStyle((attribute->Flags >> 4) & 3);
    QVEditorList->SetEditReadOnly(attribute->Flags & TQVPropertyAttribute::afReadOnly);
    QVEditorList->SetCaption(property->DisplayName);
    // The value editor carries text only, no object.
    QVEditorList->SetObject(nullptr);
    QVEditorList->SetEditText(attribute->GetText(property));
    QVEditorList->show();
    QVEditorList->raise();
    // Focus is taken only while this window is active, so placing the editor does not pull focus
    // from another window.
    if (isActiveWindow())
        QVEditorList->EditPart()->setFocus();
}

void TFrmPropertys::QVPropertysListSelectCell(int row) {
    // Ignores -1, which the grid reports when its rows are cleared, and a row that is already
    // current.
    if (row == FCurrentRow || row < 0)
        return;
    FCurrentRow = row;
    PlaceEditor();
}

// Callers check CurrentRowValid first, so the property is not null here.
void TFrmPropertys::ApplyEditorText() {
    TQVProperty* property = RowProperty(FCurrentRow);
    // The document records the step, marks itself modified and refreshes this window; an edit
    // that changed nothing, or that it refused (a band's empty name or height past the limit),
    // does none of it, so the stored value is shown again here.
    if (!FReport->SetProperty(property->Key, QVEditorList->GetEditText()))
        PlaceEditor();
}

void TFrmPropertys::QVEditorListExit() {
    if (!CurrentRowValid() || !QVEditorList->GetModifyFlag())
        return;
    // The flag is cleared before applying, so a second exit raised while the window refreshes
    // finds nothing to apply.
    QVEditorList->SetModifyFlag(false);
    ApplyEditorText();
    NVManageError("设置属性值");
}

// Choosing from the drop-down list applies the text whether or not it was typed; an unchanged
// value is refused and shown again.
void TFrmPropertys::QVEditorListListCloseUp() {
    if (!CurrentRowValid())
        return;
    ApplyEditorText();
    NVManageError("设置属性值");
}

void TFrmPropertys::QVEditorListCustomClick() {
    if (!CurrentRowValid())
        return;
    TQVProperty* property = RowProperty(FCurrentRow);
    // The report and key are held in locals because the dialog's edit refreshes this window and
    // can refill its rows.
    TQVReport* report = FReport;
    const std::string key = property->Key;
    // The tool windows step down from the top while the dialog is open (TQVToolForm).
    const bool changed = report->EditPropertyByDialog(key);
    if (!changed)
        PlaceEditor();
    NVManageError("编辑属性值");
}

void TFrmPropertys::QVEditorListGetItems(TQVEditorItems& items) {
    if (!CurrentRowValid())
        return;
    TStrings texts;
    TQVProperty* property = RowProperty(FCurrentRow);
    property->Attribute->GetItems(texts);
    // Attribute texts are moved into list items that carry no object.
    for (auto& text : texts)
        items.push_back({std::move(text), nullptr});
    NVManageError("得到属性的可选值");
}

void TFrmPropertys::QVEditorListDrawItem(Canvas& canvas, const std::string& text, const TRect& rect,
                                         bool selected) {
    if (!CurrentRowValid())
        return;
    TQVProperty* property = RowProperty(FCurrentRow);
    property->Attribute->DrawItem(canvas, text, rect, selected);
    NVManageError("绘制属性的可选值");
}

void TFrmPropertys::QVEditorListKeyDown(int& key, Qt::KeyboardModifiers shift) {
    if (!CurrentRowValid())
        return;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter applies the text only if it was modified; setting the key to 0 stops the editor
        // from handling it further.
        QVEditorListExit();
        key = 0;
        break;
    case Qt::Key_Escape: {
        TQVProperty* property = RowProperty(FCurrentRow);
        // Escape puts the stored value back without applying anything.
        QVEditorList->SetEditText(property->Attribute->GetText(property));
        NVManageError("读取属性值");
        key = 0;
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The grid moves its current row; the editor follows and drops what was not applied.
        QKeyEvent event(QEvent::KeyPress, key, shift);
        QVPropertysList->KeyDown(&event);
        key = 0;
        break;
    }
    default:
        break;
    }
}

void TFrmPropertys::QVObjectListGetItems(TQVEditorItems& items) {
    if (!FReport)
        return;
    TKTReport* model = FReport->GetModel();
    // Captions use the same "name : class" form as FillFor, so the picker's text matches an item.
    // The report comes first, then each band, then each control.
    items.push_back({model->GetName() + " : TQVReport", static_cast<TQVObject*>(FReport)});
    TNVList<TQVBand>& bands = FReport->Bands();
    for (int i = 0; i < bands.Count(); ++i) {
        TQVBand* band = bands.Get(i);
        items.push_back(
            {band->GetModel()->GetName() + " : " + band->ClassName(), static_cast<TQVObject*>(band)});
    }
    TNVList<TQVControl>& controls = FReport->Controls();
    for (int i = 0; i < controls.Count(); ++i) {
        TQVControl* control = controls.Get(i);
        items.push_back({control->GetModel()->GetName() + " : " + control->ClassName(),
                         static_cast<TQVObject*>(control)});
    }
}

void TFrmPropertys::QVObjectListListCloseUp() {
    if (!FReport)
        return;
    TQVReport* report = FReport;
    TQVObject* picked = AsObject(QVObjectList->GetObject());
    // Choosing a band leaves that band as the only selection.
    if (picked && picked->IsClass("TQVBand")) {
        report->ClearSelection();
        static_cast<TQVBand*>(picked)->Select(true);
        report->UpdateView();
    } else if (picked && picked->IsClass("TQVControl")) {
        auto* control = static_cast<TQVControl*>(picked);
        // The control's band is selected before the selection is cleared and the control is
        // selected.
        control->GetBand()->Select(true);
        report->ClearSelection();
        report->SelectControl(control);
        report->UpdateView();
    } else {
        // Choosing the report, or no object, clears the selection and the current band, so
        // SetReport falls to its no-band case and shows the report's properties.
        report->ClearSelection();
        report->ClearCurrentBand();
        report->UpdateView();
    }
}
