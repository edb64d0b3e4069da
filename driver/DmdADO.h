// The driver's data module: the catalogue's connection that every entry point and the table
// picker share, the report connection on which the SQL of reports runs (a login of its own by
// Option.ini's ReportConnectionString, else the catalogue's) with its one open query, the
// connection string (kept in Option.ini), the connection dialog, the schema's object list and
// the field list of an open query.
#pragma once

#include "platform/SqlRowSource.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QSqlError;
class QWidget;
struct _QVFieldXch;

// A failure of the data module, with the message to record.
class EDriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A statement the database refused: its message, and its code for telling a clash with another
// writer or a lost connection from a plain failure.
class ESqlFailure : public EDriverError {
public:
    explicit ESqlFailure(const QSqlError& error);
    QString Code;
};

// One object of the schema: a table, a view or a system table.
struct TQVSchemaObject {
    std::string Name;
    std::string Kind; // "TABLE", "VIEW" or "SYSTEM TABLE"
};

class TDmdADO {
public:
    TDmdADO();
    ~TDmdADO();
    TDmdADO(const TDmdADO&) = delete;
    TDmdADO& operator=(const TDmdADO&) = delete;

    const std::string& ConnectionString() const { return FConnectionString; }
    // Disconnects (ending any open query), then takes the new string.
    void SetConnectionString(const std::string& text);
    // The connection dialog, on the settings of text (a new connection when empty) and of the
    // report connection reportText (empty: the catalogue's); true and the confirmed strings in
    // them, false with both unchanged when cancelled.
    bool PromptDataLink(std::string& text, std::string& reportText, QWidget* parent);
    // Makes sure there is a connection string, reading Option.ini only while there is none.
    bool EnsureConnectionString();
    // Opens the connection when it is closed; throws EDriverError with the database's reason.
    void OpenConnection();
    void CloseConnection();
    QSqlDatabase Database() const;
    // Runs a statement on the connection with its values bound in order; throws ESqlFailure
    // when it fails.
    QSqlQuery Run(const QString& sql, std::initializer_list<QVariant> params = {}) const {
        return Run(Database(), sql, params);
    }
    static QSqlQuery Run(const QSqlDatabase& db, const QString& sql,
                         std::initializer_list<QVariant> params = {});

    // The schema's name for a table, view or system table, matched without regard to letter
    // case; empty when the schema has no such object. Asks the database each time; a lookup
    // that fails throws ESqlFailure with the database's reason, never reads as "no such table".
    // On db, else the catalogue's connection: a table is looked up where it will be read.
    std::string TableExists(const std::string& name) const { return TableExists(name, Database()); }
    static std::string TableExists(const std::string& name, const QSqlDatabase& db);
    // The name as an identifier in this database's SQL. On PostgreSQL a listed name is
    // "schema.table", or SQL-quoted ("s"."a.b") where a part holds a dot or starts with a double quote.
    std::string QuoteIdentifier(const std::string& schemaName) const {
        return QuoteIdentifier(schemaName, Database());
    }
    static std::string QuoteIdentifier(const std::string& schemaName, const QSqlDatabase& db);
    // Tables, then views, then system tables, each kind by name; throws ESqlFailure when the
    // database cannot list them.
    std::vector<TQVSchemaObject> ListObjects() const { return ListObjects(Database()); }
    static std::vector<TQVSchemaObject> ListObjects(const QSqlDatabase& db);

    // The report connection (read-only on SQLite), opened anew when fresh or not open; throws
    // EDriverError, also while a reader is still reading the rows of the last query.
    QSqlDatabase ReportDatabase(bool fresh);
    // Opens and closes a report connection on the string, as a load opens it; throws
    // EDriverError with the database's reason.
    static void ProbeReportConnection(const std::string& text);
    // The one query of the report connection: a statement that can only read, whose rows are
    // handed out, bounded by Option.ini's MaxRowsPerLoad and StatementTimeoutSeconds. Opening
    // another ends the rows handed out before, unless they are being read: then it is refused.
    // freeSql: the text comes from a report (on PostgreSQL refused for a privileged login and
    // for the catalogue's own login).
    // Throws EDriverError when the statement is refused or fails.
    RowSource* OpenQuery(const std::string& sql, bool freeSql = true);
    // Ends the query, unless a reader is still reading it.
    void CloseQuery();

    // The fields of an open query into an array: with start < 0 the number of fields, else the
    // number of records filled from field start on, at most count.
    static int FillFieldList(_QVFieldXch* array, int count, int start, RowSource& query);

private:
    std::string FConnectionString;
    QString FConnectionName; // this module's connection among the process's connections
    QString FReportConnectionName;
    std::unique_ptr<SqlRowSource> FQuery;
};

// The key in Option.ini's section "Setting" of the report connection's string.
inline constexpr const char* kIniReportConnectionKey = "ReportConnectionString";

// What is recorded when the catalogue's connection, or the report connection set apart from
// it, cannot be opened: the database's reason, and where the connection is set.
std::string CannotConnectMessage(const std::string& reason, bool reportConnection = false);

// The library's one data module, made on first use and kept until the process ends.
TDmdADO& GDmdADO();

// Keeps this library loaded for the rest of the process: called once it has made a database
// connection or handed out rows, whose code lives here.
void PinDriverLibrary();

// The text of a UTF-8 string for Qt, never a null text (which the database would take for NULL).
QString SqlText(const std::string& text);
std::string FromSqlText(const QString& text);
