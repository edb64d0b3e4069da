/*
 * Turns a report's pages into plain data and text, and paints one page into an image. QVDumpPages
 * resolves each page's deferred values, then copies each print control's kind, source name,
 * bounds, painted text and error state. QVDumpText flattens that into one line per page and one
 * per control. QVRenderPage paints through a Canvas wrapped around a QPainter scaled by zoom.
 */
#include "print/QVPageDump.h"

#include <QImage>
#include <QPainter>

#include <cmath>

#include "model/KTControl.h"
#include "print/KTPrintControl.h"
#include "print/QVControl.h"
#include "print/QVPaper.h"
#include "print/QVReport.h"

namespace {

// Writes every line break as a backslash followed by n, so a control's text stays on its one dump
// line; a CR LF pair yields a single one, so "a\r\nb" becomes a, backslash, n, b.
std::string Escaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += "\\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::vector<TQVDumpPage> QVDumpPages(TQVReport& report) {
    std::vector<TQVDumpPage> pages;
    for (int i = 0; i < report.GetPageCount(); ++i) {
        // Resolved before reading, so DumpText gives the value painting would compute for this
        // page's own rows.
        report.ResolvePage(i);
        TQVPaper* paper = report.PaperList[i];
        TQVDumpPage page;
        page.Number = i + 1;
        page.Printable = paper->Printable;
        for (int k = 0; k < paper->PrintControls.Count(); ++k) {
            TKTPrintControl* pc = paper->PrintControls[k];
            TQVDumpControl c;
            c.Kind = pc->DumpKind();
            // A control without a source or model keeps an empty name, which the text form prints
            // as "-".
            if (pc->Source() && pc->Source()->Model)
                c.Name = pc->Source()->Model->GetName();
            c.Bounds = pc->GetBounds();
            c.Text = pc->DumpText();
            c.Error = pc->State().Contains(psError);
            page.Controls.push_back(std::move(c));
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

std::string QVDumpText(const std::vector<TQVDumpPage>& pages) {
    std::string out;
    for (const TQVDumpPage& page : pages) {
        out += "page " + std::to_string(page.Number) + "\n";
        for (const TQVDumpControl& c : page.Controls) {
            out += "  " + c.Kind + " " + (c.Name.empty() ? "-" : c.Name) + " " +
                   std::to_string(c.Bounds.Left) + "," + std::to_string(c.Bounds.Top) + "," +
                   std::to_string(c.Bounds.Right) + "," + std::to_string(c.Bounds.Bottom);
            if (!c.Text.empty())
                out += " \"" + Escaped(c.Text) + "\"";
            if (c.Error)
                out += " !error";
            out += "\n";
        }
    }
    return out;
}

std::string QVDumpText(TQVReport& report) {
    return QVDumpText(QVDumpPages(report));
}

QImage QVRenderPage(TQVReport& report, int index, double zoom, bool preview) {
    // A negative or too large index, or a zoom that is zero, negative or NaN, gives a null image.
    if (index < 0 || index >= report.GetPageCount() || !(zoom > 0))
        return QImage();
    // Quarter millimetres: at zoom 1.0 a 210 by 297 mm sheet is 840 by 1188 pixels, or 845 by 1193
    // with the preview's shadow.
    const TPoint size = report.PaperList[index]->GetPixelSize();
    // The preview's shadow lies 5 units beyond the sheet.
    const int extra = preview ? 5 : 0;
    // Rounded up and kept at least 1, so a very small zoom still makes a valid image.
    QImage image(std::max(1, int(std::ceil((size.X + extra) * zoom))),
                 std::max(1, int(std::ceil((size.Y + extra) * zoom))), QImage::Format_RGB32);
    image.fill(preview ? Qt::lightGray : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.scale(zoom, zoom);
    {
        // The canvas lives in its own block so it is destroyed before painter.end() finishes the
        // image.
        Canvas canvas(&painter);
        report.PaintPage(index, &canvas, preview);
    }
    painter.end();
    return image;
}
