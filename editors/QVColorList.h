// An owner-drawn list of named colours: each row a framed swatch and the colour's name; the
// selected row is the chosen colour. Style flags choose which colours are listed.
#pragma once

#include <QListWidget>

#include "editors/DravikExport.h"
#include "platform/Canvas.h"

enum TColorBoxStyle : int {
    cbStandardColors = 1 << 0,
    cbExtendedColors = 1 << 1,
    cbSystemColors = 1 << 2,
    cbIncludeNone = 1 << 3,
    cbIncludeDefault = 1 << 4,
    cbCustomColor = 1 << 5,
    cbPrettyNames = 1 << 6,
};

class DRAVIK_EXPORT TQVColorList : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int Style READ GetStyle WRITE SetStyle)
    Q_PROPERTY(int Selected READ GetSelected WRITE SetSelected)
    Q_PROPERTY(int DefaultColorColor READ GetDefaultColorColor WRITE SetDefaultColorColor)
    Q_PROPERTY(int NoneColorColor READ GetNoneColorColor WRITE SetNoneColorColor)
public:
    static constexpr TColor NoColor = static_cast<TColor>(0xFF000000u); // nothing selected
    static constexpr int DefaultStyle = cbStandardColors | cbExtendedColors | cbSystemColors;

    explicit TQVColorList(QWidget* parent = nullptr);

    int GetStyle() const { return FStyle; }
    void SetStyle(int style);
    TColor GetSelected() const;
    void SetSelected(TColor color);
    TColor GetDefaultColorColor() const { return FDefaultColorColor; }
    void SetDefaultColorColor(TColor color);
    TColor GetNoneColorColor() const { return FNoneColorColor; }
    void SetNoneColorColor(TColor color);

    void PopulateList();
    void DeleteColor(TColor color);
    void DeleteRange(int first, int last);
    TColor GetColors(int index) const;
    int RowOf(TColor color) const; // -1 when no row holds it
    // The colour painted in a row's swatch (the default and none entries have their own).
    TColor SwatchColor(int index) const;

    // A row's text for a colour identifier; with pretty names "clMoneyGreen" reads "Money Green".
    static std::string DisplayName(const std::string& identifier, bool pretty);

private:
    void AddColor(const std::string& text, TColor color, int at = -1);

    int FStyle = DefaultStyle;
    TColor FSelected = 0; // the chosen colour as last set
    TColor FDefaultColorColor = 0;
    TColor FNoneColorColor = 0;
};
