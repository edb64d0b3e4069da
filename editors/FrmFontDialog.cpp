/*
 * Builds the font dialog as a grid of family, style and size lists with their edit boxes, effect
 * boxes, a sample and a colour list, and keeps each list and its edit box in step. SetFontSpec
 * presets every control from a font and keeps that font as FBefore. GetFontSpec starts from
 * FBefore and overrides only what the controls show, so a part left blank or unselected keeps its
 * old value. Every change of a control redraws the sample through UpdateSample, which reads the
 * font back through GetFontSpec.
 */
#include "editors/FrmFontDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "editors/QVColorList.h"

namespace {

// Rows of the style list: bit 0 italic, bit 1 bold.
const char* const kStyles[] = {"常规", "斜体", "粗体", "粗斜体"};
// The sizes offered, in points; any other positive size can still be typed in SizeEdit.
const int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr int kLargestSample = 40; // pixels

// Maps a style's bold and italic bits to a row of kStyles: fsBold|fsItalic gives 2|1 = 3, which is
// 粗斜体. Strike-out and underline are ignored here, because the check boxes hold them.
int StyleRow(int style) {
    return ((style & fsBold) ? 2 : 0) | ((style & fsItalic) ? 1 : 0);
}

// The inverse of StyleRow: row 2 gives fsBold alone, and row 3 gives fsBold|fsItalic.
int StyleOfRow(int row) {
    return ((row & 2) ? fsBold : 0) | ((row & 1) ? fsItalic : 0);
}

// Selects the row whose text is the text (Latin letters in any case), or none.
void SelectMatching(QListWidget* list, const QString& text) {
    // Blocked so that selecting the row does not fire currentTextChanged, which would overwrite
    // the text being typed with the row's own text.
    const QSignalBlocker quiet(list);
    // MatchFixedString without MatchCaseSensitive compares the whole text without regard to case,
    // so typing arial selects a row named Arial.
    const auto found = list->findItems(text.trimmed(), Qt::MatchFixedString);
    if (found.isEmpty()) {
        list->clearSelection();
        // Both are cleared so that no earlier row stays highlighted for a text that names nothing
        // in the list.
        list->setCurrentRow(-1);
        return;
    }
    list->setCurrentItem(found.first());
    list->scrollToItem(found.first());
}

// A size typed or picked: a positive number, else nothing (0).
double SizeOfText(const QString& text) {
    bool ok = false;
    const double size = text.trimmed().toDouble(&ok);
    // isfinite keeps out non-finite values; text such as "abc", "0" or "-3" gives 0, which
    // GetFontSpec reads as no new size.
    return ok && std::isfinite(size) && size > 0 ? size : 0;
}

QListWidget* NewList(const char* name, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

} // namespace

TFrmFontDialog::TFrmFontDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmFontDialog");
    setWindowTitle("字体");

    FamilyEdit = new QLineEdit(this);
    FamilyEdit->setObjectName("FamilyEdit");
    FamilyList = NewList("FamilyList", this);
    QStringList families;
    // Legacy names come first, as they are stored. A system family is added only when no listed
    // name matches it ignoring case, and names beginning with '@' are left out.
    for (const std::string& name : LegacyFontNames())
        families << QString::fromStdString(name);
    for (const QString& family : QFontDatabase::families())
        if (!family.startsWith('@') && !families.contains(family, Qt::CaseInsensitive))
            families << family;
    FamilyList->addItems(families);
    FamilyList->setMinimumWidth(170);

    StyleList = NewList("StyleList", this);
    for (const char* style : kStyles)
        StyleList->addItem(QString::fromUtf8(style));
    StyleList->setMinimumWidth(80);

    SizeEdit = new QLineEdit(this);
    SizeEdit->setObjectName("SizeEdit");
    SizeList = NewList("SizeList", this);
    for (int size : kSizes)
        SizeList->addItem(QString::number(size));
    SizeList->setMinimumWidth(50);

    auto* effects = new QGroupBox("效果", this);
    StrikeOutBox = new QCheckBox("删除线(&K)", effects);
    UnderlineBox = new QCheckBox("下划线(&U)", effects);
    auto* effectsLayout = new QVBoxLayout(effects);
    effectsLayout->addWidget(StrikeOutBox);
    effectsLayout->addWidget(UnderlineBox);

    auto* sampleBox = new QGroupBox("示例", this);
    Sample = new QLabel("AaBbYyZz 中文字体", sampleBox);
    Sample->setObjectName("Sample");
    Sample->setAlignment(Qt::AlignCenter);
    Sample->setMinimumHeight(56);
    auto* sampleLayout = new QVBoxLayout(sampleBox);
    sampleLayout->addWidget(Sample);

    ColorList = new TQVColorList(this);
    ColorList->setObjectName("ColorList");
    // A colour of the report that the list does not name is kept in its "Custom..." row.
    ColorList->SetStyle(TQVColorList::DefaultStyle | cbCustomColor | cbPrettyNames);
    ColorList->setMinimumWidth(180);

    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setBuddy(buddy);
        return l;
    };
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Row 0 holds the labels, whose buddies take the focus for their & shortcuts. The style list
    // spans rows 1 and 2, and the colour list spans rows 1 to 3, beside the effects and sample
    // row.
    auto* grid = new QGridLayout(this);
    grid->addWidget(label("字体(&F)", FamilyEdit), 0, 0);
    grid->addWidget(label("字形(&Y)", StyleList), 0, 1);
    grid->addWidget(label("大小(&S)", SizeEdit), 0, 2);
    grid->addWidget(label("颜色(&C)", ColorList), 0, 3);
    grid->addWidget(FamilyEdit, 1, 0);
    grid->addWidget(SizeEdit, 1, 2);
    grid->addWidget(FamilyList, 2, 0);
    grid->addWidget(StyleList, 1, 1, 2, 1);
    grid->addWidget(SizeList, 2, 2);
    grid->addWidget(ColorList, 1, 3, 3, 1);
    auto* below = new QHBoxLayout;
    below->addWidget(effects);
    below->addWidget(sampleBox, 1);
    grid->addLayout(below, 3, 0, 1, 3);
    grid->addWidget(buttons, 4, 0, 1, 4);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    // Signals are connected only after the lists are filled, so filling them draws no sample. An
    // empty text means there is no current row, and the edit box then keeps what was typed.
    connect(FamilyList, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            FamilyEdit->setText(text);
        UpdateSample();
    });
    // textEdited fires only when the user types, not on setText, so presetting the box or picking
    // from the list does not loop back here.
    connect(FamilyEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        SelectMatching(FamilyList, text);
        UpdateSample();
    });
    connect(SizeList, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty())
            SizeEdit->setText(text);
        UpdateSample();
    });
    connect(SizeEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        SelectMatching(SizeList, text);
        UpdateSample();
    });
    connect(StyleList, &QListWidget::currentRowChanged, this, [this] { UpdateSample(); });
    connect(StrikeOutBox, &QCheckBox::toggled, this, [this] { UpdateSample(); });
    connect(UnderlineBox, &QCheckBox::toggled, this, [this] { UpdateSample(); });
    connect(ColorList, &QListWidget::currentRowChanged, this, [this] { UpdateSample(); });
}

// A stored height of 0 is shown as 12 pixels, and the sign is dropped. At 96 pixels per inch, -16
// gives 16 × 72 / 96 = 12 pt, and -14 gives 10.5, which rounds to 11.
int TFrmFontDialog::SizeOfHeight(int height) {
    const double pixels = height ? std::fabs(double(height)) : 12.0;
    return static_cast<int>(std::lround(pixels * 72.0 / 96.0));
}

int TFrmFontDialog::HeightOfSize(double size) {
    // The pixel count is clamped to 1..MaxFontPixels, then negated. So 12 pt gives -16, and 0.5 pt
    // gives 0.67 px, which is raised to 1 and becomes -1.
    const double pixels = std::clamp(size * 96.0 / 72.0, 1.0, double(MaxFontPixels));
    return -static_cast<int>(std::lround(pixels));
}

void TFrmFontDialog::SetFontSpec(const FontSpec& font) {
    // Kept so that GetFontSpec can return every part the controls leave unset unchanged.
    FBefore = font;
    const QString family = QString::fromStdString(font.Name);
    FamilyEdit->setText(family);
    SelectMatching(FamilyList, family);
    StyleList->setCurrentRow(StyleRow(font.Style));
    // A size such as 11 matches a row of SizeList; any other size leaves the list without a
    // selection while the edit box still shows it.
    const QString size = QString::number(SizeOfHeight(font.Height));
    SizeEdit->setText(size);
    SelectMatching(SizeList, size);
    {
        // Blocked so that checking the boxes draws no sample part-way through; the single
        // UpdateSample call below draws the finished preset.
        const QSignalBlocker a(StrikeOutBox), b(UnderlineBox);
        StrikeOutBox->setChecked(font.Style & fsStrikeOut);
        UnderlineBox->setChecked(font.Style & fsUnderline);
    }
    ColorList->SetSelected(font.Color);
    UpdateSample();
}

FontSpec TFrmFontDialog::GetFontSpec() const {
    FontSpec font = FBefore;
    const std::string family = FamilyEdit->text().trimmed().toStdString();
    if (!family.empty())
        font.Name = family;
    const int row = StyleList->currentRow();
    // With no style row chosen, the old bold and italic bits are kept; strike-out and underline
    // are always taken from the boxes.
    font.Style = (row >= 0 ? StyleOfRow(row) : FBefore.Style & (fsBold | fsItalic)) |
                 (StrikeOutBox->isChecked() ? fsStrikeOut : 0) |
                 (UnderlineBox->isChecked() ? fsUnderline : 0);
    // A size left as shown keeps the height it stands for, which it may only round.
    const double size = SizeOfText(SizeEdit->text());
    // For example, a stored -14 is shown as 11. Left as 11, it stays -14, whereas HeightOfSize(11)
    // would give -15. An unparsable or zero size also keeps the old height.
    if (size > 0 && size != SizeOfHeight(FBefore.Height))
        font.Height = HeightOfSize(size);
    const TColor color = ColorList->GetSelected();
    // NoColor, meaning nothing is chosen in the list, keeps the font's existing colour.
    if (color != TQVColorList::NoColor)
        font.Color = color;
    return font;
}

void TFrmFontDialog::UpdateSample() {
    // Reads the font from the controls rather than from FBefore, so the sample shows the current
    // choice before OK is pressed.
    const FontSpec font = GetFontSpec();
    QFont shown = MakeQFont(font);
    // The sample is drawn at the size a page at 100 % shows, hinted for the screen, and no
    // larger than its box.
    shown.setHintingPreference(QFont::PreferDefaultHinting);
    // A pixel size above 40 is cut to 40 so that the sample fits its box; the font's chosen height
    // in GetFontSpec is unaffected.
    if (shown.pixelSize() > kLargestSample)
        shown.setPixelSize(kLargestSample);
    Sample->setFont(shown);
    QPalette palette = Sample->palette();
    // The colour is shown through the label's text palette, since a QFont carries no colour.
    palette.setColor(QPalette::WindowText, MakeQColor(font.Color));
    Sample->setPalette(palette);
}
