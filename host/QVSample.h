// The sample that a first start puts into a new database: a sales table and a report over it,
// so the program shows something at once. An existing database is never touched.
#pragma once

#include <string>

class TQVReportManager;

// The sample report's file, shipped beside the program: a table report over "sales" grouped by
// region, with sub-totals, a grand total and page numbers.
std::string QVSampleReportFile();

// The program's start: makes the settings file when there is none and, on that first start,
// when its settings name an SQLite database that does not exist yet, creates the database with
// the sample table "sales". Returns true when it did (then the sample report is due).
bool QVPrepareSettings();

// Imports the sample report file and saves it through the manager's driver as a new listed
// report; nothing stays listed when either fails (the reason is recorded).
bool QVSaveSampleReport(TQVReportManager& manager);
