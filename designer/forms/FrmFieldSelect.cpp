/*
 * Tool window listing the fields of the current report's model, each item holding its raw field
 * record pointer. Presses in the list are intercepted: a press only records its position,
 * modifiers and a payload. Moving past the drag distance starts a copy drag of that payload, while
 * a release without a drag is applied as a click by ClickAt. The payload holds the report's
 * address followed by field addresses. DroppedFields accepts it only for that same report and only
 * for addresses still in its field list.
 */
#include "designer/forms/FrmFieldSelect.h"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <utility>

#include "designer/QVReport.h"
#include "model/QVExchange.h"

namespace {

// Role holding the field record pointer that Payload writes out.
constexpr int kFieldRole = Qt::UserRole + 1;

} // namespace

TFrmFieldSelect::TFrmFieldSelect(QWidget* parent) : TQVToolForm(FieldList, parent) {
    setObjectName("FrmFieldSelect");
    setWindowTitle("字段列表");
    resize(162, 307);
    LstField = new QListWidget(this);
    LstField->setObjectName("LstField");
    LstField->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LstField->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LstField);
}

TFrmFieldSelect::~TFrmFieldSelect() = default;

void TFrmFieldSelect::ReportDestroyed(TQVReport* report) {
    // Only the shown report clears the list, so no item keeps a pointer into a destroyed model.
    if (report == FReport)
        Fill(nullptr);
}

void TFrmFieldSelect::SetReport(TQVReport* report) {
    Fill(report);
}

// A null report empties the list and returns false; otherwise fields are listed in the model's
// order after LoadFields.
bool TFrmFieldSelect::Fill(TQVReport* report) {
    FReport = report;
    LstField->clear();
    if (!report)
        return false;
    TKTReport* model = report->GetModel();
    model->LoadFields();
    for (int i = 0; i < model->Fields->Count(); ++i) {
        _QVFieldXch* field = model->Fields->Get(i);
        auto* item = new QListWidgetItem(QString::fromStdString(field->Name));
        item->setData(kFieldRole, QVariant::fromValue<void*>(field));
        LstField->addItem(item);
    }
    return true;
}

void TFrmFieldSelect::SelectAllFields() {
    LstField->selectAll();
}

QMimeData* TFrmFieldSelect::DragData() const {
    // The new QMimeData has no owner, so the caller must take it, for example by handing it to a
    // QDrag.
    auto* data = new QMimeData;
    data->setData(MimeType, Payload());
    return data;
}

// Writes a quint64 report address, then one quint64 per field: every selected field in list order
// when only is null, else just only. Example: two selected fields give 8 + 2 × 8 = 24 bytes.
QByteArray TFrmFieldSelect::Payload(const QListWidgetItem* only) const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << static_cast<quint64>(reinterpret_cast<quintptr>(FReport));
    for (int i = 0; i < LstField->count(); ++i) {
        const QListWidgetItem* item = LstField->item(i);
        if (only ? item == only : item->isSelected())
            out << static_cast<quint64>(reinterpret_cast<quintptr>(item->data(kFieldRole).value<void*>()));
    }
    return bytes;
}

std::vector<_QVFieldXch*> TFrmFieldSelect::DroppedFields(const QMimeData* data, TQVReport* target) {
    std::vector<_QVFieldXch*> fields;
    if (!data || !target || !data->hasFormat(MimeType))
        return fields;
    QByteArray bytes = data->data(MimeType);
    QDataStream in(&bytes, QIODevice::ReadOnly);
    quint64 report = 0;
    in >> report;
    // A payload from another report's list yields no fields.
    if (reinterpret_cast<quintptr>(target) != report)
        return fields;
    // Only records the target's own field list holds are taken.
    TNVList<_QVFieldXch>* own = target->GetModel()->Fields.get();
    while (!in.atEnd()) {
        quint64 address = 0;
        in >> address;
        // Addresses are only compared with the target's own records, so an address the list no
        // longer holds is dropped without being used.
        for (int i = 0; i < own->Count(); ++i)
            if (reinterpret_cast<quintptr>(own->Get(i)) == address)
                fields.push_back(own->Get(i));
    }
    return fields;
}

void TFrmFieldSelect::StartDrag() {
    // FDragging stops a press during the drag from arming another one.
    FDragging = true;
    // A field dragged from outside the selection is dragged alone, and shown selected.
    if (QListWidgetItem* pressed = LstField->itemAt(FPressPos); pressed && !pressed->isSelected())
        LstField->selectionModel()->setCurrentIndex(LstField->indexFromItem(pressed),
                                                    QItemSelectionModel::ClearAndSelect);
    auto* drag = new QDrag(LstField);
    auto* data = new QMimeData;
    // The payload was built at press time and is cleared here, so it cannot be reused by a later
    // drag.
    data->setData(MimeType, std::exchange(FPressPayload, {}));
    drag->setMimeData(data);
    // exec blocks until the drop or the cancel, so FDragging is cleared only afterwards.
    drag->exec(Qt::CopyAction); // Escape during the drag cancels it
    FDragging = false;
}

// Applies a deferred click. Off the items it clears the selection unless Ctrl is held. Ctrl
// toggles the clicked row, and plain clicks select that row alone. Shift replaces the selection
// with the range between the current row and the clicked one without moving the current row: with
// current row 5, a Shift-click on row 2 selects rows 2 to 5, and a later Shift-click still anchors
// at 5.
void TFrmFieldSelect::ClickAt(QPoint pos, Qt::KeyboardModifiers modifiers) {
    QItemSelectionModel* selection = LstField->selectionModel();
    const QModelIndex index = LstField->indexAt(pos);
    if (!index.isValid()) {
        if (!(modifiers & Qt::ControlModifier))
            selection->clearSelection();
        return;
    }
    if (modifiers & Qt::ControlModifier)
        selection->setCurrentIndex(index, QItemSelectionModel::Toggle);
    else if ((modifiers & Qt::ShiftModifier) && LstField->currentIndex().isValid()) {
        const QModelIndex current = LstField->currentIndex();
        const bool down = current.row() <= index.row();
        selection->select(QItemSelection(down ? current : index, down ? index : current),
                          QItemSelectionModel::ClearAndSelect);
    } else
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

bool TFrmFieldSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched != LstField->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            SelectAllFields();
        // Every double click is consumed, but only the left button selects all fields.
        return true;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        QListWidgetItem* pressed = LstField->itemAt(pos);
        // A press on empty space is armed too when something is selected, so its release clears
        // the selection through ClickAt while the payload stays empty.
        if (mouse->button() == Qt::LeftButton && !FDragging &&
            (pressed || !LstField->selectedItems().isEmpty())) {
            // The press starts a drag once the mouse moves far enough, so it does not change the
            // selection yet; a release without a drag is a click. The drag carries the field
            // pressed: with the selection when that field is in it, else alone.
            FPressed = true;
            FPressPos = pos;
            FPressModifiers = mouse->modifiers();
            FPressPayload = pressed ? Payload(pressed->isSelected() ? nullptr : pressed) : QByteArray();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        // Moves under the drag distance are the hand settling, not a selection: the list, which
        // never saw the press, would extend its selection from an old anchor.
        if (FPressed) {
            if ((static_cast<QMouseEvent*>(event)->position().toPoint() - FPressPos).manhattanLength() >=
                QApplication::startDragDistance()) {
                FPressed = false;
                if (!FPressPayload.isEmpty()) // a press off the fields drags nothing
                    StartDrag();
            }
            return true;
        }
        break;
    // The click uses the press position and modifiers, not those of the release.
    case QEvent::MouseButtonRelease:
        if (FPressed) {
            FPressed = false;
            ClickAt(FPressPos, FPressModifiers);
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
