#!/usr/bin/python3
"""The peer side of bench_print_pdf: the grouped report drawn with ReportLab's canvas.

Reads the rows from the same SQLite file and draws the same pages and texts at the same places
as the benchmark's plain QPdfWriter loop, in the same TrueType font (embedded as a subset) with
page compression on. The layout comes from the benchmark as JSON, so both sides place bands by
one set of figures.

Usage: print_pdf_reportlab.py DB PDF LAYOUT_JSON
Prints "seconds peak-MB seconds" as the benchmark's other children do: its processor seconds,
counted from the start of the process (the interpreter's start and imports included), stand for
both its work and its whole run.
"""

import json
import resource
import sqlite3
import sys
import time

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

GROUP_HEADER, DETAIL, GROUP_FOOTER = 0, 1, 2


def main():
    db, pdf, layout = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    con = sqlite3.connect("file:" + db + "?mode=ro", uri=True)
    rows = con.execute("SELECT grp, n, s, v FROM rows").fetchall()
    con.close()

    # Band instances in order, placed as the engine places a band of controls at its top: whole
    # where it fits, else its controls on this page when they fit above the page's end and the
    # rest of the band on the next, else whole on the next. Units are quarter millimetres.
    top = layout["marginTopBottom"] * 4
    bottom = (layout["paperH"] - layout["marginTopBottom"]) * 4
    control = layout["controlMM"] * 4
    placed = []
    page, cur = 0, top

    def place(kind, height_mm, row):
        nonlocal page, cur
        h = height_mm * 4
        remaining = bottom - cur
        if h <= remaining:
            placed.append((kind, page, cur, row))
            cur += h
        elif control <= remaining:
            placed.append((kind, page, cur, row))
            page += 1
            cur = top + (h - remaining)
        else:
            page += 1
            placed.append((kind, page, top, row))
            cur = top + h

    count = len(rows)
    for i in range(count):
        if i == 0 or rows[i][0] != rows[i - 1][0]:
            place(GROUP_HEADER, layout["groupHeaderMM"], i)
        place(DETAIL, layout["rowMM"], i)
        if i + 1 == count or rows[i + 1][0] != rows[i][0]:
            place(GROUP_FOOTER, layout["groupFooterMM"], i)
    pages = page + 1

    pdfmetrics.registerFont(TTFont("Body", layout["fontFile"], subfontIndex=layout["fontIndex"]))
    pt = 72.0 / 25.4 / 4.0  # points a unit
    sheet_h = layout["paperH"] * 4
    c = canvas.Canvas(pdf, pagesize=(layout["paperW"] * 4 * pt, sheet_h * pt), pageCompression=1)
    font_pt = layout["fontUnits"] * pt
    ascent = layout["ascent"]
    side = layout["marginSide"]
    cols = layout["columns"]

    def text(col, top_units, value):
        # Two units inside the frameless box, the baseline at the cell's ascent.
        x = (side + cols[col]) * 4 + 2
        y = top_units + 2 + ascent
        c.drawString(x * pt, (sheet_h - y) * pt, value)

    def margins(number):
        c.setFont("Body", font_pt)
        text("caption", top - layout["pageHeaderMM"] * 4, layout["caption"])
        text("pageNo", bottom, "第 %d 页 共 %d 页" % (number, pages))

    margins(1)
    shown = 0
    group_first = 0
    for kind, on_page, at, row in placed:
        while shown < on_page:
            c.showPage()
            shown += 1
            margins(shown + 1)
        r = rows[row]
        if kind == GROUP_HEADER:
            group_first = row
            text("group", at, str(r[0]))
        elif kind == DETAIL:
            text("n", at, str(r[1]))
            text("s", at, r[2])
            text("v", at, str(r[3]))
        else:
            total = 0
            for k in range(group_first, row + 1):
                total += rows[k][3]
            text("count", at, str(row - group_first + 1))
            text("sum", at, str(total))
    while shown + 1 < pages:
        c.showPage()
        shown += 1
        margins(shown + 1)
    c.save()
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    seconds = time.process_time()
    print("%.4f %.1f %.4f" % (seconds, peak_mb, seconds))


if __name__ == "__main__":
    main()
