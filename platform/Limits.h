// The stated limits of the system, all in one place. A report comes from someone else, and its
// sizes, counts and SQL are chosen by them; where the work itself would be unbounded, it stops at
// one of these with a message that names the limit. The README lists them.
//
// Printable objects and pages per run, rows per load and statement time are defaults that
// Option.ini can change, in section "Setting" (keys below).
#pragma once

#include <cstdint>

namespace QVLimits {

// Columns of a page: no more than fit at 1 mm each across the printable width, and at most this.
constexpr int MaxColumns = 1000;

// Page width and height, and a band's height, in millimetres.
constexpr int MaxPageMM = 10000;

// Filler rows (blank detail rows that fill up a page) on one page.
constexpr int MaxFillerRowsPerPage = 10000;

// Controls in one report.
constexpr int MaxControls = 100000;

// A text made by one string join or one function, in bytes.
constexpr std::int64_t MaxTextBytes = 64LL * 1024 * 1024;

// Evaluations of aggregate arguments (one argument over one row) in one formatting run.
constexpr std::int64_t MaxAggregateEvaluations = 100000000;

// Rows that keep-together height walks step over (a group key computed for each) in one
// formatting run. Rows out of group order at every one of many nested levels have each level
// measure all the levels inside it again after its sort (rows x levels squared).
constexpr std::int64_t MaxGroupHeightSteps = 100000000;

// Printable objects (print controls placed on pages) in one formatting run (setting
// "MaxPrintObjects").
constexpr std::int64_t MaxPrintObjects = 20000000;

// Pixels of one decoded picture (32 M: 128 MB at four bytes a pixel, as Qt's own reader allows).
constexpr std::int64_t MaxPicturePixels = 32LL * 1024 * 1024;

// Pages in one formatting run (setting "MaxPages").
constexpr int MaxPages = 1000000;

// Rows read by one load of a report's data source (setting "MaxRowsPerLoad").
constexpr std::int64_t DefaultMaxRowsPerLoad = 5000000;

// Time one statement of a report's data source may run (setting "StatementTimeoutSeconds").
constexpr int DefaultStatementTimeoutSeconds = 600;

// Bytes of cell values one load of a report's data source may copy, counted in the row source
// before a cell is copied (setting "MaxBytesPerLoad").
constexpr std::int64_t DefaultMaxBytesPerLoad = 536870912;

// Memory one report run may keep (print objects, texts, decoded pictures, glyph runs and the
// record set), in megabytes (setting "MaxReportMemoryMB").
constexpr std::int64_t DefaultMaxReportMemoryMB = 768;

// Work one run may do for each row read (node evaluations and layout steps), on top of a fixed
// allowance (setting "WorkStepsPerRow").
constexpr std::int64_t DefaultWorkStepsPerRow = 20000;

// Option.ini keys of the settings above (section "Setting").
constexpr const char* MaxPrintObjectsKey = "MaxPrintObjects";
constexpr const char* MaxPagesKey = "MaxPages";
constexpr const char* MaxRowsPerLoadKey = "MaxRowsPerLoad";
constexpr const char* StatementTimeoutKey = "StatementTimeoutSeconds";
constexpr const char* MaxBytesPerLoadKey = "MaxBytesPerLoad";
constexpr const char* MaxReportMemoryMBKey = "MaxReportMemoryMB";
constexpr const char* WorkStepsPerRowKey = "WorkStepsPerRow";

} // namespace QVLimits
