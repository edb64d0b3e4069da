// The sample that a first start puts into a new database: a sales table and a report over it,
// so the program shows something at once. An existing database is never touched.
#pragma once

#include <string>

class TQVReportManager;

// The sample report's text (a table report grouped by region with sub-totals, a grand total and
// page numbers).
const std::string& QVSampleReportText();

// The program's start: makes the settings file when there is none and, on that first start,
// when its settings name an SQLite database that does not exist yet, creates the database with
// the sample table "sales". Returns true when it did (then the sample report is due).
bool QVPrepareSettings();

// Saves the sample report through the manager's driver as a new listed report.
bool QVSaveSampleReport(TQVReportManager& manager);
