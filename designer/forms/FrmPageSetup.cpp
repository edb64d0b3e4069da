/*
 * Runs the modal page setup dialog, with margins, printer and paper, and columns on three tabs.
 * SetPapeSet copies a settings record into FPapeSet, turning the margins into whole millimetres,
 * and fills the controls. The edit handlers then write into FPapeSet as the user types, and refuse
 * bad text by showing the stored value again. Paper sizes are kept in thousandths and shown
 * through MillimetreText. btnOkClick checks sizes, margins and columns, going to the tab at fault,
 * and ends with done(1); Cancel ends with done(2). GetPapeSet returns the record with the margins
 * scaled back by 1000.
 */
#include "designer/forms/FrmPageSetup.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "model/KTPaperGeometry.h"
#include "platform/Limits.h"
#include "platform/UiService.h"
#include "utility/NVCompileExp.h"

namespace {

// Sizes beyond a kilometre are refused like any other bad text, so thousandths fit an int.
constexpr int kMaxMillimetres = 1000000;

// Converts a std::string through fromStdString, which reads it as UTF-8.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Adds a named line edit as a labelled row of form and returns it for the caller's field.
QLineEdit* AddEdit(QFormLayout* form, const char* name, const char* label, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    form->addRow(label, edit);
    return edit;
}

// A small drawing of pages numbered in the order they fill: down the columns or across rows.
QPixmap LayoutPicture(bool columnsFirst) {
    // Two rows of three cells. Columns first numbers a cell col*2+row+1, so the top row reads 1 3
    // 5 and the bottom row 2 4 6; rows first reads 1 2 3 over 4 5 6.
    QPixmap pixmap(72, 48);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) {
            const QRect cell(4 + col * 22, 4 + row * 20, 20, 18);
            p.drawRect(cell);
            const int number = columnsFirst ? col * 2 + row + 1 : row * 3 + col + 1;
            p.drawText(cell, Qt::AlignCenter, QString::number(number));
        }
    return pixmap;
}

// A decimal number as the checking helpers accept it; never raises.
bool ReadNumber(const std::string& text, double& value) {
    // NVIsDouble vets the text before strtod. A NaN or infinite result is refused, though value
    // has already been overwritten by then.
    if (!NVIsDouble(text))
        return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

// A whole number within [low, high]; never raises.
bool ReadWhole(const std::string& text, long long low, long long high, int& value) {
    // value is written only on success, so a caller that passes a stored field keeps it when the
    // text is refused. errno catches strtoll overflow; with the range 0 to 1000000, both -5 and
    // 2000000 are refused.
    if (!NVIsInt(text))
        return false;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || v < low || v > high)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Puts the cursor at the end so typing goes on after the restored text.
void ReplaceText(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(static_cast<int>(text.size()));
}

} // namespace

// Three decimals with trailing zeros and the point removed: 210000 gives 210, 12500 gives 12.5,
// and 1 gives 0.001.
QString TFrmPageSetup::MillimetreText(int thousandths) {
    QString text = QString::number(thousandths / 1000.0, 'f', 3);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

// Builds the three tabs and fills the printer list from the catalogue with Custom last; the paper
// types are filled later, by SetPapeSet.
TFrmPageSetup::TFrmPageSetup(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmPageSetup");
    setWindowTitle("页面设置");
    resize(347, 293);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");

    auto* tab1 = new QWidget;
    tab1->setObjectName("TabSheet1");
    auto* margins = new QGroupBox("页边距（毫米）", tab1);
    auto* marginForm = new QFormLayout(margins);
    edtTop = AddEdit(marginForm, "edtTop", "上(&T):", margins);
    edtBottom = AddEdit(marginForm, "edtBottom", "下(&B):", margins);
    edtLeft = AddEdit(marginForm, "edtLeft", "左(&F):", margins);
    edtRight = AddEdit(marginForm, "edtRight", "右(&G):", margins);
    (new QVBoxLayout(tab1))->addWidget(margins);
    PageControl->addTab(tab1, "边距");

    auto* tab2 = new QWidget;
    tab2->setObjectName("TabSheet2");
    auto* printerForm = new QFormLayout;
    cmbPrinters = new QComboBox(tab2);
    cmbPrinters->setObjectName("cmbPrinters");
    cmbPaperType = new QComboBox(tab2);
    cmbPaperType->setObjectName("cmbPaperType");
    printerForm->addRow("打印机：", cmbPrinters);
    printerForm->addRow("纸型：", cmbPaperType);
    auto* sizeBox = new QGroupBox("纸张大小（毫米）", tab2);
    auto* sizeForm = new QFormLayout(sizeBox);
    edtPaperWidth = AddEdit(sizeForm, "edtPaperWidth", "宽度：", sizeBox);
    edtPaperHeight = AddEdit(sizeForm, "edtPaperHeight", "高度：", sizeBox);
    auto* orientation = new QGroupBox("方向", tab2);
    auto* orientationLayout = new QVBoxLayout(orientation);
    rdbV = new QRadioButton("纵向", orientation);
    rdbV->setObjectName("rdbV");
    rdbH = new QRadioButton("横向", orientation);
    rdbH->setObjectName("rdbH");
    orientationLayout->addWidget(rdbV);
    orientationLayout->addWidget(rdbH);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(sizeBox);
    boxes->addWidget(orientation);
    auto* tab2Layout = new QVBoxLayout(tab2);
    tab2Layout->addLayout(printerForm);
    tab2Layout->addLayout(boxes);
    PageControl->addTab(tab2, "打印机");

    auto* tab3 = new QWidget;
    tab3->setObjectName("TabSheet3");
    auto* colsForm = new QFormLayout;
    ledtCols = new QLineEdit(tab3);
    ledtCols->setObjectName("ledtCols");
    colsForm->addRow("列数：", ledtCols);
    GroupBox4 = new QGroupBox("布局", tab3);
    GroupBox4->setObjectName("GroupBox4");
    rdFirstCol = new QRadioButton("先列后行(&O)", GroupBox4);
    rdFirstCol->setObjectName("rdFirstCol");
    rdFirstCol->setChecked(true);
    rdFirstRow = new QRadioButton("先行后列(&N)", GroupBox4);
    rdFirstRow->setObjectName("rdFirstRow");
    FirstColPic = new QLabel(GroupBox4);
    FirstColPic->setObjectName("FirstColPic");
    FirstColPic->setPixmap(LayoutPicture(true));
    FirstRowPic = new QLabel(GroupBox4);
    FirstRowPic->setObjectName("FirstRowPic");
    FirstRowPic->setPixmap(LayoutPicture(false));
    auto* layoutGrid = new QGridLayout(GroupBox4);
    layoutGrid->addWidget(rdFirstCol, 0, 0);
    layoutGrid->addWidget(rdFirstRow, 1, 0);
    layoutGrid->addWidget(FirstColPic, 0, 1, 2, 1); // one picture above the other
    layoutGrid->addWidget(FirstRowPic, 0, 1, 2, 1);
    // Of the two stacked pictures, only the raised one shows; each layout radio raises its own.
    FirstColPic->raise();
    auto* tab3Layout = new QVBoxLayout(tab3);
    tab3Layout->addLayout(colsForm);
    tab3Layout->addWidget(GroupBox4);
    PageControl->addTab(tab3, "列");

    btnOk = new QPushButton("确定", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("取消", this);
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);

    // Only the user's own actions run the handlers; filling the dialog runs none.
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    // Cancel closes with result 2; OK closes with 1, and only after btnOkClick's checks pass.
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(cmbPrinters, &QComboBox::activated, this, [this] { cmbPrintersChange(); });
    connect(cmbPaperType, &QComboBox::activated, this, [this] { cmbPaperTypeChange(); });
    connect(rdbV, &QRadioButton::clicked, this, [this] { rdbVClick(); });
    connect(rdbH, &QRadioButton::clicked, this, [this] { rdbHClick(); });
    connect(edtPaperWidth, &QLineEdit::textEdited, this, [this] { edtPaperSizeChange(true); });
    connect(edtPaperHeight, &QLineEdit::textEdited, this, [this] { edtPaperSizeChange(false); });
    // Each margin edit passes itself, so a single handler finds its field through MarginOf.
    for (QLineEdit* edit : {edtTop, edtBottom, edtLeft, edtRight})
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { edtMarginChange(edit); });
    connect(ledtCols, &QLineEdit::textEdited, this, [this] { ledtColsChange(); });
    connect(rdFirstCol, &QRadioButton::clicked, this, [this] { FirstColPic->raise(); });
    connect(rdFirstRow, &QRadioButton::clicked, this, [this] { FirstRowPic->raise(); });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int index) { PageControlChanged(index); });

    // Custom is added last, so SetPapeSet and cmbPrintersChange can fall back to the last row.
    PrinterNames = QVPrinterCatalogue().Printers();
    for (const auto& name : PrinterNames)
        cmbPrinters->addItem(Q(name));
    cmbPrinters->addItem(Custom);
}

TFrmPageSetup::~TFrmPageSetup() = default;

// Any edit other than the first three maps to Right, so only the four margin edits may be passed.
int& TFrmPageSetup::MarginOf(QLineEdit* edit) {
    if (edit == edtTop)
        return FPapeSet.PapeGap.Top;
    if (edit == edtBottom)
        return FPapeSet.PapeGap.Bottom;
    if (edit == edtLeft)
        return FPapeSet.PapeGap.Left;
    return FPapeSet.PapeGap.Right;
}

// Forms whose name contains Rotat are dropped. Returns false when none remain, which
// cmbPrintersChange treats as a refusal of the printer.
bool TFrmPageSetup::FillPaperTypes(const std::string& printer, std::vector<TQVPaperForm>& forms) const {
    forms.clear();
    for (auto& form : QVPrinterCatalogue().Forms(printer))
        if (form.Name.find("Rotat") == std::string::npos)
            forms.push_back(std::move(form));
    return !forms.empty();
}

// The combo rows match the forms by index, with Custom appended last, so an index from MatchForm
// is also a combo row.
void TFrmPageSetup::ShowPaperTypes(const std::vector<TQVPaperForm>& forms) {
    cmbPaperType->clear();
    for (const auto& form : forms)
        cmbPaperType->addItem(Q(form.Name));
    cmbPaperType->addItem(Custom);
}

// Custom has no size. Landscape swaps width and height. Only PaperForms is searched, so it must
// already be filled for the current printer.
bool TFrmPageSetup::FindPaperSize(const std::string& name, bool portrait, TSize& size) const {
    if (name == Custom)
        return false;
    for (const auto& form : PaperForms)
        if (form.Name == name) {
            size = portrait ? TSize{form.Width, form.Height} : TSize{form.Height, form.Width};
            return true;
        }
    return false;
}

// The first form whose size matches in either orientation, each side within 1 of it, wins; for
// example 150000.4 x 100000 matches a form of 100000 x 150000.
int TFrmPageSetup::MatchForm(double width, double height) const {
    auto near = [](double a, int b) { return std::fabs(a - b) < 1.0; };
    for (size_t i = 0; i < PaperForms.size(); ++i) {
        const auto& f = PaperForms[i];
        if ((near(width, f.Width) && near(height, f.Height)) ||
            (near(height, f.Width) && near(width, f.Height)))
            return static_cast<int>(i);
    }
    return -1;
}

void TFrmPageSetup::ShowSize() {
    edtPaperWidth->setText(MillimetreText(FPapeSet.PapeSize.cx));
    edtPaperHeight->setText(MillimetreText(FPapeSet.PapeSize.cy));
}

// The printer's forms must be loaded before the paper type is looked up. A printer that is not
// listed becomes Custom, the last row.
void TFrmPageSetup::SetPapeSet(const _KTPapeSet& settings) {
    FPapeSet = settings;
    FPapeSet.PapeGap = TKTPaperGeometry(settings).Margins; // the dialog edits whole millimetres

    int printer = cmbPrinters->findText(Q(FPapeSet.PrinterName), Qt::MatchExactly);
    if (printer < 0) {
        FPapeSet.PrinterName = Custom;
        printer = cmbPrinters->count() - 1;
    }
    cmbPrinters->setCurrentIndex(printer);
    FillPaperTypes(FPapeSet.PrinterName, PaperForms);
    ShowPaperTypes(PaperForms);

    // A stored paper type the printer does not list is found by its size, as a typed size
    // is; the stored size is kept either way.
    int paper = cmbPaperType->findText(Q(FPapeSet.PaperType), Qt::MatchExactly);
    if (paper < 0) {
        paper = MatchForm(FPapeSet.PapeSize.cx, FPapeSet.PapeSize.cy);
        if (paper < 0)
            paper = cmbPaperType->count() - 1;
        FPapeSet.PaperType = cmbPaperType->itemText(paper).toStdString();
    }
    cmbPaperType->setCurrentIndex(paper);

    // The orientation follows from the size: portrait only when the width is less than the height,
    // so a square page shows as landscape.
    Portrait = FPapeSet.PapeSize.cx < FPapeSet.PapeSize.cy;
    rdbV->setChecked(Portrait);
    rdbH->setChecked(!Portrait);
    ShowSize();
    edtTop->setText(QString::number(FPapeSet.PapeGap.Top));
    edtBottom->setText(QString::number(FPapeSet.PapeGap.Bottom));
    edtLeft->setText(QString::number(FPapeSet.PapeGap.Left));
    edtRight->setText(QString::number(FPapeSet.PapeGap.Right));
    ledtCols->setText(QString::number(FPapeSet.Cols));
    // Only two or more columns need a fill order.
    GroupBox4->setEnabled(FPapeSet.Cols >= 2);
    (FPapeSet.Layout == 1 ? rdFirstRow : rdFirstCol)->setChecked(true);
    (FPapeSet.Layout == 1 ? FirstRowPic : FirstColPic)->raise();
}

// Margins go back from whole millimetres to thousandths; a top margin of 15 becomes 15000.
_KTPapeSet TFrmPageSetup::GetPapeSet() const {
    _KTPapeSet settings = FPapeSet;
    settings.PapeGap = TRect(FPapeSet.PapeGap.Left * 1000, FPapeSet.PapeGap.Top * 1000,
                             FPapeSet.PapeGap.Right * 1000, FPapeSet.PapeGap.Bottom * 1000);
    return settings;
}

// Choosing Custom clears the forms, leaving only the Custom paper row. A listed printer is
// accepted only if it offers forms; then its first paper is chosen and applied through
// cmbPaperTypeChange, which also sets portrait.
void TFrmPageSetup::cmbPrintersChange() {
    const std::string chosen = cmbPrinters->currentText().toStdString();
    if (chosen.empty())
        return;
    if (chosen != FPapeSet.PrinterName && chosen == Custom) {
        PaperForms.clear();
        ShowPaperTypes(PaperForms);
        cmbPaperType->setCurrentIndex(0);
        FPapeSet.PrinterName = chosen;
        return;
    }
    std::vector<TQVPaperForm> forms;
    if (!FillPaperTypes(chosen, forms)) {
        // Refused: the printer, its forms, the paper and the orientation all stay.
        uiService().MessageBox("没有找到相对应的打印机所支持的纸型", "", UiService::mbOK);
        cmbPrinters->setCurrentIndex(cmbPrinters->findText(Q(FPapeSet.PrinterName), Qt::MatchExactly));
        return;
    }
    PaperForms = std::move(forms);
    ShowPaperTypes(PaperForms);
    cmbPaperType->setCurrentIndex(0);
    FPapeSet.PrinterName = chosen;
    cmbPaperTypeChange();
}

// The edit texts and the stored size are swapped only when the orientation really changes, so
// repeated clicks leave the size alone; the radios are set either way.
void TFrmPageSetup::SetPortrait(bool portrait) {
    if (Portrait != portrait) {
        const QString width = edtPaperWidth->text();
        edtPaperWidth->setText(edtPaperHeight->text());
        edtPaperHeight->setText(width);
        std::swap(FPapeSet.PapeSize.cx, FPapeSet.PapeSize.cy);
        Portrait = portrait;
    }
    rdbV->setChecked(portrait);
    rdbH->setChecked(!portrait);
}

// A chosen paper always goes back to portrait before its size is looked up; for Custom the typed
// size is kept.
void TFrmPageSetup::cmbPaperTypeChange() {
    FPapeSet.PaperType = cmbPaperType->currentText().toStdString();
    SetPortrait(true);
    TSize size;
    if (FindPaperSize(FPapeSet.PaperType, true, size)) {
        FPapeSet.PapeSize = size;
        ShowSize();
    }
}

void TFrmPageSetup::rdbVClick() {
    SetPortrait(true);
}

void TFrmPageSetup::rdbHClick() {
    SetPortrait(false);
}

// Both texts must read as numbers in (0, 1000000]. A valid size that differs from the stored one
// chooses its paper row again, either a matching form or Custom. Typing 100 as the width against a
// stored 100000 compares equal and leaves the row alone.
void TFrmPageSetup::ValidatePaperSize() {
    double w = 0, h = 0;
    // A rejected text gives way to the exact stored size.
    if (!ReadNumber(edtPaperWidth->text().toStdString(), w) || w <= 0 || w > kMaxMillimetres) {
        ReplaceText(edtPaperWidth, MillimetreText(FPapeSet.PapeSize.cx));
        return;
    }
    if (!ReadNumber(edtPaperHeight->text().toStdString(), h) || h <= 0 || h > kMaxMillimetres) {
        ReplaceText(edtPaperHeight, MillimetreText(FPapeSet.PapeSize.cy));
        return;
    }
    w *= 1000;
    h *= 1000;
    if (w == FPapeSet.PapeSize.cx && h == FPapeSet.PapeSize.cy)
        return;
    const int form = MatchForm(w, h);
    cmbPaperType->setCurrentIndex(form >= 0 ? form : cmbPaperType->count() - 1);
}

// The check runs first and may replace the text. The stored side then takes the edit's value cut
// to thousandths: 12.3456 gives 12345.
void TFrmPageSetup::edtPaperSizeChange(bool width) {
    ValidatePaperSize();
    QLineEdit* edit = width ? edtPaperWidth : edtPaperHeight;
    double value = 0;
    if (!ReadNumber(edit->text().toStdString(), value))
        return;
    (width ? FPapeSet.PapeSize.cx : FPapeSet.PapeSize.cy) = static_cast<int>(std::trunc(value * 1000));
}

// On refusal the edit shows the stored whole millimetres again, because ReadWhole left the margin
// untouched.
void TFrmPageSetup::edtMarginChange(QLineEdit* edit) {
    int& margin = MarginOf(edit);
    if (!ReadWhole(edit->text().toStdString(), 0, kMaxMillimetres, margin))
        ReplaceText(edit, QString::number(margin));
}

// At least one column. The fill order is enabled from two columns on, whether or not the text was
// accepted.
void TFrmPageSetup::ledtColsChange() {
    if (!ReadWhole(ledtCols->text().toStdString(), 1, kMaxMillimetres, FPapeSet.Cols))
        ReplaceText(ledtCols, QString::number(FPapeSet.Cols));
    GroupBox4->setEnabled(FPapeSet.Cols >= 2);
}

bool TFrmPageSetup::ValidateMargins(std::string& message, QLineEdit*& culprit) const {
    auto number = [](QLineEdit* e) { return e->text().toDouble(); };
    const double top = number(edtTop), bottom = number(edtBottom);
    const double left = number(edtLeft), right = number(edtRight);
    const struct {
        double value;
        QLineEdit* edit;
        const char* text;
    } signs[] = {{top, edtTop, "上边距不应小于0"},
                 {bottom, edtBottom, "下边距不应小于0"},
                 {left, edtLeft, "左边距不应小于0"},
                 {right, edtRight, "右边距不应小于0"}};
    for (const auto& s : signs)
        if (s.value < 0) {
            message = s.text;
            culprit = s.edit;
            return false;
        }
    const char* overlap = "页边距重叠，\n请输入不同的页边距值。";
    if (TKTPaperGeometry::WholeMM(FPapeSet.PapeSize.cy) <= top + bottom) {
        message = overlap;
        culprit = top > bottom ? edtTop : edtBottom;
        return false;
    }
    if (TKTPaperGeometry::WholeMM(FPapeSet.PapeSize.cx) <= left + right) {
        message = overlap;
        culprit = left > right ? edtLeft : edtRight;
        return false;
    }
    return true;
}

// Checks only when leaving the margins tab. On failure the tab is put back with signals blocked,
// so this handler does not run again, and the edit at fault is focused and selected.
void TFrmPageSetup::PageControlChanged(int index) {
    const int previous = FCurrentTab;
    FCurrentTab = index;
    if (previous != 0 || index == 0)
        return;
    std::string message;
    QLineEdit* culprit = nullptr;
    if (ValidateMargins(message, culprit))
        return;
    uiService().MessageBox(message, "输入错误", UiService::mbOK);
    // The margins tab stays: the change is taken back.
    FCurrentTab = 0;
    PageControl->blockSignals(true);
    PageControl->setCurrentIndex(0);
    PageControl->blockSignals(false);
    culprit->setFocus();
    culprit->selectAll();
}

// Takes the combo and radio choices into FPapeSet, then checks: width and height of at least 20
// mm, the QVLimits page length, the margins, and the columns. The first failure shows its message
// and goes to its tab (1 printer, 0 margins, 2 columns) without running PageControlChanged, and
// the dialog stays open.
void TFrmPageSetup::btnOkClick() {
    FPapeSet.PrinterName = cmbPrinters->currentText().toStdString();
    FPapeSet.PaperType = cmbPaperType->currentText().toStdString();
    FPapeSet.Layout = rdFirstCol->isChecked() ? 0 : 1;
    auto refuse = [this](const std::string& message, int tab, QLineEdit* edit) {
        uiService().MessageBox(message, "输入错误", UiService::mbOK);
        PageControl->blockSignals(true);
        PageControl->setCurrentIndex(tab);
        PageControl->blockSignals(false);
        FCurrentTab = tab;
        edit->setFocus();
        edit->selectAll();
    };
    if (FPapeSet.PapeSize.cx / 1000.0 < 20) {
        refuse("纸的宽度不能小于20毫米", 1, edtPaperWidth);
        return;
    }
    if (FPapeSet.PapeSize.cy / 1000.0 < 20) {
        refuse("纸的高度不能小于20毫米", 1, edtPaperHeight);
        return;
    }
    // The print engine's limits: no larger paper, and no more columns than fit at 1 mm each.
    const std::string maxPage = std::to_string(QVLimits::MaxPageMM);
    if (!QVLimits::PageLengthWithinLimit(FPapeSet.PapeSize.cx)) {
        refuse("纸的宽度不能大于" + maxPage + "毫米", 1, edtPaperWidth);
        return;
    }
    if (!QVLimits::PageLengthWithinLimit(FPapeSet.PapeSize.cy)) {
        refuse("纸的高度不能大于" + maxPage + "毫米", 1, edtPaperHeight);
        return;
    }
    std::string message;
    QLineEdit* culprit = nullptr;
    if (!ValidateMargins(message, culprit)) {
        refuse(message, 0, culprit);
        return;
    }
    const TRect printable = GetPapeSet().GetPrintRect();
    // The lesser of MaxColumns and the printable width from GetPrintRect, but at least 1; were
    // MaxColumns 100, a printable width of 150 would allow 100.
    const int maxCols = std::max(1, std::min(QVLimits::MaxColumns, printable.Right - printable.Left));
    if (FPapeSet.Cols > maxCols) {
        refuse("列数不能超过" + std::to_string(maxCols) + "列（每列至少1毫米，最多" +
                   std::to_string(QVLimits::MaxColumns) + "列）",
               2, ledtCols);
        return;
    }
    // Result 1 tells the caller the settings passed; GetPapeSet then returns them.
    done(1);
}
