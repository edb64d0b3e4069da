// What the print control's tests share: a UI service that answers and records, a small
// report of numbered Chinese rows over several pages, and PDF inspection with poppler's tools.
#pragma once

#include "editors/tests/WidgetTestEnvironment.h"
#include "platform/ErrorChannel.h"
#include "platform/UiService.h"
#include "print/tests/engine/PrintFixture.h"

#include <QImage>
#include <QPoint>
#include <QPrinter>
#include <QString>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

class RecordingUi : public UiService {
public:
    RecordingUi() { previous_ = setUiService(this); }
    ~RecordingUi() override { setUiService(previous_); }

    int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override {
        messages.push_back(caption + "|" + text + "|" + std::to_string(icon));
        return idOK;
    }
    void Beep() override { ++beeps; }
    bool PrintDialog(QPrinter* printer, int minPage, int maxPage, int& kind, int& first, int& last) override {
        dialogMax = maxPage;
        return dialog ? dialog(printer, kind, first, last) : false;
    }

    std::vector<std::string> messages;
    int beeps = 0;
    int dialogMax = 0;
    std::function<bool(QPrinter*, int&, int&, int&)> dialog;

private:
    UiService* previous_;
};

// Row i (from 1) of column "s" reads "中文第i行"; "n" is i.
inline Table ChineseRows(int n) {
    Table t{{"n", "s"}, {ftInteger, ftString}, {}};
    for (int i = 1; i <= n; ++i)
        t.rows.push_back({Variant(i), Variant("中文第" + std::to_string(i) + "行")});
    return t;
}

// A 100 × 100 mm page (or w × h) with 10 mm margins, five 15 mm detail rows a page.
inline std::string RowsReport(int w = 100, int h = 100) {
    return Report(Band("TQVDetail", Height(15), Edit("e1", 0, 0, 60, 10, "s")), Paper(w, h, 10));
}

// Where a grab of the preview's canvas shows the first page: the sheet's first white pixel on
// the workspace colour; (-1, -1) when there is none.
inline QPoint SheetOrigin(const QImage& shown) {
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if ((shown.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                return {x, y};
    return {-1, -1};
}

// Standard output of a command.
inline std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline int PdfPages(const std::string& pdf) {
    const std::string info = Run("pdfinfo '" + pdf + "' 2>/dev/null");
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// "283.46 x 283.46" style size of the first page in points, rounded to whole points.
inline std::string PdfPageSize(const std::string& pdf) {
    const std::string info = Run("pdfinfo '" + pdf + "' 2>/dev/null");
    const auto at = info.find("Page size:");
    if (at == std::string::npos)
        return {};
    double w = 0, h = 0;
    std::sscanf(info.c_str() + at + 10, "%lf x %lf", &w, &h);
    return std::to_string(long(w + 0.5)) + "x" + std::to_string(long(h + 0.5));
}

// The text of one page. PDF writers map a glyph shared by a Kangxi radical and its ideograph
// (⽂ and 文) back to the radical; compatibility normalisation reads them as the ideograph.
inline std::string PdfPageText(const std::string& pdf, int page) {
    return QString::fromStdString(Run("pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " +
                                      std::to_string(page) + " '" + pdf + "' - 2>/dev/null"))
        .normalized(QString::NormalizationForm_KC)
        .toStdString();
}

} // namespace qvtest
