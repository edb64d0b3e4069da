/*
 * Fills a single-selection list widget with named colours from the NamedColors table, removes the
 * ones the style flags exclude, and paints each row through a delegate that draws a swatch and the
 * row's text. Each item keeps its colour as an int under a custom data role. GetColors, RowOf and
 * SwatchColor read colours back from the items, not from a separate array. PopulateList rebuilds
 * the items when the style changes and restores the colour last passed to SetSelected. With the
 * custom flag set, row 0 is a "Custom..." entry whose colour SetSelected overwrites when a colour
 * is not otherwise listed.
 */
#include "editors/QVColorList.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include "platform/NamedColors.h"
#include "platform/Swatch.h"

namespace {

// Item data role that holds each row's colour, stored as an int and cast back to TColor when read.
constexpr int kColorRole = Qt::UserRole + 1;

// Packs red into the low byte, green into the next and blue above it, and drops alpha. For
// example, red 0x12, green 0x34 and blue 0x56 give 0x563412.
TColor FromQColor(const QColor& c) {
    return static_cast<TColor>((c.blue() << 16) | (c.green() << 8) | c.red());
}

class ColorItemDelegate : public QStyledItemDelegate {
public:
    explicit ColorItemDelegate(TQVColorList* list) : QStyledItemDelegate(list), FList(list) {}

    // Fills the row with the highlight or base colour and sets the matching text colour, then
    // leaves the swatch and name to DrawColorSwatchItem. The swatch colour comes from SwatchColor,
    // so the default and none entries show their own configured colours.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = FList->palette();
        painter->save();
        Canvas canvas(painter);
        canvas.SetBrushColor(FromQColor(pal.color(selected ? QPalette::Highlight : QPalette::Base)));
        FontSpec font = canvas.Font();
        font.Color = FromQColor(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        canvas.SetFont(font);
        const QRect r = option.rect;
        // QRect's right and bottom are inclusive, so one is added to each. A 100 by 20 rect at 0,0
        // is passed as 0,0,100,20.
        DrawColorSwatchItem(canvas, TRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1),
                            FList->SwatchColor(index.row()), index.data().toString().toStdString(), selected);
        painter->restore();
    }

    // Every row is as wide as the viewport and 4 pixels taller than the font.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(FList->viewport()->width(), FList->fontMetrics().height() + 4);
    }

private:
    TQVColorList* FList;
};

} // namespace

TQVColorList::TQVColorList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new ColorItemDelegate(this));
    // The list is built with the default style, so it starts with standard, extended and system
    // colours.
    PopulateList();
}

// Without pretty names the identifier comes back unchanged. Otherwise a leading "cl" is dropped
// and a space goes before each capital after the first character, so "clBtnFace" becomes "Btn
// Face".
std::string TQVColorList::DisplayName(const std::string& identifier, bool pretty) {
    if (!pretty)
        return identifier;
    std::string rest = identifier.compare(0, 2, "cl") == 0 ? identifier.substr(2) : identifier;
    std::string name;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (i > 0 && rest[i] >= 'A' && rest[i] <= 'Z')
            name += ' ';
        name += rest[i];
    }
    return name;
}

void TQVColorList::AddColor(const std::string& text, TColor color, int at) {
    auto* item = new QListWidgetItem(QString::fromStdString(text));
    // A negative position appends the item; otherwise it is inserted before that row.
    item->setData(kColorRole, static_cast<int>(color));
    if (at < 0)
        addItem(item);
    else
        insertItem(at, item);
}

// Rebuilds every item from the full table and then deletes what the style excludes. The range
// removals run from the last range to the first, so removing the system rows does not shift the
// standard and extended rows whose fixed indices are used next.
void TQVColorList::PopulateList() {
    const bool custom = FStyle & cbCustomColor;
    // With the custom flag set, the colour row 0 holds before the rebuild is kept for the new
    // custom entry.
    const TColor kept = (custom && count() > 0) ? GetColors(0) : NoColor;
    const TColor remembered = FSelected;
    clear();
    const NamedColor* table = NamedColors::Table();
    for (int i = 0; i < NamedColors::Count(); ++i)
        AddColor(DisplayName(table[i].Name, FStyle & cbPrettyNames), table[i].Value);

    const int systemStart = NamedColors::StandardCount + NamedColors::ExtendedCount;
    if (!(FStyle & cbIncludeNone))
        DeleteColor(clNone);
    if (!(FStyle & cbIncludeDefault))
        DeleteColor(clDefault);
    if (!(FStyle & cbSystemColors))
        DeleteRange(systemStart, count() - 1);
    if (!(FStyle & cbExtendedColors))
        DeleteRange(NamedColors::StandardCount, systemStart - 1);
    if (!(FStyle & cbStandardColors))
        DeleteRange(0, NamedColors::StandardCount - 1);
    if (custom)
        AddColor("Custom...", kept, 0);
    // Re-selects the colour last set. If that colour is no longer listed, this may write it into
    // the custom row.
    SetSelected(remembered);
}

TColor TQVColorList::GetColors(int index) const {
    const QListWidgetItem* it = item(index);
    // An index out of range gives NoColor.
    return it ? static_cast<TColor>(it->data(kColorRole).toInt()) : NoColor;
}

TColor TQVColorList::SwatchColor(int index) const {
    const TColor color = GetColors(index);
    if (color == clDefault)
        return FDefaultColorColor;
    if (color == clNone)
        return FNoneColorColor;
    return color;
}

// A linear search that returns the first matching row. With duplicate colours the earlier row
// wins, including the custom row at 0.
int TQVColorList::RowOf(TColor color) const {
    for (int i = 0; i < count(); ++i)
        if (GetColors(i) == color)
            return i;
    return -1;
}

TColor TQVColorList::GetSelected() const {
    const int row = currentRow();
    // A current row that is not selected counts as no selection.
    return row >= 0 && item(row)->isSelected() ? GetColors(row) : NoColor;
}

void TQVColorList::SetSelected(TColor color) {
    int row = RowOf(color);
    // A colour missing from the list is written into the custom entry at row 0 when one exists;
    // NoColor is never stored there. Otherwise row stays -1 and the current row is cleared.
    if (row < 0 && (FStyle & cbCustomColor) && color != NoColor && count() > 0) {
        item(0)->setData(kColorRole, static_cast<int>(color));
        row = 0;
    }
    setCurrentRow(row);
    // The colour is remembered even when no row shows it, so a later PopulateList selects it once
    // it is listed.
    FSelected = color;
}

void TQVColorList::SetStyle(int style) {
    if (style == FStyle)
        return;
    FStyle = style;
    // The list is disabled when none of the standard, extended, system or custom flags is set. The
    // none and default entries alone do not enable it.
    setEnabled(style & (cbStandardColors | cbExtendedColors | cbSystemColors | cbCustomColor));
    PopulateList();
    // Falls back to the first row when the remembered colour is not in the new list.
    if (count() > 0 && currentRow() < 0)
        setCurrentRow(0);
}

void TQVColorList::SetDefaultColorColor(TColor color) {
    if (color == FDefaultColorColor)
        return;
    FDefaultColorColor = color;
    // Only the viewport repaints; SwatchColor reads the new colour at paint time.
    viewport()->update();
}

void TQVColorList::SetNoneColorColor(TColor color) {
    if (color == FNoneColorColor)
        return;
    FNoneColorColor = color;
    viewport()->update();
}

void TQVColorList::DeleteColor(TColor color) {
    const int row = RowOf(color);
    if (row >= 0)
        delete takeItem(row);
}

// Deletes rows from last to first, so each remaining index still names the same item. When first
// is greater than last, nothing happens.
void TQVColorList::DeleteRange(int first, int last) {
    for (int i = last; i >= first; --i)
        delete takeItem(i);
}
