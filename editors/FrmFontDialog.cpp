#include "editors/FrmFontDialog.h"

#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "editors/QVColorList.h"
#include "editors/QVWidgetUiService.h"

TFrmFontDialog::TFrmFontDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmFontDialog");
    setWindowTitle("字体");
    // The chooser is embedded as a plain widget; this dialog has the buttons.
    FontChooser = new QFontDialog(this);
    FontChooser->setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::NoButtons);
    FontChooser->setWindowFlags(Qt::Widget);
    FontChooser->setSizeGripEnabled(false);
    ColorList = new TQVColorList(this);
    ColorList->setObjectName("ColorList");
    // A colour of the report that the list does not name is kept in its "Custom..." row.
    ColorList->SetStyle(TQVColorList::DefaultStyle | cbCustomColor | cbPrettyNames);
    ColorList->setMinimumWidth(180);
    auto* colorLabel = new QLabel("颜色(&C)", this);
    colorLabel->setBuddy(ColorList);
    connect(FontChooser, &QFontDialog::currentFontChanged, this, [this] { FFontChosen = true; });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(FontChooser, 0, 0, 2, 1);
    grid->addWidget(colorLabel, 0, 1);
    grid->addWidget(ColorList, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);
}

void TFrmFontDialog::SetFontSpec(const FontSpec& font) {
    FBefore = font;
    FontChooser->setCurrentFont(TQVWidgetUiService::FontForDialog(font));
    ColorList->SetSelected(font.Color);
    FFontChosen = false;
}

FontSpec TFrmFontDialog::GetFontSpec() const {
    FontSpec font =
        FFontChosen ? TQVWidgetUiService::FontFromDialog(FontChooser->currentFont(), FBefore) : FBefore;
    const TColor color = ColorList->GetSelected();
    if (color != TQVColorList::NoColor)
        font.Color = color;
    return font;
}
