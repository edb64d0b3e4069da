// Any other driver: one SELECT by the tokenizer, in a transaction that is rolled back.

#include "platform/qt/sql/SqlReader.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace SqlReading {
namespace {

// Open runs CheckSelect first, then begins a transaction, prepares and executes the text
// forward-only and records each column's name and type. Fetch moves to the next row and hands its
// byte count to TakeRow, and Cell converts one value of the current row. Finish rolls the
// transaction back. The destructor calls Finish, so a reader that is dropped without Finish still
// rolls back.
struct QtReader : SqlRowSource::Impl {
    QSqlDatabase db;
    QSqlQuery query;
    // True only while this reader holds a transaction that Finish must roll back; Finish clears
    // it, so the rollback runs once.
    bool rollback = false;

    QtReader(const QSqlDatabase& connection, const SqlReadOptions& o)
        : Impl(o), db(connection), query(connection) {}
    ~QtReader() override { Finish(); }

    void Open(const std::string& sql, const std::vector<Variant>& params) {
        const std::string why = SqlRowSource::CheckSelect(sql, SqlServerKind::Other);
        if (!why.empty()) {
            Fail(why);
            return;
        }
        // With no transaction there is nothing to roll back, so a driver without transactions, or
        // one whose transaction will not begin, is refused here.
        if (!db.driver()->hasFeature(QSqlDriver::Transactions) || !db.transaction()) {
            Fail(kNoReadGuard);
            return;
        }
        rollback = true;
        {
            // Read-only where the server takes it; one that does not gets a fresh transaction.
            QSqlQuery readOnly(db);
            // When the statement fails, the transaction it ran in is rolled back and a fresh one
            // is begun; if that cannot begin, no transaction is open, so rollback is cleared
            // before the refusal.
            if (!readOnly.exec(QStringLiteral("SET TRANSACTION READ ONLY"))) {
                readOnly.finish();
                db.rollback();
                if (!db.transaction()) {
                    rollback = false;
                    Fail(kNoReadGuard);
                    return;
                }
            }
        }
        // Set before prepare and exec, so the result is read once, front to back.
        query.setForwardOnly(true);
        if (!query.prepare(QString::fromUtf8(sql.data(), static_cast<qsizetype>(sql.size())))) {
            FailFromQuery();
            return;
        }
        // Parameters are bound by position, in the order given.
        for (const Variant& p : params)
            query.addBindValue(BindValue(p, false));
        if (!query.exec()) {
            FailFromQuery();
            return;
        }
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
            names.push_back(Utf8(record.fieldName(i)));
            types.push_back(SqlRowSource::FieldTypeFromMetaType(record.field(i).metaType().id()));
        }
        // Without QuerySize, recordCount keeps the value Impl gave it.
        if (db.driver()->hasFeature(QSqlDriver::QuerySize))
            recordCount = query.size();
        // Reached only when every step above succeeded; each failure returns earlier with active
        // left as it was.
        active = true;
    }

    // Takes the database's text, then the driver's, then a fixed text, and puts kDatabaseRefused
    // before it.
    void FailFromQuery() {
        const QSqlError e = query.lastError();
        std::string text = Utf8(e.databaseText());
        if (text.empty())
            text = Utf8(e.driverText());
        Fail(std::string(kDatabaseRefused) + (text.empty() ? std::string("原因不明") : text));
    }

    // The end of the rows with no error returns true with onRow false. An error from next() fails
    // the reading and returns false, and so does a row that TakeRow refuses.
    bool Fetch() override {
        onRow = query.next();
        if (!onRow && query.lastError().isValid()) {
            FailFromQuery();
            return false;
        }
        // The driver holds the row already; its cells are counted before they are converted.
        std::int64_t row = 0, largest = 0;
        // With no row, n is 0: the loop is skipped and TakeRow is never called, so row and largest
        // stay 0.
        const int n = onRow ? static_cast<int>(names.size()) : 0;
        for (int i = 0; i < n; ++i) {
            const QVariant value = query.value(i);
            std::int64_t size = 0; // NULL as any value of fixed width
            if (value.typeId() == QMetaType::QByteArray)
                size = value.toByteArray().size();
            else if (value.typeId() == QMetaType::QString)
                size = Utf8Bytes(value.toString());
            row += LoadBytes::CellBytes(size);
            largest = std::max(largest, size);
        }
        if (onRow && !TakeRow(row, largest, n)) {
            onRow = false;
            return false;
        }
        return true;
    }

    bool Cell(int index, Variant& out) override {
        // Converts by the column type that Open recorded from the record's meta type.
        out = SqlRowSource::ToVariant(query.value(index), types[static_cast<size_t>(index)]);
        return true;
    }

    // Finishes the query before the rollback so that its result is released first.
    void Finish() override {
        if (rollback) {
            query.finish();
            db.rollback();
            rollback = false;
        }
    }
};

} // namespace

// The reader is returned even when Open failed; its failure is read from the reader itself.
std::unique_ptr<SqlRowSource::Impl> OpenQtReader(const QSqlDatabase& db, const std::string& sql,
                                                 const std::vector<Variant>& params,
                                                 const SqlReadOptions& options) {
    auto reader = std::make_unique<QtReader>(db, options);
    reader->Open(sql, params);
    return reader;
}

// A reader that runs no query and has failed from the start with kNotOpen.
std::unique_ptr<SqlRowSource::Impl> NotOpenReader(const QSqlDatabase& db, const SqlReadOptions& options) {
    auto reader = std::make_unique<QtReader>(db, options);
    reader->Fail(kNotOpen);
    return reader;
}

} // namespace SqlReading
