// The tests' throw-away PostgreSQL server (PgServer, in PgServerProcess.h) and their fixture.
// Tests derive their fixture from PgServerTest: the server starts once per test suite; every
// test is skipped with a message when no server is installed, and fails with the reason when
// one is installed but could not be started.
#pragma once

#include "platform/ConnectionString.h"
#include "platform/tests/PgServerProcess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Texts that make their own error read as the server's refusal of a row, holding what the
// refusal once held or what a text can read of the program's query while it runs (its current
// query, the session's activity, the cursor's and the prepared statements' texts, the setting
// that holds the marker): each must be
// reported as the text's own error.
inline constexpr const char* kRowRefusalForgeries[] = {
    "SELECT ('qv_row_over_limit:' || x)::int FROM generate_series(5, 5) x",
    "SELECT (regexp_replace(current_query(), '^.*(qv_row_over_limit_[0-9a-f]*:).*$', '\\1', 's') || "
    "'5')::int",
    "SELECT (regexp_replace(query, '^.*(qv_row_over_limit_[0-9a-f]*:).*$', '\\1', 's') || '5')::int "
    "FROM pg_stat_activity WHERE pid = pg_backend_pid()",
    "SELECT (coalesce((SELECT string_agg(regexp_replace(statement, '^.*(qv_row_over_limit_[0-9a-f]*:).*$', "
    "'\\1', 's'), '') FROM pg_cursors), 'none:') || '5')::int",
    "SELECT (coalesce((SELECT string_agg(regexp_replace(statement, '^.*(qv_row_over_limit_[0-9a-f]*:).*$', "
    "'\\1', 's'), '') FROM pg_prepared_statements), 'none:') || '5')::int",
    "SELECT (current_setting('qv.row_marker') || '5')::int",
    "SELECT (coalesce((SELECT setting FROM pg_settings WHERE name = 'qv.row_marker'), 'none:') || '5')::int",
};

// One server and one open QPSQL connection ("pg-test") for the tests of a suite.
class PgServerTest : public ::testing::Test {
protected:
    static constexpr const char* kConnection = "pg-test";

    static void SetUpTestSuite() {
        startError_().clear();
        notInstalled_() = false;
        server_() = std::make_unique<PgServer>();
        server_()->showProblemsOnStop = [] {
            return ::testing::UnitTest::GetInstance()->failed_test_count() > 0;
        };
        if (!QSqlDatabase::isDriverAvailable("QPSQL")) {
            startError_() = "the QPSQL driver of QtSql is not available";
            return;
        }
        if (!server_()->Start(startError_(), &notInstalled_())) {
            if (startError_().empty())
                startError_() = "unknown failure";
            return;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", kConnection);
        db.setHostName(QString::fromStdString(server_()->SocketDir()));
        db.setPort(server_()->Port());
        db.setUserName(PgServer::kUser);
        db.setDatabaseName("postgres");
        if (!db.open())
            startError_() = "cannot connect: " + db.lastError().text().toStdString();
    }

    static void TearDownTestSuite() {
        if (QSqlDatabase::contains(kConnection)) {
            QSqlDatabase::database(kConnection, false).close();
            QSqlDatabase::removeDatabase(kConnection);
        }
        server_().reset();
    }

    // A fixture that overrides SetUp calls this first and returns when the test is skipped or
    // has failed (IsSkipped() || HasFatalFailure()).
    void SetUp() override {
        if (notInstalled_())
            GTEST_SKIP() << "PostgreSQL test server: " << startError_();
        ASSERT_TRUE(startError_().empty()) << "PostgreSQL test server: " << startError_();
    }

    static QSqlDatabase Db() { return QSqlDatabase::database(kConnection, false); }

    // A login's connection (name) to a database of the test server, natively when odbcOptions is
    // null, else through psqlODBC with those driver options; open unless it failed (isOpen).
    static QSqlDatabase OpenAs(const char* name, const std::string& user, const std::string& database,
                               const char* odbcOptions) {
        QSqlDatabase db;
        if (!odbcOptions) {
            db = QSqlDatabase::addDatabase("QPSQL", name);
            db.setHostName(QString::fromStdString(server_()->SocketDir()));
            db.setPort(server_()->Port());
            db.setUserName(QString::fromStdString(user));
            db.setDatabaseName(QString::fromStdString(database));
        } else {
            db = QSqlDatabase::addDatabase("QODBC", name);
            db.setDatabaseName(
                QString::fromStdString("DRIVER={PostgreSQL Unicode};Servername=" + server_()->SocketDir() +
                                       ";Port=" + std::to_string(server_()->Port()) +
                                       ";Database=" + database + ";UID=" + user + ";" + odbcOptions));
        }
        db.open();
        return db;
    }

    // Closes a connection and forgets its name.
    static void Drop(const QString& name) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

    // The paths a load takes: natively (nullptr), then psqlODBC under each option set where it is
    // installed (a test failure when it is but QtSql cannot reach it).
    static std::vector<const char*> Paths() {
        std::vector<const char*> paths{nullptr};
        if (!PgOdbcDriverInstalled())
            return paths;
        if (!QSqlDatabase::isDriverAvailable("QODBC")) {
            ADD_FAILURE() << "the PostgreSQL ODBC driver is installed, but QtSql's QODBC driver is not";
            return paths;
        }
        for (const char* options : kPgOdbcOptionSets)
            paths.push_back(options);
        return paths;
    }

    // Restarts the test server, cutting every connection, and reconnects the suite's own; a
    // test failure with the reason when it does not come back.
    static bool RestartServer() {
        std::string error;
        if (!server_()->Restart(error)) {
            ADD_FAILURE() << "cannot restart the PostgreSQL test server: " << error;
            return false;
        }
        QSqlDatabase db = Db();
        db.close();
        if (db.open())
            return true;
        ADD_FAILURE() << "cannot reconnect after the restart: " << db.lastError().text().toStdString();
        return false;
    }

    // Runs set-up SQL; false (and a test failure naming the statement) when it fails.
    static bool Exec(const char* sql) {
        QSqlQuery q(Db());
        if (q.exec(QString::fromUtf8(sql)))
            return true;
        ADD_FAILURE() << sql << ": " << q.lastError().text().toStdString();
        return false;
    }

    // The connection string that reaches the database of a native one through psqlODBC.
    static std::string OdbcConnection(const std::string& native) {
        const ConnectionString from = ConnectionString::Parse(native);
        ConnectionString cs;
        cs.Set("Driver", "QODBC");
        cs.Set("Database", "DRIVER={PostgreSQL Unicode};Servername=" + from.Get("Host") +
                               ";Port=" + from.Get("Port") + ";Database=" + from.Get("Database") +
                               ";UID=" + from.Get("User ID") + ";");
        return cs.ToString();
    }

    // A new, empty database on the test server (named prefix_N); the connection string that
    // reaches it, or "" (and a test failure) when it cannot be made.
    static std::string NewDatabase(const std::string& prefix) {
        static int serial = 0;
        const std::string name = prefix + "_" + std::to_string(++serial);
        if (!Exec(("CREATE DATABASE " + name).c_str()))
            return std::string();
        ConnectionString cs;
        cs.Set("Driver", "QPSQL");
        cs.Set("Host", server_()->SocketDir());
        cs.Set("Port", std::to_string(server_()->Port()));
        cs.Set("Database", name);
        cs.Set("User ID", PgServer::kUser);
        return cs.ToString();
    }

    // The same database under a login that may only read (any table), not a superuser: what
    // report SQL runs under. The role is made once per server.
    static std::string ReaderConnection(const std::string& connection) {
        static std::string madeFor;
        if (madeFor != server_()->SocketDir()) {
            if (!Exec("DO $$ BEGIN CREATE ROLE qv_reader LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; "
                      "END $$") ||
                !Exec("GRANT pg_read_all_data TO qv_reader"))
                return std::string();
            madeFor = server_()->SocketDir();
        }
        ConnectionString cs = ConnectionString::Parse(connection);
        cs.Set("User ID", "qv_reader");
        return cs.ToString();
    }

    static std::unique_ptr<PgServer>& server_() {
        static std::unique_ptr<PgServer> s;
        return s;
    }
    static bool& notInstalled_() {
        static bool b = false;
        return b;
    }
    static std::string& startError_() {
        static std::string e;
        return e;
    }
};
