// A row source over a read-only QtSql query.
#pragma once

#include "platform/Export.h"

#include "platform/RowSource.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSqlDatabase;
class QVariant;

class QV_EXPORT SqlRowSource : public RowSource {
public:
    // Runs sql on an open connection, forward only, with the parameters bound by position.
    // A statement that would write is refused: SQLite refuses it before running, PostgreSQL runs
    // it in a read-only transaction; on any other driver only one SELECT is accepted, and it
    // runs in a transaction that is rolled back (a driver without transactions refuses it).
    // Check IsActive (and LastError) afterwards.
    SqlRowSource(const QSqlDatabase& db, const std::string& sql, const std::vector<Variant>& params = {});
    ~SqlRowSource() override;

    SqlRowSource(const SqlRowSource&) = delete;
    SqlRowSource& operator=(const SqlRowSource&) = delete;

    bool IsActive() const;

    int FieldCount() const override;
    std::string FieldName(int index) const override;
    TFieldType FieldType(int index) const override;
    int RecordCount() const override; // -1 where the driver cannot tell (SQLite)
    bool First() override;
    bool Next() override;
    bool Eof() const override;
    bool Value(int index, Variant& out) override;
    std::string LastError() const override;

    // Whether the text is one SELECT (or WITH ... SELECT) statement, with no word that writes
    // anywhere outside its literals, quoted names and comments.
    static bool IsSingleSelect(std::string_view sql);

    // The field type of an SQLite declared column type, matched on parts of the upper-cased
    // name in this order: INT integer; BOOL boolean; DATE or TIME date and time; REAL, FLOA,
    // DOUB, NUM or DEC floating point; BLOB binary; anything else (TEXT included) text.
    static TFieldType FieldTypeFromDeclaredType(std::string_view declared);
    // The field type of a column that a driver reports by its value type (a QMetaType id).
    static TFieldType FieldTypeFromMetaType(int metaTypeId);
    // A driver's value as a field of that type: Null stays Null, dates become date values,
    // binary data byte arrays, booleans stored as numbers or "true"/"false" booleans.
    static Variant ToVariant(const QVariant& value, TFieldType type);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
