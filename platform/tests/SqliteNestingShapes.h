// Texts of report SQL nested or chained n deep in each way SQLite's preparation recurses or walks
// again (WITH queries read by the next, doubled, left unread; subqueries, parentheses, CASE, IN,
// compound SELECTs, VALUES, operator chains), for the test that every one ends and the benchmark
// of preparing at the limits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sqlite_nesting {

struct Shape {
    const char* name;
    std::string (*text)(int n);
};

inline std::string Times(const std::string& part, int n) {
    std::string out;
    out.reserve(part.size() * static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        out += part;
    return out;
}

// The first WITH query, of the given columns.
inline std::string FirstQuery(int columns) {
    std::string q = "WITH a0 AS (SELECT 1 AS x";
    for (int c = 1; c < columns; ++c)
        q += ", " + std::to_string(c) + " AS x" + std::to_string(c);
    return q + ")";
}

// WITH queries each reading the one before, the statement the last.
inline std::string WithChain(int n, int columns) {
    std::string q = FirstQuery(columns);
    for (int i = 1; i < n; ++i)
        q += ", a" + std::to_string(i) + " AS (SELECT * FROM a" + std::to_string(i - 1) + ")";
    return q + " SELECT * FROM a" + std::to_string(n - 1);
}

// WITH queries each reading the one before twice: as many queries made as 2 to the n.
inline std::string WithDoubling(int n, int columns) {
    std::string q = FirstQuery(columns);
    for (int i = 1; i < n; ++i)
        q += ", a" + std::to_string(i) + " AS (SELECT p.* FROM a" + std::to_string(i - 1) + " p, a" +
             std::to_string(i - 1) + " q)";
    return q + " SELECT * FROM a" + std::to_string(n - 1);
}

inline const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"with_chain", [](int n) { return WithChain(n, 1); }},
        {"with_chain_20_columns", [](int n) { return WithChain(n, 20); }},
        {"with_doubling", [](int n) { return WithDoubling(n, 1); }},
        {"with_unread",
         [](int n) {
             std::string q = FirstQuery(1);
             for (int i = 1; i < n; ++i)
                 q += ", a" + std::to_string(i) + " AS (SELECT 1 AS x)";
             return q + " SELECT * FROM a0";
         }},
        {"with_recursive_terms",
         [](int n) {
             return "WITH RECURSIVE r(x) AS (SELECT 1" +
                    Times(" UNION ALL SELECT x + 1 FROM r WHERE x < 3", n) + ") SELECT count(*) FROM r";
         }},
        {"nested_from", [](int n) { return Times("SELECT * FROM (", n) + "SELECT 1" + Times(")", n); }},
        {"nested_scalar", [](int n) { return Times("SELECT (", n) + "SELECT 1" + Times(")", n); }},
        {"nested_in", [](int n) { return Times("SELECT 1 WHERE 1 IN (", n) + "SELECT 1" + Times(")", n); }},
        {"nested_exists",
         [](int n) { return Times("SELECT 1 WHERE EXISTS (", n) + "SELECT 1" + Times(")", n); }},
        {"parentheses", [](int n) { return "SELECT " + Times("(", n) + "1" + Times(")", n); }},
        {"nested_calls", [](int n) { return "SELECT " + Times("abs(", n) + "1" + Times(")", n); }},
        {"nested_case",
         [](int n) { return "SELECT " + Times("CASE WHEN 1 THEN ", n) + "1" + Times(" END", n); }},
        {"case_branches", [](int n) { return "SELECT CASE" + Times(" WHEN 0 THEN 0", n) + " ELSE 1 END"; }},
        {"in_list", [](int n) { return "SELECT 1 IN (0" + Times(", 1", n) + ")"; }},
        {"union_chain", [](int n) { return "SELECT 1" + Times(" UNION ALL SELECT 1", n); }},
        {"values_rows", [](int n) { return "VALUES (1)" + Times(", (1)", n); }},
        {"plus_chain", [](int n) { return "SELECT 1" + Times(" + 1", n); }},
        {"not_chain", [](int n) { return "SELECT " + Times("NOT ", n) + "1"; }},
        {"and_chain", [](int n) { return "SELECT 1 WHERE 1" + Times(" AND 1", n); }},
        {"columns", [](int n) { return "SELECT 1" + Times(", 1", n); }},
        {"joins", [](int n) { return "SELECT 1 FROM (SELECT 1) t" + Times(" JOIN (SELECT 1)", n); }},
    };
    return shapes;
}

inline std::string ShapeText(std::string_view name, int n) {
    for (const Shape& shape : Shapes())
        if (name == shape.name)
            return shape.text(n);
    return {};
}

} // namespace sqlite_nesting
