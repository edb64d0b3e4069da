// The set-up the catalogue tests share: each test on a fresh database of each kind (the
// parameter, "sqlite", "pg", or "odbc" for the server reached through its ODBC driver), the driver configured
// for it, and a connection of another program to the same database, apart from the driver, for set-up SQL and
// for checks.
#pragma once

#include "driver/tests/DriverTestKit.h"
#include "platform/tests/PgServer.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace drivertest {

class CatalogueFixture : public PgServerTest, public ::testing::WithParamInterface<const char*> {
protected:
    // `name` names the PostgreSQL database and the other program's connection; `sqliteOptions`,
    // when given, are the SQLite connection's Options.
    explicit CatalogueFixture(std::string name, std::string sqliteOptions = "")
        : name_(std::move(name)), setup_(name_ + "-setup"), sqliteOptions_(std::move(sqliteOptions)) {}

    // The catalogue on the PostgreSQL server natively ("pg") or through psqlODBC ("odbc").
    bool Pg() const { return std::string(GetParam()) == "pg"; }
    bool Odbc() const { return std::string(GetParam()) == "odbc"; }
    bool OnServer() const { return Pg() || Odbc(); }

    void SetUp() override {
        if (Pg() || Odbc()) {
            if (Odbc() && !PgOdbcDriverInstalled())
                GTEST_SKIP() << "the PostgreSQL ODBC driver (odbc-postgresql) is not installed";
            PgServerTest::SetUp();
            if (IsSkipped() || HasFatalFailure())
                return;
            native_ = NewDatabase(name_);
            ASSERT_FALSE(native_.empty());
            connection_ = Odbc() ? OdbcConnection(native_) : native_;
        } else {
            connection_ = SqliteConnection(dir_.File("reports.db"));
            if (!sqliteOptions_.empty()) {
                ConnectionString cs = ConnectionString::Parse(connection_);
                cs.Set("Options", sqliteOptions_);
                connection_ = cs.ToString();
            }
        }
        config_ = std::make_unique<ScopedConfig>(dir_, connection_);
        Configure();
        driver_ = std::make_unique<DriverCopy>(dir_.Path());
        ASSERT_TRUE(driver_->Loaded());
        ErrorChannel::clear();
    }
    void TearDown() override {
        if (QSqlDatabase::contains(QString::fromStdString(setup_))) {
            QSqlDatabase::database(QString::fromStdString(setup_), false).close();
            QSqlDatabase::removeDatabase(QString::fromStdString(setup_));
        }
    }

    // More settings of the test's own, written before the driver is loaded.
    virtual void Configure() {}

    // The other program's connection, opened on first use.
    QSqlDatabase Other() {
        const QString name = QString::fromStdString(setup_);
        if (!QSqlDatabase::contains(name)) {
            const ConnectionString cs = ConnectionString::Parse(connection_);
            QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromStdString(cs.Get("Driver")), name);
            db.setDatabaseName(QString::fromStdString(cs.Get("Database")));
            db.setHostName(QString::fromStdString(cs.Get("Host")));
            if (cs.Has("Port"))
                db.setPort(std::stoi(cs.Get("Port")));
            db.setUserName(QString::fromStdString(cs.Get("User ID")));
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        }
        return QSqlDatabase::database(name);
    }
    // Runs SQL on the other program's connection; a failure fails the test.
    void Sql(const std::string& sql) {
        QSqlQuery q(Other());
        ASSERT_TRUE(q.exec(QString::fromStdString(sql))) << sql << ": " << q.lastError().text().toStdString();
    }

    TempDir dir_;
    std::string connection_;
    // On the server, the native connection string to the test's database (connection_ reaches it
    // through ODBC under "odbc").
    std::string native_;
    std::unique_ptr<ScopedConfig> config_;
    std::unique_ptr<DriverCopy> driver_;

private:
    std::string name_;
    std::string setup_;
    std::string sqliteOptions_;
};

} // namespace drivertest
