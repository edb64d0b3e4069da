// The font dialog "字体" of the property window: the toolkit's font chooser with the colour list
// beside it, since a font text carries the text colour too (name;colour;height;style).
#pragma once

#include <QDialog>

#include "editors/DravikExport.h"
#include "platform/Canvas.h"

class QFontDialog;
class TQVColorList;

class DRAVIK_EXPORT TFrmFontDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFontDialog(QWidget* parent = nullptr);

    // Presets the chooser and the colour from a font.
    void SetFontSpec(const FontSpec& font);
    // The chosen font: family, size and style from the chooser once the user changed them there
    // (else as they were: the chooser offers only the sizes and styles of its list), the colour
    // from the list; the stored name stays where the chooser shows the family it stands for.
    FontSpec GetFontSpec() const;

    QFontDialog* FontChooser;
    TQVColorList* ColorList;

private:
    FontSpec FBefore;
    bool FFontChosen = false;
};
