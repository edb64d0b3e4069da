/*
 * Draws the designer's 20-by-20 button icons in code instead of loading image files. kEntries
 * pairs each button name with a drawing lambda. FrameIcon finds a name, runs its lambda on a
 * transparent, antialiased pixmap and wraps the result in a QIcon. The small helpers (page,
 * floppy, arrow, box, guide, landscape, text) each set the pen they draw with, so entries can
 * combine them freely. The names match the object names used by the tool bar and palette tables,
 * and an unknown name gives an empty icon.
 */
#include "designer/surface/FrameIcons.h"

#include <cstring>
#include <functional>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Every coordinate below assumes this 20-pixel square canvas. The redo mirror also uses it.
constexpr int kSize = 20;

const QColor kInk(40, 40, 40);
const QColor kBlue(30, 80, 170);
const QColor kPaper(255, 255, 255);
const QColor kShade(150, 175, 215);

// A page with a folded corner.
void Page(QPainter& p, QRect r) {
    // Five corners with the top-right corner cut off by 4 pixels. For QRect(4,2,12,16), right() is
    // 15, so the cut runs from (11,2) to (15,6).
    QPolygon page;
    page << r.topLeft() << QPoint(r.right() - 4, r.top()) << QPoint(r.right(), r.top() + 4) << r.bottomRight()
         << r.bottomLeft();
    p.setPen(kInk);
    p.setBrush(kPaper);
    p.drawPolygon(page);
    // These two lines draw the edges of the folded flap inside the cut corner.
    p.drawLine(r.right() - 4, r.top(), r.right() - 4, r.top() + 4);
    p.drawLine(r.right() - 4, r.top() + 4, r.right(), r.top() + 4);
}

// Draws count horizontal lines, step pixels apart. The field-list entry's call with y0 8 and count
// 4 draws at y 8, 11, 14 and 17.
void Lines(QPainter& p, int x0, int x1, int y0, int count, int step = 3) {
    p.setPen(kBlue);
    for (int i = 0; i < count; ++i)
        p.drawLine(x0, y0 + i * step, x1, y0 + i * step);
}

void Floppy(QPainter& p) {
    p.setPen(kInk);
    p.setBrush(kBlue);
    p.drawRect(3, 3, 14, 14);
    p.setBrush(kPaper);
    p.drawRect(6, 3, 8, 5);
    p.fillRect(6, 12, 8, 5, QColor(220, 220, 220));
}

void Arrow(QPainter& p, bool redo) {
    if (redo) {
        // Translating by 20 and then scaling x by -1 maps x to 20 - x. The arrow head's point
        // (2,6) becomes (18,6), so redo is the mirror image of undo.
        p.translate(kSize, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(15, 15);
    path.cubicTo(16, 7, 9, 5, 5, 9);
    p.setPen(QPen(kBlue, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    // The filled head at the curve's end, drawn with no outline.
    p.drawPolygon(QPolygon({QPoint(2, 6), QPoint(8, 6), QPoint(3, 13)}));
}

// Shapes that stand for controls in the alignment pictures.
void Box(QPainter& p, int x, int y, int w, int h) {
    p.setPen(kInk);
    p.setBrush(kShade);
    p.drawRect(x, y, w, h);
}

void Guide(QPainter& p, int x0, int y0, int x1, int y1) {
    p.setPen(QPen(QColor(200, 30, 30), 1));
    p.drawLine(x0, y0, x1, y1);
}

void Landscape(QPainter& p, QRect r) {
    p.setPen(kInk);
    p.setBrush(QColor(200, 230, 255));
    p.drawRect(r);
    p.setBrush(QColor(60, 150, 60));
    p.setPen(Qt::NoPen);
    // A triangle on the bottom edge and a small circle near the top-right corner, drawn after the
    // framed background.
    p.drawPolygon(QPolygon({QPoint(r.left() + 1, r.bottom()), QPoint(r.left() + 6, r.top() + 4),
                            QPoint(r.left() + 10, r.bottom())}));
    p.setBrush(QColor(240, 190, 40));
    p.drawEllipse(QPoint(r.right() - 4, r.top() + 4), 2, 2);
}

void Text(QPainter& p, const QString& text, QRect r, int pixelSize, bool bold = true) {
    // Copies the painter's current font and changes only its size and weight. The font stays set
    // on the painter for the rest of the entry.
    QFont f = p.font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(r, Qt::AlignCenter, text);
}

struct Entry {
    const char* Name;
    std::function<void(QPainter&)> Draw;
};

// Lookup is linear by name and the first match wins, so a duplicated name hides any later entry.
const Entry kEntries[] = {
    {"btnNewReport", [](QPainter& p) { Page(p, QRect(4, 2, 12, 16)); }},
    {"btnOpenReport",
     [](QPainter& p) {
         p.setPen(kInk);
         p.setBrush(QColor(240, 200, 90));
         p.drawPolygon(QPolygon(
             {QPoint(2, 5), QPoint(7, 5), QPoint(9, 7), QPoint(17, 7), QPoint(17, 16), QPoint(2, 16)}));
         p.setBrush(QColor(250, 220, 120));
         p.drawPolygon(QPolygon({QPoint(4, 9), QPoint(19, 9), QPoint(17, 16), QPoint(2, 16)}));
     }},
    {"btnSaveReport", [](QPainter& p) { Floppy(p); }},
    {"btnSaveAsReport",
     [](QPainter& p) {
         Floppy(p);
         p.setPen(QPen(QColor(200, 30, 30), 2));
         // A red diagonal over the floppy tells this icon apart from the plain save icon.
         p.drawLine(11, 18, 18, 11);
     }},
    {"btnDelReport",
     [](QPainter& p) {
         Page(p, QRect(3, 2, 11, 15));
         p.setPen(QPen(QColor(200, 30, 30), 2.5));
         p.drawLine(10, 10, 17, 17);
         p.drawLine(17, 10, 10, 17);
     }},
    {"btnReportSetting",
     [](QPainter& p) {
         Page(p, QRect(3, 2, 13, 16));
         p.setPen(QPen(kBlue, 1, Qt::DotLine));
         p.setBrush(Qt::NoBrush);
         p.drawRect(5, 6, 8, 9);
     }},
    {"btnPrint",
     [](QPainter& p) {
         p.setPen(kInk);
         p.setBrush(kPaper);
         p.drawRect(6, 2, 8, 6);
         p.setBrush(QColor(190, 190, 190));
         p.drawRect(2, 8, 16, 7);
         p.setBrush(kPaper);
         p.drawRect(6, 13, 8, 5);
     }},
    {"btnPreview",
     [](QPainter& p) {
         Page(p, QRect(2, 2, 11, 15));
         p.setPen(QPen(kInk, 1.5));
         p.setBrush(QColor(220, 240, 255));
         p.drawEllipse(QPoint(12, 11), 4, 4);
         p.setPen(QPen(kInk, 2.5));
         p.drawLine(15, 14, 18, 17);
     }},
    {"btnUndo", [](QPainter& p) { Arrow(p, false); }},
    {"btnRedo", [](QPainter& p) { Arrow(p, true); }},
    {"btnFieldList",
     [](QPainter& p) {
         p.setPen(kInk);
         p.setBrush(kPaper);
         p.drawRect(3, 2, 14, 16);
         p.fillRect(4, 3, 13, 3, kBlue);
         Lines(p, 5, 15, 8, 4);
     }},
    {"btnGroupAndOrder",
     [](QPainter& p) {
         Box(p, 2, 3, 10, 3);
         Box(p, 5, 9, 10, 3);
         Box(p, 5, 15, 10, 3);
         p.setPen(QPen(kBlue, 1.5));
         p.drawLine(17, 3, 17, 17);
         p.drawLine(15, 14, 17, 17);
         p.drawLine(19, 14, 17, 17);
     }},
    {"btnProperty",
     [](QPainter& p) {
         p.setPen(kInk);
         p.setBrush(kPaper);
         p.drawRect(3, 2, 14, 16);
         for (int i = 0; i < 4; ++i) {
             p.fillRect(5, 5 + 3 * i, 3, 2, kBlue);
             p.fillRect(9, 5 + 3 * i, 6, 2, QColor(160, 160, 160));
         }
     }},
    {"btnExpression", [](QPainter& p) { Text(p, "f(x)", QRect(0, 0, kSize, kSize), 9); }},
    {"btnAlignLeft",
     [](QPainter& p) {
         Box(p, 4, 3, 12, 5);
         Box(p, 4, 11, 7, 5);
         Guide(p, 3, 1, 3, 18);
     }},
    {"btnAlignRight",
     [](QPainter& p) {
         Box(p, 3, 3, 12, 5);
         Box(p, 8, 11, 7, 5);
         Guide(p, 16, 1, 16, 18);
     }},
    {"btnAlignTop",
     [](QPainter& p) {
         Box(p, 3, 4, 5, 12);
         Box(p, 11, 4, 5, 7);
         Guide(p, 1, 3, 18, 3);
     }},
    {"btnAlignBottom",
     [](QPainter& p) {
         Box(p, 3, 3, 5, 12);
         Box(p, 11, 8, 5, 7);
         Guide(p, 1, 16, 18, 16);
     }},
    {"btnSameHeight",
     [](QPainter& p) {
         Box(p, 3, 4, 5, 12);
         Box(p, 11, 4, 5, 12);
         Guide(p, 1, 3, 18, 3);
         Guide(p, 1, 17, 18, 17);
     }},
    {"btnSameWidth",
     [](QPainter& p) {
         Box(p, 4, 3, 12, 5);
         Box(p, 4, 11, 12, 5);
         Guide(p, 3, 1, 3, 18);
         Guide(p, 17, 1, 17, 18);
     }},
    {"btnSameSize",
     [](QPainter& p) {
         Box(p, 2, 5, 7, 9);
         Box(p, 11, 5, 7, 9);
         Guide(p, 1, 4, 19, 4);
         Guide(p, 1, 15, 19, 15);
     }},
    {"btnAlignCenterH",
     [](QPainter& p) {
         Box(p, 3, 3, 14, 5);
         Box(p, 6, 11, 8, 5);
         Guide(p, 10, 1, 10, 18);
     }},
    {"btnAlignCenterV",
     [](QPainter& p) {
         Box(p, 3, 3, 5, 14);
         Box(p, 11, 6, 5, 8);
         Guide(p, 1, 10, 18, 10);
     }},
    {"btnSameGrapH",
     [](QPainter& p) {
         Box(p, 1, 6, 4, 8);
         Box(p, 8, 6, 4, 8);
         Box(p, 15, 6, 4, 8);
         Guide(p, 5, 17, 8, 17);
         Guide(p, 12, 17, 15, 17);
     }},
    {"btnSameGrapV",
     [](QPainter& p) {
         Box(p, 6, 1, 8, 4);
         Box(p, 6, 8, 8, 4);
         Box(p, 6, 15, 8, 4);
         Guide(p, 17, 5, 17, 8);
         Guide(p, 17, 12, 17, 15);
     }},
    {"btnSameProperty",
     [](QPainter& p) {
         p.setPen(kInk);
         p.setBrush(QColor(240, 200, 90));
         p.drawRect(3, 2, 13, 6);
         p.setPen(QPen(kInk, 2));
         p.drawLine(16, 5, 18, 5);
         p.drawLine(18, 5, 18, 10);
         p.drawLine(18, 10, 10, 10);
         p.drawLine(10, 10, 10, 12);
         p.setPen(QPen(QColor(120, 70, 30), 3));
         p.drawLine(10, 13, 10, 18);
     }},
    {"sbArrow",
     [](QPainter& p) {
         p.setPen(kInk);
         p.setBrush(kPaper);
         p.drawPolygon(QPolygon({QPoint(6, 2), QPoint(6, 16), QPoint(9, 13), QPoint(12, 18), QPoint(14, 17),
                                 QPoint(11, 12), QPoint(15, 12)}));
     }},
    {"btnNewLabel", [](QPainter& p) { Text(p, "A", QRect(0, 0, kSize, kSize), 15); }},
    {"btnNewEdit",
     [](QPainter& p) {
         p.setPen(kInk);
         p.setBrush(kPaper);
         p.drawRect(1, 5, 18, 10);
         // The text is centred in the left part of the box, leaving room for the caret line at x
         // 15.
         Text(p, "ab", QRect(2, 5, 12, 10), 9, false);
         p.setPen(kInk);
         p.drawLine(15, 7, 15, 13);
     }},
    {"btnNewCheckBox",
     [](QPainter& p) {
         p.setPen(kInk);
         p.setBrush(kPaper);
         p.drawRect(4, 4, 12, 12);
         p.setPen(QPen(kInk, 2));
         p.drawLine(6, 10, 9, 13);
         p.drawLine(9, 13, 14, 6);
     }},
    {"btnNewImage", [](QPainter& p) { Landscape(p, QRect(2, 4, 16, 12)); }},
    {"btnNewDBImage",
     [](QPainter& p) {
         Landscape(p, QRect(1, 2, 14, 11));
         p.setPen(kInk);
         p.setBrush(QColor(200, 200, 200));
         p.drawRect(11, 12, 7, 6);
         // The ellipse at the top of the grey rectangle is drawn over its upper edge.
         p.drawEllipse(11, 10, 7, 4);
     }},
    {"btnNewLine",
     [](QPainter& p) {
         p.setPen(QPen(kInk, 1.5));
         p.drawLine(3, 17, 17, 3);
     }},
    {"btnNewRectangle",
     [](QPainter& p) {
         p.setPen(QPen(kInk, 1.5));
         p.setBrush(Qt::NoBrush);
         p.drawRect(3, 5, 14, 10);
     }},
};

} // namespace

// Each call paints a new pixmap; nothing is cached between calls.
QIcon FrameIcon(const char* buttonName) {
    for (const Entry& e : kEntries) {
        if (std::strcmp(e.Name, buttonName) != 0)
            continue;
        QPixmap pixmap(kSize, kSize);
        // The pixmap starts transparent, so the button's background shows around the drawing.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        e.Draw(p);
        // Painting is ended before the pixmap is copied into the icon.
        p.end();
        return QIcon(pixmap);
    }
    return QIcon();
}
