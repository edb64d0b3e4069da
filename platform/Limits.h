// The stated limits of the system, all in one place. A report comes from someone else, and its
// sizes, counts and SQL are chosen by them; where the work itself would be unbounded, it stops at
// one of these with a message that names the limit. docs/limits.md lists them.
//
// Printable objects and pages per run, rows per load and statement time are defaults that
// Option.ini can change, in section "Setting" (keys below).
#pragma once

#include <cstddef>
#include <cstdint>

namespace QVLimits {

// Columns of a page: no more than fit at 1 mm each across the printable width, and at most this.
constexpr int MaxColumns = 1000;

// Page width and height, and a band's height, in millimetres.
constexpr int MaxPageMM = 10000;

// The one rule for a page length (width or height) as the page settings keep it, in thousandths
// of a millimetre: page setup and the print engine both ask it, so 10,000.5 mm is past the limit
// for both.
constexpr bool PageLengthWithinLimit(std::int64_t thousandths) {
    return thousandths <= std::int64_t(MaxPageMM) * 1000;
}

// The rule for a band's height in whole millimetres, asked by the designer's document for every
// edit and by the print engine for a loaded report.
constexpr bool BandHeightWithinLimit(std::int64_t mm) {
    return mm <= MaxPageMM;
}

// Filler rows (blank detail rows that fill up a page) on one page.
constexpr int MaxFillerRowsPerPage = 10000;

// Controls in one report.
constexpr int MaxControls = 100000;

// A text made by one string join or one function, in bytes.
constexpr std::int64_t MaxTextBytes = 64LL * 1024 * 1024;

// Evaluations of aggregate arguments (one argument over one row) in one formatting run, and
// again in the painting of each page: the count starts afresh for every page painted (its
// deferred values), and a page painted while formatting goes on leaves the formatting's count
// as it was.
constexpr std::int64_t MaxAggregateEvaluations = 100000000;

// Rows that keep-together height walks step over (a group key computed for each) in one
// formatting run. Rows out of group order at every one of many nested levels have each level
// measure all the levels inside it again after its sort (rows x levels squared).
constexpr std::int64_t MaxGroupHeightSteps = 100000000;

// Printable objects (print controls placed on pages) in one formatting run (setting
// "MaxPrintObjects"). Every object placed is painted too, at some microseconds each: an ordinary
// grouped report of 1,000,000 rows places about 3.2 million, and 20 million (a label in each of
// 20 columns over 990,000 rows) fit in the memory budget but took minutes to paint.
constexpr std::int64_t MaxPrintObjects = 5000000;

// Printable objects on one page. A page is drawn whole: the PDF writer and a recorded picture
// hold what it draws until the page ends, and the preview's fit view draws all of it on every
// paint, so one page of millions of objects took minutes and gigabytes where the same objects
// over thousands of pages did not.
constexpr int MaxPrintObjectsPerPage = 200000;

// Bytes of a picture file: only regular files of at most this size are read.
constexpr std::int64_t MaxPictureFileBytes = 64LL * 1024 * 1024;

// Bytes of a settings file (Option.ini and the like): only regular files of at most this size are
// read, anything else is an error.
constexpr std::int64_t MaxSettingsFileBytes = 16LL * 1024 * 1024;

// Whether a * b is at most limit, for sizes that are never negative (a negative one is not): decided
// without forming the product, which for sizes read from a file can pass the range of 64 bits.
constexpr bool ProductWithin(std::int64_t a, std::int64_t b, std::int64_t limit) {
    return a >= 0 && b >= 0 && limit >= 0 && (b == 0 || a <= limit / b);
}

// Pixels of one decoded picture (32 M: 128 MB at four bytes a pixel, as Qt's own reader allows).
constexpr std::int64_t MaxPicturePixels = 32LL * 1024 * 1024;

// Pixels an inch of its box that a picture takes in a PDF file (as office suites export): a
// picture at the pixel limit goes in at the size its box shows, not at its own. The preview and
// printers draw at the device's resolution.
constexpr int PdfPictureDpi = 300;

// Distinct pictures on one page of a PDF file or a print job (both go through Qt's PDF writer,
// which looks for each picture it is given in a list of the page's pictures: time growing with
// the square of their number, about 2 s for 100,000). The same picture drawn again counts once;
// past the limit the page's further pictures are not drawn, with a message once a run.
constexpr int MaxPdfPicturesPerPage = 10000;

// Bytes of decoded pictures kept for drawing them again, for the whole process: two pictures
// at the pixel limit. Pictures are decoded when drawn; a picture larger than this is drawn from
// its own decoding and not kept.
constexpr std::int64_t MaxDecodedPictureBytes = 2 * MaxPicturePixels * 4;

// Bytes of text shaped for one control in one drawing (the glyphs of the lines it draws and their
// ink); a control whose text shows more draws the first part. Measuring (auto size, word wrap, page
// breaks) is not shaping and takes the whole text. Chosen with bench_shaping: the class of text that
// costs the shaper most ("a" and combining accents) takes about a quarter of a second at the limit.
constexpr std::int64_t MaxShapedBytes = 65536;

// Instances of one band in one formatting run (a print control keeps the number in 26 bits).
constexpr std::uint32_t MaxBandInstances = (1u << 26) - 1;

// Run-time controls alive at once in the process (a print control keeps the number in 24 bits).
constexpr std::uint32_t MaxLiveControls = (1u << 24) - 1;

// Bytes of printed texts one run's text pool keeps (its ids address 32,768 blocks of 256 KB).
constexpr std::int64_t MaxTextPoolBytes = 8LL * 1024 * 1024 * 1024;

// Pages in one formatting run (setting "MaxPages").
constexpr int MaxPages = 1000000;

// Rows read by one load of a report's data source (setting "MaxRowsPerLoad").
constexpr std::int64_t DefaultMaxRowsPerLoad = 5000000;

// Time one statement of a report's data source may run (setting "StatementTimeoutSeconds").
constexpr int DefaultStatementTimeoutSeconds = 600;

// Over ODBC: how long ending a load (closing the cursor, ROLLBACK, DISCARD ALL) may take per
// statement, and how long a cancelled call may take to return before the connection is given up.
constexpr int OdbcEndSeconds = 5;
constexpr int OdbcCancelGraceSeconds = 10;

// On PostgreSQL's own protocol: how long the rollback and the reset that end a load may take
// before a cancel is sent, and how long a cancelled statement may take to answer before the
// connection is given up.
constexpr int PgEndWaitSeconds = 5;
constexpr int PgCancelWaitSeconds = 10;

// Memory one sort or hash of a load on PostgreSQL may take before it writes temporary files
// (work_mem, set for the load's transaction whatever the login's own: PostgreSQL's default).
// The files themselves are bounded by the report login's temp_file_limit, which report SQL
// requires (docs/report-sql.md).
constexpr int PgWorkMemKB = 4096;

// Server calls given up on that the process holds at a time, of each kind: over ODBC the
// connections whose call did not return within the grace after its cancel (each keeps its
// session on the server and its calling thread here, and a thread for each cancel that has not
// returned either), natively the cancels a stopped server has not answered (a thread each; the
// connection itself is closed at once). Past them a load is refused with a message that says
// server calls are still running. Ending the program waits for none of them.
constexpr int MaxGivenUpCalls = 4;

// SQLite's own memory one load of a report's data source may hold: two values at the text limit
// and the operation on them (a || b), and room for the statement beside them. Past it the load
// stops with the MaxBytesPerLoad message; the catalogue's connections count nowhere.
constexpr std::int64_t SqliteMemoryPerLoad = 3 * MaxTextBytes;

// Work of one call of LIKE, GLOB or trim on the report connection: bytes of the text times the
// bytes of the pattern from its first % or * on, or characters trimmed times characters of the
// set. About a second on the slowest case; past it the call stops with a message.
constexpr std::int64_t SqlitePatternWork = 200000000;

// Steps of one path given to a JSON function on the report connection (json_extract, ->, ->>,
// json_type, json_array_length, json_remove, json_insert, json_replace, json_set, json_each):
// each '.' or '[' of the path counts as one. SQLite walks a path by recursion, a step a level,
// and json_set and json_insert make the levels that are missing the same way: a path of 100,000
// steps overflowed the stack. As deep as SQLite reads JSON (2,000 levels), so a path reaches every
// value it can read; past it the call stops the load with a message.
constexpr std::int64_t SqliteJsonPathSteps = 2000;

// SQLite's own limits, held for the load whatever the library's build: result columns, the depth
// of an expression, the terms of a compound SELECT (prepared by recursion, a level a term).
constexpr int SqliteColumns = 2000;
constexpr int SqliteExpressionDepth = 1000;
constexpr int SqliteCompoundSelects = 500;

// Bytes of report SQL on PostgreSQL. The text is read by PostgreSQL's own parser in the program
// (libpg_query) before it goes to the server, and its tree, as JSON, is about 70 times the text
// at the most (a chain of 1+1+...: each term an expression node): 256 KB of text makes at most
// about 18 MB of JSON, read without recursion. The parser itself recurses once a level of such a
// chain (about 100 bytes of stack a level), and runs on a thread with PgParseStackBytes of stack.
constexpr std::int64_t PgSqlMaxBytes = 256 * 1024;
constexpr std::size_t PgParseStackBytes = 64u << 20;

// Bytes of the literal that must stand as the second of a pair whose cost grows with the product
// of the two inside a call that never checks for interrupts (replace, position and strpos,
// split_part, translate, btrim/ltrim/rtrim with a set, to_date and to_timestamp with a format,
// LIKE and ILIKE): the call is then linear in the other argument (bench_pgfuncs, at this length).
constexpr std::int64_t PgPatternLiteralBytes = 64;

// The largest count report SQL may give repeat, lpad and rpad, and the largest length of char(n):
// their result grows with it (each is a literal; three repeat('x', 1e9) cells took a backend to
// 5,737 MB before the row was refused).
constexpr std::int64_t PgCountLiteralMax = 10000;

// Rows of one generate_series over numbers, given by its literal bounds and step: twenty times the
// rows one load may take. The series checks for interrupts between rows, so the load's time limit
// ends it; the bound keeps one call's set from growing past what its text states.
constexpr std::int64_t PgSeriesRowsMax = 100000000;

// Bytes of one row of a report's data source on PostgreSQL (natively and through ODBC), the
// text of its cells as the server sends them: measured on the server, which refuses a larger row
// before sending it. A value at the text limit and 32 MB beside it.
constexpr std::int64_t MaxRowBytes = MaxTextBytes + 32 * 1024 * 1024;

// Bytes of cell values one load of a report's data source may copy, counted in the row source
// before a cell is copied (setting "MaxBytesPerLoad").
constexpr std::int64_t DefaultMaxBytesPerLoad = 536870912;

// Bytes one FETCH of a load on PostgreSQL asks for, at the widest row read so far (at least a
// row): what a driver holds beside the rows the load has taken. psqlODBC holds a FETCH whole
// before the first of its rows is read, so a load's first FETCH asks for one row.
constexpr std::int64_t PgFetchBytes = 64LL << 20;

// What one cell of a load counts at least: a value of fixed width, NULL and an empty text each
// count this (the record set keeps a place for every cell); a text or binary value its bytes.
constexpr std::int64_t FixedCellBytes = 8;

// Cells, or bytes of cells, a load takes between two readings of the resident size (a reading
// costs about a microsecond; a megabyte of cells costs far more to copy).
constexpr std::int64_t ResidentCheckCells = 65536;
constexpr std::int64_t ResidentCheckBytes = 1 << 20;

// Bytes of a report's text: a report or exchange file larger than this is refused before a byte of
// it is read, a text from the catalogue or a host before it is parsed. Every path a report text
// takes (the host's import, preview, print and export, the catalogues, the design window's open,
// save, export and import) holds a few times its text at its peak; bench_report_memory prints each
// path's multiple at this size, and the costliest of them (a save over a stored report through
// ODBC, 7 times the text) stays within 1 GB here with the program's own.
constexpr std::int64_t MaxReportTextBytes = 128LL * 1024 * 1024;

// Memory one report run may keep (print objects, texts, decoded pictures, glyph runs and the
// record set), in megabytes (setting "MaxReportMemoryMB").
constexpr std::int64_t DefaultMaxReportMemoryMB = 768;

// How far past the memory budget a run's process may grow in resident size before the backstop
// stops the run (what no count sees: the libraries' caches, the allocator's spare room).
constexpr std::int64_t ResidentMarginMB = 128;

// Work one run may do for each row read (node evaluations and layout steps), on top of a fixed
// allowance (setting "WorkStepsPerRow").
constexpr std::int64_t DefaultWorkStepsPerRow = 20000;

// Work one run may do for each byte of text and pictures its rows hold, on top of the allowance
// per row: twice the rate of the costliest class of text (ShapingStepsPerByte), so that a byte
// laid out, shaped and drawn in any script fits with room for a second control showing it, and
// a picture (a step for PicturePixelsPerStep pixels, a pixel a byte at the least) fits many times.
constexpr std::int64_t WorkStepsPerByte = 320;

// The work a run may do whatever its rows (a report without data still evaluates its headers and
// footers and lays out their texts), on top of the allowance per row.
constexpr std::int64_t FixedWorkSteps = 50000000;

// The designer's undo history keeps at most this share (in percent) of MaxReportMemoryMB; past
// it the oldest records are dropped, the latest always kept.
constexpr int UndoHistoryMemoryPercent = 50;

// Bytes of tokens (the token cache) and of evaluation plans (the plan cache) each report keeps
// for texts evaluated again; a cache that would pass its limit is emptied. A parser counts the
// plan it holds in its run.
constexpr std::int64_t TokenCacheBytes = 16LL << 20;
constexpr std::int64_t PlanCacheBytes = 16LL << 20;

// What the work budget (WorkStepsPerRow) charges, in steps: evaluating an expression's node
// costs one.
// Laying out, measuring, drawing, copying or joining text: a step for this many bytes.
constexpr std::int64_t LayoutBytesPerStep = 8;
// A print object made and placed on a page: as laying out a text of 64 bytes. Most rows make
// a few, well within their allowance; a page of filler rows, which reads no row, makes its
// millions from the fixed allowance alone.
constexpr std::int64_t PrintObjectSteps = 8;
// A growth pass of a band's controls: a step for this many controls compared (a comparison of
// two bounds costs a fraction of evaluating a node).
constexpr std::int64_t GrowControlsPerStep = 64;
// A font made past the first FontsKept a run uses: finding and loading its face at its size
// costs about as much as evaluating this many nodes (measured: 0.5-1.5 ms a font on a loaded
// machine), so a row pays for one, and a run of no rows makes about 2,500 past the fonts the
// fixed allowance holds. Its bytes (the face at its size, its metrics and the canvas's tables)
// count in the memory budget while it is made.
constexpr std::int64_t FontSteps = 20000;
constexpr std::int64_t FontBytes = 64 * 1024;
// Text shaped to be drawn: the costliest class of text, every script not measured, is charged
// 160 steps a byte, past the costliest measured (Tamil, the Indic scripts, Lao, Myanmar: about 90
// steps a byte in their fonts), as many steps as evaluating 160 nodes.
// What the shaper holds while it works (about 20 bytes a character, 43 with tabs) is kept in the
// memory budget, at ShapingBytesPerByte bytes a byte, until the text is drawn.
constexpr std::int64_t ShapingStepsPerByte = 160;
static_assert(WorkStepsPerByte >= 2 * ShapingStepsPerByte,
              "a byte brought pays for the costliest shaping twice");
constexpr std::int64_t ShapingBytesPerByte = 48;
// Text shaped and drawn, charged before the shaper runs by the classes of its characters (see
// platform/TextClass.h): each character's bytes at its class's rate, in steps for 64 bytes, and
// ShapingRunSteps or ShapingScriptRunSteps for each run. Each rate is above its class's costliest
// text as bench_shaping --rates measures it and within about twice the cheapest run's figure for it
// (the preview at 100 % and 50 % and a PDF page, lines of n and 4n bytes, a step taken as 44 ns of
// processor time; CJK and the scripts from Hebrew on measured again once a line is shaped once,
// two or three runs on a loaded machine, each block's characters in any order); Other, every script
// not measured, past the costliest class's.
constexpr std::int64_t ShapingAsciiStepsPer64Bytes = 1536;
constexpr std::int64_t ShapingLatinStepsPer64Bytes = 1792;
constexpr std::int64_t ShapingCyrillicGreekStepsPer64Bytes = 2816;
constexpr std::int64_t ShapingCjkStepsPer64Bytes = 1280;
constexpr std::int64_t ShapingCjkExtendedStepsPer64Bytes = 5120;
constexpr std::int64_t ShapingKanaStepsPer64Bytes = 2560;
constexpr std::int64_t ShapingHangulStepsPer64Bytes = 2560;
constexpr std::int64_t ShapingArabicStepsPer64Bytes = 6144;
constexpr std::int64_t ShapingHebrewStepsPer64Bytes = 4096;
constexpr std::int64_t ShapingThaiStepsPer64Bytes = 2560;
constexpr std::int64_t ShapingDevanagariStepsPer64Bytes = 2048;
constexpr std::int64_t ShapingBengaliStepsPer64Bytes = 6144;
constexpr std::int64_t ShapingTamilStepsPer64Bytes = 6656;
constexpr std::int64_t ShapingIndicStepsPer64Bytes = 3584;
constexpr std::int64_t ShapingSoutheastAsianStepsPer64Bytes = 6144;
constexpr std::int64_t ShapingGeorgianStepsPer64Bytes = 1792;
constexpr std::int64_t ShapingArmenianStepsPer64Bytes = 3072;
constexpr std::int64_t ShapingEthiopicStepsPer64Bytes = 2304;
constexpr std::int64_t ShapingSymbolsStepsPer64Bytes = 1536;
constexpr std::int64_t ShapingEmojiStepsPer64Bytes = 1792;
constexpr std::int64_t ShapingCombiningStepsPer64Bytes = 5120;
constexpr std::int64_t ShapingOtherStepsPer64Bytes = 64 * ShapingStepsPerByte;
// Finding where the lines of a paragraph may end (see TextBreaks in platform/Canvas.h), for a
// paragraph with characters the legacy code page lacks: steps for 64 bytes, measured by
// bench_shaping (Thai, whose words are looked up in a dictionary, the costliest).
constexpr std::int64_t LineBreakStepsPer64Bytes = 512;
// A run of text in another direction (what makes text layout split a line into directions, Latin
// and Hebrew in turns its costliest case), and the first run; a run of another script in the same
// direction (ideographs and kana, Latin and Cyrillic), which splits it into items. Spaces, ASCII
// punctuation and symbols continue the run they stand in; ASCII letters and accented Latin are
// one script.
constexpr std::int64_t ShapingRunSteps = 256;
constexpr std::int64_t ShapingScriptRunSteps = 64;
// Pixels of a picture one step stands for, measured by bench_pictures: decoding a picture for
// drawing writes, reads or walks each of its units (a pixel made; a pixel Qt's reader decodes whole
// first; a byte of RLE8 data walked, of RLE4 PictureRle4UnitsPerByte; of uncompressed data read
// here, a pixel read as a unit for each PictureBytesApartPerUnit bytes between the pixels read, at
// most PictureApartMaxBytes apart (a cache line), pictures of 24 and 32 bits at one
// PictureWideShare-th of that, and PictureLineUnits a line read) at about a third of a step of
// evaluating expressions in the costliest classes (one-pixel runs of RLE8 walked, uncompressed
// 24-bit data read for a small box); and the bytes a run keeps to remember a picture decoding it
// has paid for.
constexpr std::int64_t PicturePixelsPerStep = 3;
constexpr std::int64_t PictureRle4UnitsPerByte = 2;
constexpr std::int64_t PictureBytesApartPerUnit = 4;
constexpr std::int64_t PictureApartMaxBytes = 64;
constexpr std::int64_t PictureWideShare = 2;
constexpr std::int64_t PictureLineUnits = 16;
constexpr std::int64_t PictureKeyBytes = 64;
// What a picture brings to the allowance of the account that meets it (a load, a run, an action):
// its first check or drawing there adds the steps it is charged, so that a report is never stopped
// for the size of its pictures, only for drawing them again and again. The steps so added to one
// account stand for at most the pixels the memory budget holds at this many bytes a pixel (at the
// default 768 MB, 201,326,592 pixels: sixteen photos of 12 megapixels); past them pictures spend
// the account's own allowance.
constexpr std::int64_t PictureBroughtBytesPerPixel = 4;
// Qt's reader decoding a picture of 16 or 32 bits a pixel whole (bit fields, 16 bits, headers
// other than the plain one): a pixel counts as this many sixteenths of a unit. bench_pictures
// measures it at 2.5 to 5.3 ns a pixel drawn (16 bits at 4n the costliest) and 2.8 to 6.0 ns a
// pixel checked at load, at n and 4n, where a unit stands for a third of a step (11 to 12 ns at
// 33 to 36 ns a step): 1.0 to 2.2 times its cost, where a whole unit was 2 to 4.4 times.
constexpr std::int64_t PictureWholeWideUnitsPer16Pixels = 8;
// Lines stroked, charged before the stroker runs by what will show of them (see platform/StrokeCost.h),
// measured by bench_strokes at the rates of each class's costliest case, a step taken as about 21 ns.
// Where pixels are filled (the preview, the design window, page images), per device pixel of the
// length that shows: a one-unit solid pen across or down, filled as a span (about 1 ns a pixel);
// a line a pixel wide or thinner, of any pattern (15 ns); a wider line, solid or dashed, for its
// length (6 ns) and its area, its width times its length (0.05 ns a pixel); each dash with flat ends
// (550 ns, a dot two pixels wide with square ends slanting); a dotted line of round dots wider than
// two pixels or slanting (350 ns a pixel of its length at a pixel a unit or less, 1,060 ns on a page
// zoomed in, where the stroker rounds the dots more finely). On a PDF page or a print job the
// writer's work per piece of a line handed to it (4.5 us) and per point (0.7 us).
constexpr std::int64_t StrokeSpanStepsPer16Pixels = 1;
constexpr std::int64_t StrokeThinStepsPer16Pixels = 12;
constexpr std::int64_t StrokeWideStepsPer16Pixels = 5;
constexpr std::int64_t StrokeAreaPixelsPerStep = 256;
constexpr std::int64_t StrokeDashSteps = 26;
constexpr std::int64_t StrokeRoundDotStepsPerPixel = 16;
constexpr std::int64_t StrokeZoomedRoundDotStepsPerPixel = 50;
constexpr std::int64_t StrokeVectorPieceSteps = 200;
constexpr std::int64_t StrokeVectorPointSteps = 32;
// Fonts a run's account of fonts holds before it lets them all go, as the canvas's cache does.
constexpr std::size_t FontsKept = 256;
// The processor-time backstop: a run, a report's load, a design window's opening or paint whose
// thread spends more processor time than this for each step of its work allowance, and at least
// MinBackstopSeconds, stops (25 s for the fixed allowance, 10 ms more for each row read). A step
// costs about 50 ns where the counts are measured; the backstop lies ten times past them and
// catches what no count sees. The floor leaves an allowance lowered for a small report to its
// counts (the first FontsKept fonts it makes are free of steps, not of time).
constexpr std::int64_t BackstopNanosecondsPerStep = 500;
constexpr std::int64_t MinBackstopSeconds = 10;
// Steps of work between two readings of the resident size by the memory backstop and of the
// processor time (a reading costs about a microsecond).
constexpr std::int64_t ResidentCheckSteps = 65536;

// What the designer counts in the memory budget (MaxReportMemoryMB), in bytes: each control a
// design loads (its design control, model and property list, its place in the lists); each
// property list the property window makes for a selection; and, while an edit of a selection's
// property runs, a stand-in for each control past the first.
constexpr std::int64_t DesignControlBytes = 4096;
constexpr std::int64_t PropertyListBytes = 8192;
constexpr std::int64_t UndoStandInBytes = 160;

// Option.ini keys of the settings above (section "Setting").
constexpr const char* MaxPrintObjectsKey = "MaxPrintObjects";
constexpr const char* MaxPagesKey = "MaxPages";
constexpr const char* MaxRowsPerLoadKey = "MaxRowsPerLoad";
constexpr const char* StatementTimeoutKey = "StatementTimeoutSeconds";
constexpr const char* MaxBytesPerLoadKey = "MaxBytesPerLoad";
constexpr const char* MaxReportMemoryMBKey = "MaxReportMemoryMB";
constexpr const char* WorkStepsPerRowKey = "WorkStepsPerRow";

} // namespace QVLimits
