/*
 * Builds the designer's context menu from two tables indexed by the TItem enum: one gives each
 * row's caption, shortcut and separator, and the other gives the member function the row runs.
 * Before every showing, DoPopup reads the report's selection, the clipboard and the band state. It
 * uses them to enable rows, check the three band-pair toggles and record in FPairOn whether each
 * pair was complete. A chosen row queues its command, which then acts on the report through
 * FReport. BandPair reads FPairOn, so it depends on DoPopup having run for the same showing. The
 * clipboard helpers read raw bytes through LegacyText and write UTF-8.
 */
#include "designer/surface/QVPopupMenu.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMimeData>

#include "designer/QVBand.h"
#include "designer/QVOp.h"
#include "designer/QVReport.h"
#include "designer/RedoUndoManager.h"
#include "expr/QVFunctions.h"
#include "model/NVCursorHourGlass.h"
#include "platform/ErrorChannel.h"
#include "platform/LegacyText.h"
#include "platform/UiService.h"

namespace {

// One menu row. A standard key takes precedence over KeyText when both are set, and
// SeparatorBefore puts a divider above the row.
struct ItemEntry {
    const char* Caption;
    QKeySequence::StandardKey Key; // shown beside the caption
    const char* KeyText;
    bool SeparatorBefore;
};

// Row order must follow TItem exactly, because the constructor pairs row i with kCommands[i] and
// stores it in FItems[i].
constexpr ItemEntry kItems[TQVPopupMenu::miCount] = {
    {"移动到前面(&F)", QKeySequence::UnknownKey, nullptr, false},
    {"移动到后面(&B)", QKeySequence::UnknownKey, nullptr, false},
    {"复制(&C)", QKeySequence::Copy, nullptr, false},
    {"粘贴(&P)", QKeySequence::Paste, nullptr, false},
    {"全选(&S)", QKeySequence::SelectAll, nullptr, false},
    {"字段列表(&L)", QKeySequence::UnknownKey, nullptr, true},
    {"排序与分组...", QKeySequence::UnknownKey, nullptr, true},
    {"页面页眉与页脚", QKeySequence::UnknownKey, nullptr, true},
    {"报表头与报表脚", QKeySequence::UnknownKey, nullptr, false},
    {"数据标头与注脚", QKeySequence::UnknownKey, nullptr, false},
    {"属性", QKeySequence::UnknownKey, "F4", true},
};

using Command = void (TQVPopupMenu::*)();
// Same order as kItems; each command is called through a pointer to member on the menu itself.
constexpr Command kCommands[TQVPopupMenu::miCount] = {
    &TQVPopupMenu::BringToFront,
    &TQVPopupMenu::SendToBack,
    &TQVPopupMenu::Copy,
    &TQVPopupMenu::Paste,
    &TQVPopupMenu::SelectAll,
    &TQVPopupMenu::FieldList,
    &TQVPopupMenu::GroupEditor,
    &TQVPopupMenu::PageHeaderFooter,
    &TQVPopupMenu::ReportHeaderFooter,
    &TQVPopupMenu::DetailHeaderFooter,
    &TQVPopupMenu::Properties,
};

// The three band pairs: whether a band exists, and the setter, of the first and second band.
struct BandPairEntry {
    // Member pointers let DoPopup and BandPair handle the page, report and detail pairs with a
    // single code path.
    bool (TQVReport::*HasFirst)() const;
    bool (TQVReport::*HasSecond)() const;
    void (TQVReport::*SetFirst)(bool);
    void (TQVReport::*SetSecond)(bool);
    TKTBandKind First, Second;
};

// Index 0 is the page pair, 1 the report pair and 2 the detail pair; PairBand and the three public
// pair commands use the same numbering.
constexpr BandPairEntry kPairs[3] = {
    {&TQVReport::HasPageHeader, &TQVReport::HasPageFooter, &TQVReport::SetPageHeader,
     &TQVReport::SetPageFooter, bkPageHeader, bkPageFooter},
    {&TQVReport::HasReportHeader, &TQVReport::HasReportFooter, &TQVReport::SetReportHeader,
     &TQVReport::SetReportFooter, bkReportHeader, bkReportFooter},
    {&TQVReport::HasDetailHeader, &TQVReport::HasDetailFooter, &TQVReport::SetDetailHeader,
     &TQVReport::SetDetailFooter, bkDetailHeader, bkDetailFooter},
};

// The band of a pair slot, for its control count.
TQVBand* PairBand(TQVReport* report, int pair, bool second) {
    // Any index other than 0 or 1 falls to the detail pair. The static_cast gives both arms of
    // each conditional the TQVBand* type.
    switch (pair) {
    case 0:
        return second ? static_cast<TQVBand*>(report->GetPageFooter()) : report->GetPageHeader();
    case 1:
        return second ? static_cast<TQVBand*>(report->GetReportFooter()) : report->GetReportHeader();
    default:
        return second ? static_cast<TQVBand*>(report->GetDetailFooter()) : report->GetDetailHeader();
    }
}

} // namespace

TQVPopupMenu::TQVPopupMenu(TQVReport* report, QWidget* parent) : QMenu(parent), FReport(report) {
    for (int i = 0; i < miCount; ++i) {
        const ItemEntry& e = kItems[i];
        if (e.SeparatorBefore)
            addSeparator();
        // Captions are UTF-8 literals; a letter marked with & becomes the row's mnemonic.
        QAction* item = addAction(QString::fromUtf8(e.Caption));
        if (e.Key != QKeySequence::UnknownKey)
            item->setShortcut(QKeySequence(e.Key));
        else if (e.KeyText)
            item->setShortcut(QKeySequence(QString::fromLatin1(e.KeyText)));
        // The keys only show here: the surface handles them where it has the focus.
        item->setShortcutContext(Qt::WidgetShortcut);
        // Only the three band-pair rows are checkable, and this range test depends on them being
        // consecutive in TItem.
        if (i >= miPageHeaderFooter && i <= miDetailHeaderFooter)
            item->setCheckable(true);
        // Later: a band-pair command frees the band client the menu was shown over.
        const Command command = kCommands[i];
        // The queued call has the menu as its context, so Qt drops it if the menu is destroyed
        // before the event loop gets to it.
        connect(item, &QAction::triggered, this, [this, command] {
            QMetaObject::invokeMethod(
                this, [this, command] { (this->*command)(); }, Qt::QueuedConnection);
        });
        FItems[i] = item;
    }
    // The properties row becomes the menu's default action, which the style draws emphasised.
    setDefaultAction(FItems[miProperties]);
    // Connected to aboutToShow, so the states are refreshed for popups raised by eventFilter as
    // well.
    connect(this, &QMenu::aboutToShow, this, [this] { DoPopup(); });
}

// The menu becomes an event filter on each widget passed in, and the filter stays for as long as
// both objects exist.
void TQVPopupMenu::ShowOver(QWidget* widget) {
    widget->installEventFilter(this);
}

void TQVPopupMenu::AddShortcuts(QWidget* widget) {
    // Each shortcut is a separate QAction owned by the widget. Unlike a menu row, it calls its
    // command directly rather than through a queue.
    auto add = [&](QKeySequence::StandardKey key, Command command) {
        auto* action = new QAction(widget);
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
        widget->addAction(action);
    };
    add(QKeySequence::Copy, &TQVPopupMenu::Copy);
    add(QKeySequence::Paste, &TQVPopupMenu::Paste);
}

bool TQVPopupMenu::eventFilter(QObject* watched, QEvent* event) {
    // Context-menu events are consumed here, so the watched widget never handles them itself; all
    // other events pass through.
    if (event->type() == QEvent::ContextMenu) {
        popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QMenu::eventFilter(watched, event);
}

void TQVPopupMenu::DoPopup() {
    // n is the number of selected controls. With 3 of 3 controls selected, Select All is disabled;
    // with 2 of 3, it is enabled.
    const int n = FReport->Selection().Count();
    FItems[miBringToFront]->setEnabled(n > 0);
    FItems[miSendToBack]->setEnabled(n > 0);
    FItems[miCopy]->setEnabled(n > 0);
    // Judged from the text's start: foreign text is not parsed, so nothing is recorded.
    FItems[miPaste]->setEnabled(!FReport->IsReportCurrent() && TQVReport::IsPasteText(ClipboardText()));
    FItems[miSelectAll]->setEnabled(FReport->Controls().Count() != n);
    for (int pair = 0; pair < 3; ++pair) {
        const BandPairEntry& e = kPairs[pair];
        // A pair counts as on only when both of its bands exist. With only a header present, the
        // row is unchecked and choosing it adds bands rather than removing them.
        FPairOn[pair] = (FReport->*e.HasFirst)() && (FReport->*e.HasSecond)();
        FItems[miPageHeaderFooter + pair]->setChecked(FPairOn[pair]);
    }
}

void TQVPopupMenu::BringToFront() {
    FReport->BringSelectionToFront();
}

void TQVPopupMenu::SendToBack() {
    FReport->SendSelectionToBack();
}

// An empty copy result leaves the clipboard as it was.
void TQVPopupMenu::Copy() {
    const std::string text = FReport->CopyText();
    if (!text.empty())
        SetClipboardText(text);
}

void TQVPopupMenu::Paste() {
    std::string next;
    // On success PasteText may return a replacement clipboard text in next, and only then is it
    // written back.
    if (FReport->PasteText(ClipboardText(), next))
        SetClipboardText(next);
    // A damaged text or an unknown control kind is reported under this operation.
    NVManageError("粘贴");
}

void TQVPopupMenu::SelectAll() {
    FReport->GetOp()->SelectAll(true);
}

void TQVPopupMenu::FieldList() {
    {
        // Scoped so the hourglass cursor ends before any error box that NVManageError may show.
        TNVCursorHourGlass busy;
        FReport->ShowFieldList();
    }
    NVManageError("显示字段列表");
}

void TQVPopupMenu::GroupEditor() {
    {
        TNVCursorHourGlass busy;
        FReport->ShowGroupEditor();
    }
    NVManageError("显示排序与分组");
}

void TQVPopupMenu::PageHeaderFooter() {
    BandPair(0);
}

void TQVPopupMenu::ReportHeaderFooter() {
    BandPair(1);
}

void TQVPopupMenu::DetailHeaderFooter() {
    BandPair(2);
}

void TQVPopupMenu::BandPair(int pair) {
    // The command does nothing while the report is loading.
    if (FReport->IsLoading())
        return;
    const BandPairEntry& e = kPairs[pair];
    // Reads the state recorded at the last popup rather than asking the report again.
    if (FPairOn[pair]) {
        TQVBand* first = PairBand(FReport, pair, false);
        TQVBand* second = PairBand(FReport, pair, true);
        // Either band of the pair may be missing, hence the null checks before counting controls.
        const bool holdsControls =
            (first && first->ControlCount() > 0) || (second && second->ControlCount() > 0);
        if (holdsControls &&
            QVMessageBox("删除这些节也会删除它们包含的全部控件。\r\n\r\n您还想要删除这些节吗?", "删除节",
                         int(UiService::mbYesNo) | int(UiService::iconQuestion)) != UiService::idYes)
            return;
        (FReport->*e.SetFirst)(false);
        (FReport->*e.SetSecond)(false);
        FReport->ChangeWithoutUndo();
    } else if (!FReport->AddBands({e.First, e.Second})) {
        NVManageError("添加节");
        return;
    }
    // Removal and addition both end here, so the band widgets are placed and redrawn for the new
    // set of bands.
    FReport->Relayout();
    FReport->UpdateView();
}

void TQVPopupMenu::Properties() {
    FReport->ShowPropertyWindow();
}

std::string TQVPopupMenu::ClipboardText() {
    // A clipboard with no MIME data gives an empty string.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    // The raw bytes: QMimeData::text() would read GB2312 bytes as UTF-8 and lose them.
    for (const char* format : {"text/plain", "text/plain;charset=utf-8"})
        if (data->hasFormat(QString::fromLatin1(format))) {
            // The first matching format wins, with plain text tried before the UTF-8-tagged
            // variant.
            const QByteArray bytes = data->data(QString::fromLatin1(format));
            return LegacyText::DecodeInput(std::string_view(bytes.constData(), size_t(bytes.size())));
        }
    // Qt's own text conversion is used only when neither raw format is present.
    return data->hasText() ? data->text().toStdString() : std::string();
}

void TQVPopupMenu::SetClipboardText(const std::string& text) {
    // fromStdString reads the bytes as UTF-8, which matches the decoded form that ClipboardText
    // returns.
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}
