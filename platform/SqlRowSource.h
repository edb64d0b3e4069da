// A row source over report SQL: a statement that can only read, bounded in time and rows, and
// stopped (on the server too) when its reader gives up.
#pragma once

#include "platform/Export.h"

#include "platform/Limits.h"
#include "platform/LoadBytes.h"
#include "platform/PgServerFacts.h"
#include "platform/RowSource.h"

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSqlDatabase;
class QVariant;
struct pg_conn;

// The bounds of one read, and what its text may do.
struct SqlReadOptions {
    // Rows one read may deliver; the next move past them fails with a message naming the setting.
    std::int64_t maxRows = QVLimits::DefaultMaxRowsPerLoad;
    // Bytes of cell values one read may copy (LoadBytes), and on SQLite the bytes its temporary
    // files (sorts, materialized views) may hold; past them the read fails with a message
    // naming the setting.
    std::int64_t maxBytes = QVLimits::DefaultMaxBytesPerLoad;
    // Time one statement (on PostgreSQL each batch of rows) may run before it is stopped.
    int timeoutSeconds = QVLimits::DefaultStatementTimeoutSeconds;
    // PostgreSQL, natively or through ODBC: refuse the text when the login is a superuser or may
    // reach the server's files and programs (CheckPgLogin; free SQL typed by a report's author,
    // a table source built here needs not).
    bool refusePrivilegedLogin = false;
    // PostgreSQL, with refusePrivilegedLogin: the catalogue connection's login (its
    // session_user, asked of its own server), so that free SQL is refused on that login; empty
    // when the catalogue has no logins (SQLite). False with the reason when it cannot be asked.
    // Unset: no comparison.
    std::function<bool(std::string& login, std::string& why)> catalogueLogin;
    // PostgreSQL: reset the session (DISCARD ALL) when the read ends, so that nothing the text
    // did (advisory locks, settings) outlives it; for a connection that serves reports only. A
    // server through ODBC whose session cannot be reset has its connection closed instead, and so
    // has one whose load was given up on (its time limit, the reader's stop), natively too: the
    // server ends the session and all it held. Its owner opens it again for the next load.
    bool resetSession = false;
    // PostgreSQL, natively or through ODBC: close the connection when the read ends, so that the
    // server ends the session and lets go of all it held (the memory a text's calls left in it);
    // its owner opens it again for the next load.
    bool closeSession = false;
};

// The kind of server a text goes to, for the reading of report SQL where no server holds it to
// one statement.
enum class SqlServerKind { PostgreSql, Other };

class QV_EXPORT SqlRowSource : public RowSource {
public:
    // Runs sql on an open connection, forward only, with the parameters bound by position ("?").
    // The text can only read:
    // - SQLite: one statement, decided by SQLite's parser (only blanks, semicolons and comments
    //   may follow it), prepared under an authorizer that allows reading alone;
    // - PostgreSQL: the login checked, then only listed functions (CheckPgFunctions, read with the
    //   connection's standard_conforming_strings), and only functions the server resolves for the
    //   text to pg_catalog's listed ones or to a trusted extension's C code (it analyses the text
    //   as a temporary view in a transaction that is rolled back: the login needs TEMP on the
    //   database); a cursor declared over the text in a read-only
    //   transaction (the server takes one SELECT or VALUES alone), read in batches, rolled back
    //   at the end;
    // - ODBC: on PostgreSQL the login checked first; one SELECT or WITH ... SELECT by CheckSelect
    //   for the server's kind, and on PostgreSQL as many "?" as parameters; on PostgreSQL then as
    //   on libpq (what the server resolves judged, each parameter of the type the driver gives it;
    //   a cursor in a read-only transaction, read in batches); elsewhere in a
    //   transaction that is rolled back, the connection closed after the read with resetSession.
    //   Calls that wait for the server run on a worker thread and are cancelled (SQLCancel);
    // - any other driver: one SELECT or WITH ... SELECT by CheckSelect, in a transaction that is
    //   rolled back (a driver without transactions refuses it).
    // Check IsActive (and LastError, in Chinese, naming what was refused and why) afterwards.
    SqlRowSource(const QSqlDatabase& db, const std::string& sql, const std::vector<Variant>& params = {},
                 const SqlReadOptions& options = {});
    ~SqlRowSource() override;

    SqlRowSource(const SqlRowSource&) = delete;
    SqlRowSource& operator=(const SqlRowSource&) = delete;

    bool IsActive() const;
    // A reader has begun and the read has not ended (the last row passed, a failure, Close).
    bool Reading() const;

    int FieldCount() const override;
    std::string FieldName(int index) const override;
    TFieldType FieldType(int index) const override;
    int RecordCount() const override; // -1 where the driver cannot tell (SQLite)
    bool First() override;
    bool Next() override;
    bool Eof() const override;
    bool Value(int index, Variant& out) override;
    std::string LastError() const override;
    void SetWaitHandler(std::function<bool()> handler) override;
    bool Cancelled() const override;
    void Close() override;
    std::int64_t BytesRead() const override;

    // One statement on a PostgreSQL connection, as the login check asks it: the rows of the
    // answer as texts (NULL as an empty text), or false with the server's reason in why. The
    // check sends BEGIN and ROLLBACK through it too.
    using PgAsk = std::function<bool(const std::string& sql, std::vector<std::vector<std::string>>& rows,
                                     std::string& why)>;
    // Why report SQL may not run under a PostgreSQL connection's login, empty when it may. Refused:
    // session_user or current_user a member at any depth (INHERIT or not) of a superuser role, of
    // a role with REPLICATION, or of pg_execute_server_program, pg_write_server_files,
    // pg_read_server_files or pg_signal_backend; and, with
    // options.catalogueLogin, a session_user that is the catalogue's login. Asked in a transaction
    // of its own with the search path pinned to pg_catalog and pg_temp, every name qualified, so
    // that nothing of the database's own can answer for the catalogue; the connection must not be
    // in a transaction, and leaves the check as it came (its search path its own again). The one
    // check of every path to PostgreSQL (libpq here, ODBC).
    static std::string CheckPgLogin(const PgAsk& ask, const SqlReadOptions& options);

    // Why the text is not one SELECT (or WITH ... SELECT) that only reads, empty when it is:
    // several statements, a procedure call, INTO at the outer level, INSERT, UPDATE, DELETE or
    // MERGE inside a WITH, FOR UPDATE or FOR SHARE, or any other statement. Literals, quoted
    // names, comments and dollar quotes are skipped; words elsewhere (a column named Call) pass.
    // On PostgreSQL (through ODBC) the text is judged by CheckPgFunctions with
    // standard_conforming_strings on and off (facts: the session's reading, where it is known);
    // refused besides
    // where psqlODBC, which reads it first, may read it otherwise (a brace outside literals and
    // quoted names, a carriage return in a -- comment not followed by a line feed, a $tag$ right
    // after a name, a tag other than letters and digits, a nested /* */, backslashes in a continued
    // E'' literal or in one right after a name). A server of another kind is read every way
    // such a server might read it (backslashes escaping or not, [] and `` quoting names or not, $tag$ quoting
    // or not, comments nesting or not, ending at a carriage return or not, -- needing a blank after it or
    // not), and a # outside literals and names or a /*! comment is refused.
    static std::string CheckSelect(std::string_view sql, SqlServerKind server,
                                   const PgServerFacts* facts = nullptr);
    static bool IsSingleSelect(std::string_view sql, SqlServerKind server) {
        return CheckSelect(sql, server).empty();
    }
    // Why a text, as PostgreSQL reads it (standard_conforming_strings on or off), is not report
    // SQL, naming what and where; empty when it is. It is judged on the tree of PostgreSQL's own
    // parser (libpg_query): one SELECT of listed node kinds, calls of the functions of one list
    // (PgFunctionList.h: linear in their arguments, stopped by a cancel, or held to that by their
    // arguments' shape), listed operators and types. Natively and (through CheckSelect) over ODBC
    // alike; a load then has the server judge what it resolves for the text (every function it
    // would run, the database's own refused), before the text runs.
    static std::string CheckPgFunctions(std::string_view sql, bool standardStrings = true);
    // The statement with which a load has the server analyse a text that passes CheckPgFunctions,
    // before it runs (a temporary view of the text, its string literals and parameters NULLs);
    // empty for a text refused. Every "?" is a parameter, as both readers send it.
    static std::string PgAnalysisStatement(std::string_view sql, bool standardStrings = true);
    // The text as the check of report SQL hands it to PostgreSQL's parser, and as the native path
    // sends it: its "?" placeholders, as the server's lexer finds them outside literals, quoted
    // names and comments, numbered $1, $2, ...; with standard_conforming_strings off, a plain
    // literal holding a backslash written as the E'...' the server reads it as.
    static std::string PgParsedText(std::string_view sql, bool standardStrings = true);
    // Whether a load gave the connection up: over ODBC, a call that did not return within the
    // grace after its cancel (QVLimits::OdbcCancelGraceSeconds) still holds it, inside the driver.
    // Such a connection must be neither used nor closed by its owner, who opens another under a
    // new name: the row source closes and removes it once that call and every cancel on it have
    // returned (at a later call of this, on the thread that opens the loads).
    static bool GivenUp(const QSqlDatabase& db);
    // The libpq connection under a connection of Qt's PostgreSQL driver; null for another driver.
    static pg_conn* PgConnection(const QSqlDatabase& db);
    // Tests only: asked before each thread the row source starts (a cancel, a call over ODBC);
    // true refuses it as a system that cannot start one does.
    static inline bool (*RefuseThreadForTests)() = nullptr;
    // The kind of a server by the name it gives itself (ODBC's SQL_DBMS_NAME).
    static SqlServerKind ServerKind(std::string_view dbmsName);
    // The functions report SQL may call on SQLite that the SQLite loaded lacks (by its own lists
    // of functions and of table functions), separated by ", "; empty when it has them all. The
    // first load on SQLite asks, and reports a lack once through the error channel: such a
    // function is not there to call (SQLite answers that it has no such function).
    static std::string MissingSqliteFunctions();

    // The field type of an SQLite declared column type, matched on parts of the upper-cased
    // name in this order: INT integer; BOOL boolean; DATE or TIME date and time; REAL, FLOA,
    // DOUB, NUM or DEC floating point; BLOB binary; anything else (TEXT included) text.
    static TFieldType FieldTypeFromDeclaredType(std::string_view declared);
    // The field type of a column that a driver reports by its value type (a QMetaType id).
    static TFieldType FieldTypeFromMetaType(int metaTypeId);
    // A driver's value as a field of that type: Null stays Null, dates become date values,
    // binary data byte arrays, booleans stored as numbers or "true"/"false" booleans.
    static Variant ToVariant(const QVariant& value, TFieldType type);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
