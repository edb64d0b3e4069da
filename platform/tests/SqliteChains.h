// Report SQL and database files SQLite prepares by deep recursion or again and again: chains of
// WITH queries or views, deep, wide or each reading the one before twice, named and
// parameterised in every lexical form SQLite reads as one name or one parameter; for the tests
// that every load of them ends within its limit and for bench_sqliteprepare.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sqlite_chains {

// How a text may name a thing or a parameter: each form SQLite reads as one name or one
// parameter token, whatever parentheses, comments and quotes a parameter's "(...)" holds.
struct Form {
    const char* name;
    std::string (*reference)(const std::string& name); // how a WITH query or view is named
    const char* value;                                 // what the first query selects
};

inline const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = {
        {"plain", [](const std::string& n) { return n; }, "1"},
        {"double_quoted", [](const std::string& n) { return "\"" + n + "\""; }, "1"},
        {"single_quoted", [](const std::string& n) { return "'" + n + "'"; }, "1"},
        {"bracketed", [](const std::string& n) { return "[" + n + "]"; }, "1"},
        {"backticked", [](const std::string& n) { return "`" + n + "`"; }, "1"},
        {"question", [](const std::string& n) { return n; }, "?"},
        {"question_number", [](const std::string& n) { return n; }, "?7"},
        {"colon", [](const std::string& n) { return n; }, ":a"},
        {"at", [](const std::string& n) { return n; }, "@a"},
        {"dollar", [](const std::string& n) { return n; }, "$a"},
        {"dollar_parentheses", [](const std::string& n) { return n; }, "$v((()"},
        {"dollar_comment", [](const std::string& n) { return n; }, "$v(/*)"},
        {"at_line_comment", [](const std::string& n) { return n; }, "@v(--)"},
        {"dollar_quote", [](const std::string& n) { return n; }, "$v(')"},
        {"colon_double_quote", [](const std::string& n) { return n; }, ":v(\")"},
    };
    return forms;
}

// The chains every form is tried in: n WITH queries (or views) each reading the one before, of
// 1 or 20 columns, or reading it twice.
enum class Chain { Deep, Wide, Doubled };

// The columns of the first query, each the form's value.
inline std::string FirstColumns(const Form& form, int columns) {
    std::string q = std::string("SELECT ") + form.value + " AS x";
    for (int c = 1; c < columns; ++c)
        q += std::string(", ") + form.value + " AS x" + std::to_string(c);
    return q;
}

// What query i of a chain selects, reading query i - 1 by its name in the form.
inline std::string ChainBody(const Form& form, Chain chain, const std::string& before) {
    const std::string name = form.reference(before);
    return chain == Chain::Doubled ? "SELECT p.* FROM " + name + " p, " + name + " q"
                                   : "SELECT * FROM " + name;
}

// A WITH chain of n queries in the form, the statement reading the last.
inline std::string FormChain(const Form& form, Chain chain, int n) {
    std::string q = "WITH a0 AS (" + FirstColumns(form, chain == Chain::Wide ? 20 : 1) + ")";
    for (int i = 1; i < n; ++i)
        q += ", a" + std::to_string(i) + " AS (" + ChainBody(form, chain, "a" + std::to_string(i - 1)) + ")";
    return q + " SELECT * FROM " + form.reference("a" + std::to_string(n - 1));
}

// A chain of n views v0 ... (d0 ... when doubled) as the rows of a database file's schema: each
// view's name and its definition.
inline std::vector<std::pair<std::string, std::string>> ViewChain(Chain chain, int n) {
    const std::string prefix = chain == Chain::Doubled ? "d" : "v";
    const Form& plain = Forms().front();
    std::vector<std::pair<std::string, std::string>> out = {
        {prefix + "0", "CREATE VIEW " + prefix + "0 AS SELECT 1 AS x"}};
    for (int i = 1; i < n; ++i) {
        const std::string name = prefix + std::to_string(i);
        out.emplace_back(name, "CREATE VIEW " + name + " AS " +
                                   ChainBody(plain, chain, prefix + std::to_string(i - 1)));
    }
    return out;
}

} // namespace sqlite_chains
