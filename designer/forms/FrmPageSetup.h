// Page setup "页面设置": printer and paper type, paper size, orientation, margins, columns and
// the order in which columns fill. The dialog edits a copy of the report's page settings;
// filling it only shows them, and only the user's own edits run the handlers.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "designer/forms/PrinterCatalogue.h"
#include "model/KTPapeSet.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TFrmPageSetup : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* Custom = "自定义";

    explicit TFrmPageSetup(QWidget* parent = nullptr);
    ~TFrmPageSetup() override;

    void SetPapeSet(const _KTPapeSet& settings);
    _KTPapeSet GetPapeSet() const;

    // Operations and handlers of the form.
    bool FillPaperTypes(const std::string& printer, std::vector<TQVPaperForm>& forms) const;
    bool FindPaperSize(const std::string& name, bool portrait, TSize& size) const;
    void ValidatePaperSize();
    bool ValidateMargins(std::string& message, QLineEdit*& culprit) const;
    void cmbPrintersChange();
    void cmbPaperTypeChange();
    void rdbVClick();
    void rdbHClick();
    void edtPaperSizeChange(bool width);
    void edtMarginChange(QLineEdit* edit);
    void ledtColsChange();
    void btnOkClick();

    bool Portrait = true;
    TStrings PrinterNames;
    std::vector<TQVPaperForm> PaperForms;

    QTabWidget* PageControl;
    QLineEdit* edtTop;
    QLineEdit* edtBottom;
    QLineEdit* edtLeft;
    QLineEdit* edtRight;
    QComboBox* cmbPrinters;
    QComboBox* cmbPaperType;
    QLineEdit* edtPaperWidth;
    QLineEdit* edtPaperHeight;
    QRadioButton* rdbV;
    QRadioButton* rdbH;
    QLineEdit* ledtCols;
    QGroupBox* GroupBox4;
    QRadioButton* rdFirstCol;
    QRadioButton* rdFirstRow;
    QLabel* FirstColPic;
    QLabel* FirstRowPic;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // The exact text of a size in thousandths of a millimetre, in millimetres ("215.9").
    static QString MillimetreText(int thousandths);

private:
    void ShowPaperTypes(const std::vector<TQVPaperForm>& forms);
    void ShowSize();
    int MatchForm(double width, double height) const; // form index, or -1
    void SetPortrait(bool portrait);
    void PageControlChanged(int index);
    int& MarginOf(QLineEdit* edit);

    _KTPapeSet FPapeSet; // margins in whole millimetres while the dialog is open
    int FCurrentTab = 0;
};
