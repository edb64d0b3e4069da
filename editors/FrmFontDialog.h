// The font dialog "字体" of the property window: family, style, size and effects of a font text
// (name;colour;height;style) with the colour list beside them, since the text colour is part of
// it. The legacy font names that reports store are offered first and kept as they are named.
#pragma once

#include <QDialog>

#include "editors/DravikExport.h"
#include "platform/Canvas.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class TQVColorList;

class DRAVIK_EXPORT TFrmFontDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFontDialog(QWidget* parent = nullptr);

    // Presets every part of the dialog from a font.
    void SetFontSpec(const FontSpec& font);
    // The chosen font: the family as named in the list (or typed), the style and effects shown,
    // the colour from the list; the height as it was unless another size was chosen.
    FontSpec GetFontSpec() const;

    // The point size shown for a stored height, and the stored height of a chosen size
    // (a character height, at 96 pixels per inch).
    static int SizeOfHeight(int height);
    static int HeightOfSize(double size);

    QLineEdit* FamilyEdit;
    QListWidget* FamilyList;
    QListWidget* StyleList;
    QLineEdit* SizeEdit;
    QListWidget* SizeList;
    QCheckBox* StrikeOutBox;
    QCheckBox* UnderlineBox;
    QLabel* Sample;
    TQVColorList* ColorList;

private:
    void UpdateSample();

    FontSpec FBefore;
};
