// Report SQL through the SQLite load itself, on a small file with a table, a chain of views and a
// doubled chain of views, under a 1 s limit: whatever the text, the load ends in this process with
// its rows or a message, and a failure always says why.
#include "fuzz/FuzzInput.h"
#include "platform/SqlRowSource.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

QSqlDatabase Database() {
    static QSqlDatabase db = [] {
        const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                           ("quilvane-fuzz-load-" + std::to_string(getpid()) + ".db");
        std::filesystem::remove(file);
        QSqlDatabase made = QSqlDatabase::addDatabase("QSQLITE", "fuzz-sqliteload");
        made.setDatabaseName(QString::fromStdString(file.string()));
        if (!made.open())
            std::abort();
        QSqlQuery q(made);
        q.exec("CREATE TABLE t (id INTEGER, name TEXT, amount REAL, data BLOB)");
        q.exec("INSERT INTO t VALUES (1, 'a', 1.5, x'00ff'), (2, '产品', NULL, NULL), (3, '', -2, x'')");
        q.exec("CREATE VIEW v0 AS SELECT id AS x FROM t");
        q.exec("CREATE VIEW d0 AS SELECT id AS x FROM t");
        for (int i = 1; i < 40; ++i) {
            const std::string n = std::to_string(i), b = std::to_string(i - 1);
            q.exec(QString::fromStdString("CREATE VIEW v" + n + " AS SELECT x FROM v" + b));
            if (i < 16)
                q.exec(QString::fromStdString("CREATE VIEW d" + n + " AS SELECT p.x FROM d" + b + " p, d" +
                                              b + " q"));
        }
        return made;
    }();
    return db;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    Database();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    SqlReadOptions options;
    options.timeoutSeconds = 1;
    options.maxRows = 1000;
    SqlRowSource load(Database(), text, {Variant(7), Variant(std::string("p"))}, options);
    if (!load.IsActive()) {
        if (load.LastError().empty())
            std::abort();
        return 0;
    }
    if (load.First())
        while (!load.Eof()) {
            Variant v;
            for (int i = 0; i < load.FieldCount(); ++i)
                if (!load.Value(i, v))
                    std::abort();
            if (!load.Next())
                break;
        }
    if (load.Eof() && load.Reading())
        std::abort(); // a read that stopped is over
    return 0;
}
