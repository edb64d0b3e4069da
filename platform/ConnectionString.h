// A database connection string: key=value pairs separated by ";", e.g.
// "Driver=QPSQL;Host=127.0.0.1;Port=5432;Database=reports;User ID=report". A value may stand
// in double or single quotes and then hold ";" (a doubled quote inside stands for one quote).
// Keys match without regard to ASCII letter case and keep their first spelling.
#pragma once

#include "platform/Export.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QV_EXPORT ConnectionString {
public:
    ConnectionString() = default;
    // Reads a text; pairs without "=" and empty keys are skipped, the last of a repeated key wins.
    static ConnectionString Parse(std::string_view text);

    std::string Get(std::string_view key) const; // empty when absent
    bool Has(std::string_view key) const;
    // Sets a key (appended when new); an empty value removes it.
    void Set(std::string_view key, const std::string& value);
    // The text form; values that need it are quoted, so Parse gives the same pairs back.
    std::string ToString() const;

    const std::vector<std::pair<std::string, std::string>>& Items() const { return FItems; }

private:
    // Keys with ASCII letters lowered: the one matching rule of Get, Has and Set.
    static std::string FoldKey(std::string_view key);
    void Reindex();

    std::vector<std::pair<std::string, std::string>> FItems;
    std::unordered_map<std::string, size_t> FIndex; // folded key -> position in FItems
};
