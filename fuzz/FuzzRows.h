// A few rows in memory, read like a query: the record set the expression and report fuzz
// programs evaluate over.
#pragma once

#include "platform/RowSource.h"
#include "platform/Variant.h"

#include <string>
#include <vector>

// Serves three fixed rows of six fields from static tables. First and Next only move a cursor and
// always return true, so callers must stop on Eof.
class FuzzRows : public RowSource {
public:
    int FieldCount() const override { return static_cast<int>(kNames.size()); }
    std::string FieldName(int i) const override { return kNames[static_cast<size_t>(i)]; }
    TFieldType FieldType(int i) const override { return kTypes[static_cast<size_t>(i)]; }
    int RecordCount() const override { return static_cast<int>(Rows().size()); }
    bool First() override {
        row_ = 0;
        return true;
    }
    bool Next() override {
        ++row_;
        return true;
    }
    // Eof becomes true once the cursor reaches 3, the number of rows.
    bool Eof() const override { return row_ >= Rows().size(); }
    // Reads field i of the current row with no bounds check, so the cursor must be below
    // RecordCount and i below FieldCount.
    bool Value(int i, Variant& out) override {
        out = Rows()[row_][static_cast<size_t>(i)];
        return true;
    }
    std::string LastError() const override { return {}; }

private:
    inline static const std::vector<std::string> kNames = {"n", "s", "Price", "Day", "Flag", "单价"};
    inline static const std::vector<TFieldType> kTypes = {ftInteger,  ftString,  ftFloat,
                                                          ftDateTime, ftBoolean, ftFloat};
    // Built once, on the first call. The third row holds nulls in the string and date fields, so
    // blank values also get evaluated.
    static const std::vector<std::vector<Variant>>& Rows() {
        static const std::vector<std::vector<Variant>> rows = {
            {Variant(1), Variant("a\"b"), Variant(1.5), Variant(TDateTime(45000.0)), Variant(false),
             Variant(3.0)},
            {Variant(2), Variant("x"), Variant(2.0), Variant(TDateTime(45001.5)), Variant(true),
             Variant(4.0)},
            {Variant(3), Variant::null(), Variant(0.25), Variant::null(), Variant(false), Variant(0.5)},
        };
        return rows;
    }
    // The cursor into Rows(); First resets it to 0.
    size_t row_ = 0;
};
