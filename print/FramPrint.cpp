/*
 * Hosts a report's print preview: a toolbar for printing, page grid and zoom sits above a panel in
 * which a TQVReport draws through its TQVPreviewView. Toolbar clicks change the report's view grid
 * or zoom and then call UpdateToolbar, which copies the report's state back into the buttons and
 * the zoom box. Typed or picked zoom text passes through NormalizeZoomText and then ApplyZoomText,
 * which keeps the previous zoom in FSavedZoom so the zoom button can switch back to it. Preview
 * formats the report only when it is neither formatted nor formatting.
 */
#include "print/FramPrint.h"

#include "editors/QVCustomPages.h"
#include "model/KTReport.h"
#include "model/NVCursorHourGlass.h"
#include "platform/ErrorChannel.h"
#include "print/QVReport.h"
#include "print/QVReportClient.h"
#include "print/QVReportPrinter.h"
#include "utility/NVCompileExp.h"

#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {

// Strips spaces, tabs and line breaks from both ends; input that is all blanks gives an empty
// string.
std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

const char* const kFit = "适当";

// A page icon drawn in place of a theme icon the desktop lacks: cols × rows little sheets.
QIcon PagesIcon(int cols, int rows) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Each sheet gets an equal share of 14 pixels: with 2 columns w is 7 and a sheet is 5 wide,
    // and with 1 row h is 14 and a sheet is 13 tall.
    const int w = 14 / cols, h = 14 / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QRect sheet(1 + c * w, 1 + r * h, w - 2, h - 1);
            p.fillRect(sheet, Qt::white);
            p.setPen(Qt::darkGray);
            p.drawRect(sheet);
        }
    return QIcon(pm);
}

// A theme icon, or a small drawing of its own where the desktop has no icon theme.
QIcon ToolIcon(const char* name) {
    const QString themed = QString::fromUtf8(name);
    if (QIcon::hasThemeIcon(themed))
        return QIcon::fromTheme(themed);
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1.2));
    // Only "document-print" gets a printer drawing; any other name without a theme icon is drawn
    // as a magnifier.
    if (themed == "document-print") {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5)); // paper in
        p.setBrush(QColor(0x90, 0x90, 0x90));
        p.drawRect(QRectF(1.5, 6.5, 13, 6)); // body
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4)); // paper out
    } else {
        p.setBrush(QColor(0xE8, 0xF0, 0xFF));
        p.drawEllipse(QRectF(1.5, 1.5, 9, 9)); // lens
        p.setPen(QPen(Qt::darkGray, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    }
    return QIcon(pm);
}

} // namespace

TFramPrint::TFramPrint(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setFixedHeight(26);
    ToolBar->setIconSize(QSize(16, 16));
    btnPrint = AddButton("document-print", "打印|打印报表", &TFramPrint::btnPrintClick);
    ToolBar->addSeparator();
    btnOnePage = AddButton(nullptr, "单页|单页预览", &TFramPrint::btnOnePageClick, true);
    btnOnePage->setIcon(PagesIcon(1, 1));
    btnOnePage->setChecked(true);
    btnTwoPage = AddButton(nullptr, "两页|同时预览双页", &TFramPrint::btnTwoPageClick, true);
    btnTwoPage->setIcon(PagesIcon(2, 1));
    btnMuchPage = AddButton(nullptr, "", &TFramPrint::btnMuchPageClick);
    btnMuchPage->setIcon(PagesIcon(2, 2));
    ToolBar->addSeparator();
    btnZoomIn = AddButton("zoom-in", "显示比例", &TFramPrint::btnZoomInClick);
    cmbRadio = new QComboBox(ToolBar);
    cmbRadio->setEditable(true);
    cmbRadio->setInsertPolicy(QComboBox::NoInsert);
    cmbRadio->setFixedWidth(70);
    for (const char* item : {"200%", "150%", "100%", "75%", "50%", "25%", "10%", kFit})
        cmbRadio->addItem(QString::fromUtf8(item));
    cmbRadio->setEditText(QStringLiteral("100%"));
    // Picking an entry and pressing Enter both go through NormalizeZoomText, so the report never
    // receives the raw text of the box.
    connect(cmbRadio, &QComboBox::activated, this,
            [this](int index) { NormalizeZoomText(cmbRadio->itemText(index).toStdString()); });
    connect(cmbRadio->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { NormalizeZoomText(cmbRadio->currentText().toStdString()); });
    ToolBar->addWidget(cmbRadio);
    ToolBar->addSeparator();
    layout->addWidget(ToolBar);

    pnlArea = new QWidget(this);
    pnlArea->setAutoFillBackground(true);
    QPalette pal = pnlArea->palette();
    pal.setColor(QPalette::Window, QVWorkSpaceColor());
    pnlArea->setPalette(pal);
    layout->addWidget(pnlArea, 1);

    QVCustomPages = new TQVCustomPages(this);
    QVCustomPages->SetPicture(PagesIcon(1, 1).pixmap(16, 16));
    QVCustomPages->OnDisplayPage = [this](int r, int c) { QVCustomPagesDisplayPage(r, c); };

    FReport = std::make_unique<TQVReport>();
    // The report takes ownership of the view; FView keeps a raw pointer so the frame can ask the
    // view's client for the current zoom.
    auto view = std::make_unique<TQVPreviewView>(FReport.get());
    FView = view.get();
    FReport->SetView(std::move(view));
    FReport->SetDesignContain(pnlArea);
}

TFramPrint::~TFramPrint() {
    try {
        FReport.reset(); // before the panel and the canvas go
    } catch (const std::exception& e) {
        NVError(e.what(), "FramPrintUnit", 34);
    }
}

bool TFramPrint::Preview() {
    if (!FReport->CheckCanOutput(false))
        return false;
    const auto& state = FReport->Model->State;
    // A report that is already formatted or still formatting counts as success, and no second
    // format is started.
    if (state.Contains(rsFormatted) || state.Contains(rsFormatting))
        return true;
    if (!FReport->Format())
        return false;
    FReport->Refresh();
    return true;
}

QToolButton* TFramPrint::AddButton(const char* icon, const char* hint, void (TFramPrint::*slot)(),
                                   bool checkable) {
    auto* b = new QToolButton(ToolBar);
    if (icon)
        b->setIcon(ToolIcon(icon));
    // A hint "short|long": the short part is the tip.
    const QString tip = QString::fromUtf8(hint);
    // When the hint has no '|', both tips are the whole hint, and an empty hint gives empty tips.
    b->setToolTip(tip.section('|', 0, 0));
    b->setStatusTip(tip.section('|', -1));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, slot);
    ToolBar->addWidget(b);
    return b;
}

void TFramPrint::NormalizeZoomText(const std::string& input) {
    std::string text = Trimmed(input);
    std::string result = kFit;
    if (!text.empty()) {
        if (text.back() == '%')
            text.pop_back();
        // The text must be a number with no other '%'. "150%" becomes 150, "12.7" becomes 12 and
        // "2500" is capped to 1000, while empty, "0", "-5" and "abc" all select kFit.
        if (text.find('%') == std::string::npos && NVIsDouble(text)) {
            const double v = std::trunc(std::strtod(text.c_str(), nullptr));
            if (v > 0)
                result = std::to_string(static_cast<long long>(std::min(v, 1000.0)));
        }
    }
    ApplyZoomText(result);
}

void TFramPrint::ApplyZoomText(const std::string& input) {
    std::string text = input;
    double zoom = -1;
    // An integer becomes a fraction and gains a '%' (75 gives 0.75 and "75%"). kFit leaves zoom at
    // -1, and UpdateToolbar shows that negative zoom as kFit.
    if (NVIsInt(text)) {
        zoom = std::strtoll(text.c_str(), nullptr, 10) * 0.01;
        text += "%";
    }
    cmbRadio->setEditText(QString::fromStdString(text));
    cmbRadio->lineEdit()->selectAll();
    const double cur = FView->Client()->GetZoom();
    // The report is changed only when the zooms differ by more than 0.00001 and at least one of
    // them is not negative. The zoom being replaced is kept in FSavedZoom for btnZoomInClick.
    if (cur != zoom && (zoom >= 0 || cur >= 0) && std::fabs(zoom - cur) > 0.00001) {
        FSavedZoom = cur;
        FReport->SetZoom(zoom);
    }
}

void TFramPrint::UpdateToolbar() {
    btnOnePage->setChecked(FReport->ViewRows == 1 && FReport->ViewCols == 1);
    btnTwoPage->setChecked(FReport->ViewRows == 1 && FReport->ViewCols == 2);
    const double zoom = FView->Client()->GetZoom();
    // A zoom that is not negative is shown with one decimal and zero-padded to four characters:
    // 0.75 gives "75.0%" and 0.05 gives "05.0%".
    cmbRadio->setEditText(zoom >= 0 ? QString::asprintf("%04.1f%%", zoom * 100) : QString::fromUtf8(kFit));
}

void TFramPrint::btnPrintClick() {
    // The button's print is an operation of its own: what it met is shown when it ends, not left
    // for the next operation.
    std::vector<ErrorRecord> records;
    {
        // The scope gathers what the print reports while it lives, and take() moves the records
        // out before the scope closes.
        ErrorChannel::Scope print;
        TQVReportPrinter(FReport.get()).Print(true);
        records = print.take();
    }
    if (!records.empty())
        ErrorChannel::present("打印报表", records);
}

void TFramPrint::btnOnePageClick() {
    TNVCursorHourGlass busy;
    FReport->SetViewGrid(1, 1);
    UpdateToolbar();
}

void TFramPrint::btnTwoPageClick() {
    TNVCursorHourGlass busy;
    FReport->SetViewGrid(1, 2);
    UpdateToolbar();
}

void TFramPrint::btnMuchPageClick() {
    TNVCursorHourGlass busy;
    // The page-grid popup opens under the button's lower-left corner, in screen coordinates.
    const QPoint origin = btnMuchPage->mapToGlobal(QPoint(0, btnMuchPage->height()));
    QVCustomPages->move(origin);
    QVCustomPages->Show();
}

void TFramPrint::btnZoomInClick() {
    const double x = FView->Client()->GetZoom();
    const double a = FSavedZoom;
    // The current and saved zooms are swapped, so repeated clicks toggle between two zooms. A
    // negative current zoom is saved as -1.
    if (x != a && (a >= 0 || x >= 0)) {
        FReport->SetZoom(a);
        FSavedZoom = x >= 0 ? x : -1;
        UpdateToolbar();
    }
}

void TFramPrint::QVCustomPagesDisplayPage(int nRow, int nCol) {
    TNVCursorHourGlass busy;
    // The row and column counts picked in the popup become the report's grid, and the toolbar is
    // updated so the one-page and two-page buttons match it.
    FReport->SetViewGrid(nRow, nCol);
    UpdateToolbar();
}
