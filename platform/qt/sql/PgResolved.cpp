#include "platform/qt/sql/PgResolved.h"

#include "platform/qt/sql/PgFunctionList.h"

#include <algorithm>
#include <iterator>

namespace PgResolved {

namespace {

static_assert(std::is_sorted(std::begin(kTrustedExtensions), std::end(kTrustedExtensions)));

template <std::size_t N> bool Listed(const std::string_view (&list)[N], std::string_view word) {
    return std::binary_search(std::begin(list), std::end(list), word);
}

// The functions and operators a stored expression tree (a pg_node_tree as text) names, as rows
// (kind 'f' or 'o', oid): every function, aggregate and window function it calls, every operator
// it applies (written or implied: CASE x WHEN, USING, IN, ANY and ALL, BETWEEN, NULLIF, IS
// DISTINCT FROM), the equality and sort operators of its ORDER BY, DISTINCT, GROUP BY and set
// operations, and a row comparison's operators. The server records in pg_depend only the objects
// made after its own catalogue; its tree names every one.
std::string Named(const std::string& tree) {
    return "SELECT CASE WHEN m[1] OPERATOR(pg_catalog.=) ANY (ARRAY['opno', 'eqop', 'sortop']) THEN "
           "'o'::pg_catalog.text ELSE 'f'::pg_catalog.text END, m[2]::pg_catalog.oid FROM "
           "pg_catalog.regexp_matches(" +
           tree +
           ", ' :(funcid|aggfnoid|winfnoid|opno|eqop|sortop) ([0-9]+)', 'g') m "
           "UNION ALL SELECT 'o'::pg_catalog.text, o::pg_catalog.oid FROM pg_catalog.regexp_matches(" +
           tree +
           ", ' :opnos [(]o([0-9 ]*)[)]', 'g') l, "
           "pg_catalog.unnest(pg_catalog.string_to_array(pg_catalog.btrim(l[1]), ' ')) o";
}

// Each row: how the function is reached (call, operator, type, domain, aggregate), its schema,
// name, signature, language, extension ('' for none), 'cast' when a cast runs it, and the operator,
// type or aggregate it is reached through. Every name is pg_catalog's, every operator written out:
// the statement runs under the login's own search path, which the view needed.
std::string Query() {
    const std::string kind =
        "CASE WHEN d.refclassid OPERATOR(pg_catalog.=) 'pg_catalog.pg_proc'::pg_catalog.regclass "
        "THEN 'f' WHEN d.refclassid OPERATOR(pg_catalog.=) "
        "'pg_catalog.pg_operator'::pg_catalog.regclass THEN 'o' ELSE 't' END";
    const std::string classes =
        "d.refclassid OPERATOR(pg_catalog.=) ANY (ARRAY['pg_catalog.pg_proc', "
        "'pg_catalog.pg_operator', 'pg_catalog.pg_type']::pg_catalog.regclass[]::pg_catalog."
        "oid[])";
    const std::string isO = "e.kind OPERATOR(pg_catalog.=) 'o'";
    const std::string isT = "e.kind OPERATOR(pg_catalog.=) 't'";
    const std::string isF = "e.kind OPERATOR(pg_catalog.=) 'f'";
    const std::string same = " OPERATOR(pg_catalog.=) e.oid";
    const std::string typeText = "e.oid::pg_catalog.regtype::pg_catalog.text";
    return "WITH RECURSIVE rule AS (SELECT r.oid, r.ev_action::pg_catalog.text AS tree FROM "
           "pg_catalog.pg_rewrite r "
           "WHERE r.ev_class OPERATOR(pg_catalog.=) 'pg_temp." +
           std::string(kView) +
           "'::pg_catalog.regclass), "
           "edge(kind, oid, role, via) AS ("
           // What the view's query names, and what it depends on beyond the server's own catalogue
           // (types among them: a domain, an array or a row a value is made of).
           "SELECT n.kind, n.oid, CASE WHEN n.kind OPERATOR(pg_catalog.=) 'o' THEN "
           "'operator'::pg_catalog.text "
           "ELSE 'call'::pg_catalog.text END, ''::pg_catalog.text FROM rule, LATERAL (" +
           Named("rule.tree") +
           ") n(kind, oid) "
           "UNION SELECT " +
           kind +
           ", d.refobjid, 'call', '' FROM rule JOIN pg_catalog.pg_depend d ON d.classid "
           "OPERATOR(pg_catalog.=) "
           "'pg_catalog.pg_rewrite'::pg_catalog.regclass AND d.objid OPERATOR(pg_catalog.=) rule.oid WHERE " +
           classes +
           " UNION SELECT x.kind, x.oid, x.role, x.via FROM edge e, LATERAL ("
           // An operator: its function, its commutator and negator (which the planner may run instead).
           "SELECT 'f', o.oprcode::pg_catalog.oid, 'operator', "
           "o.oid::pg_catalog.regoperator::pg_catalog.text "
           "FROM pg_catalog.pg_operator o WHERE " +
           isO + " AND o.oid" + same +
           " UNION ALL SELECT 'o', c, 'operator', o.oid::pg_catalog.regoperator::pg_catalog.text FROM "
           "pg_catalog.pg_operator o, pg_catalog.unnest(ARRAY[o.oprcom, o.oprnegate]) c WHERE " +
           isO + " AND o.oid" + same +
           // A type: its input and output, its element, base type, fields and range subtype.
           " UNION ALL SELECT 'f', f, 'type', " + typeText +
           " FROM pg_catalog.pg_type t, pg_catalog.unnest(ARRAY[t.typinput, t.typoutput, t.typreceive, "
           "t.typsend, t.typmodin, t.typmodout]::pg_catalog.oid[]) f WHERE " +
           isT + " AND t.oid" + same + " UNION ALL SELECT 't', u, 'type', " + typeText +
           " FROM pg_catalog.pg_type t, pg_catalog.unnest(ARRAY[t.typelem, t.typbasetype]) u WHERE " + isT +
           " AND t.oid" + same + " UNION ALL SELECT 't', a.atttypid, 'type', " + typeText +
           " FROM pg_catalog.pg_type t JOIN pg_catalog.pg_attribute a ON a.attrelid OPERATOR(pg_catalog.=) "
           "t.typrelid WHERE " +
           isT + " AND t.oid" + same +
           " AND a.attnum OPERATOR(pg_catalog.>) 0 AND NOT a.attisdropped "
           "UNION ALL SELECT 't', r.rngsubtype, 'type', " +
           typeText + " FROM pg_catalog.pg_range r WHERE " + isT + " AND r.rngtypid" + same +
           " UNION ALL SELECT 't', r.rngtypid, 'type', " + typeText + " FROM pg_catalog.pg_range r WHERE " +
           isT + " AND r.rngmultitypid" + same + " UNION ALL SELECT 'f', f, 'type', " + typeText +
           " FROM pg_catalog.pg_range r, pg_catalog.unnest(ARRAY[r.rngcanonical, "
           "r.rngsubdiff]::pg_catalog.oid[]) f WHERE " +
           isT + " AND r.rngtypid" + same +
           // A domain: what its constraints name and depend on.
           " UNION ALL SELECT n.kind, n.oid, 'domain', " + typeText +
           " FROM pg_catalog.pg_constraint c, LATERAL (" + Named("c.conbin::pg_catalog.text") +
           ") n(kind, oid) WHERE " + isT + " AND c.contypid" + same + " UNION ALL SELECT " + kind +
           ", d.refobjid, 'domain', " + typeText +
           " FROM pg_catalog.pg_constraint c JOIN pg_catalog.pg_depend d ON d.classid OPERATOR(pg_catalog.=) "
           "'pg_catalog.pg_constraint'::pg_catalog.regclass AND d.objid OPERATOR(pg_catalog.=) c.oid WHERE " +
           isT + " AND c.contypid" + same + " AND " + classes +
           // An aggregate: its steps and its sort operator.
           " UNION ALL SELECT 'f', f, 'aggregate', e.oid::pg_catalog.regprocedure::pg_catalog.text FROM "
           "pg_catalog.pg_aggregate a, pg_catalog.unnest(ARRAY[a.aggtransfn, a.aggfinalfn, a.aggcombinefn, "
           "a.aggserialfn, a.aggdeserialfn, a.aggmtransfn, a.aggminvtransfn, "
           "a.aggmfinalfn]::pg_catalog.oid[]) f "
           "WHERE " +
           isF + " AND a.aggfnoid" + same +
           " UNION ALL SELECT 'o', a.aggsortop, 'operator', e.oid::pg_catalog.regprocedure::pg_catalog.text "
           "FROM "
           "pg_catalog.pg_aggregate a WHERE " +
           isF + " AND a.aggfnoid" + same +
           ") x(kind, oid, role, via) WHERE x.oid OPERATOR(pg_catalog.<>) 0) "
           "SELECT e.role, n.nspname::pg_catalog.text, p.proname::pg_catalog.text, "
           "pg_catalog.concat(n.nspname, "
           "'.', p.proname, '(', pg_catalog.pg_get_function_identity_arguments(p.oid), ')'), "
           "l.lanname::pg_catalog.text, COALESCE((SELECT x.extname::pg_catalog.text FROM "
           "pg_catalog.pg_depend d "
           "JOIN pg_catalog.pg_extension x ON x.oid OPERATOR(pg_catalog.=) d.refobjid WHERE d.classid "
           "OPERATOR(pg_catalog.=) 'pg_catalog.pg_proc'::pg_catalog.regclass AND d.objid "
           "OPERATOR(pg_catalog.=) "
           "p.oid AND d.refclassid OPERATOR(pg_catalog.=) 'pg_catalog.pg_extension'::pg_catalog.regclass AND "
           "d.deptype OPERATOR(pg_catalog.=) 'e' LIMIT 1), ''), CASE WHEN EXISTS (SELECT FROM "
           "pg_catalog.pg_cast c "
           "WHERE c.castfunc OPERATOR(pg_catalog.=) p.oid) THEN 'cast' ELSE '' END, e.via "
           "FROM edge e JOIN pg_catalog.pg_proc p ON p.oid OPERATOR(pg_catalog.=) e.oid "
           "JOIN pg_catalog.pg_namespace n ON n.oid OPERATOR(pg_catalog.=) p.pronamespace "
           "JOIN pg_catalog.pg_language l ON l.oid OPERATOR(pg_catalog.=) p.prolang WHERE " +
           isF + " ORDER BY 4, 1, 8";
}

} // namespace

std::vector<std::string> Statements(const std::string& analysis, int timeoutSeconds) {
    // transform_null_equals would read "x = NULL" as IS NULL, and the analysed text has NULL for
    // every literal: off, the server resolves the operator the text's literal meets. JIT off: the
    // query of what was resolved is planned at a cost that would compile it (a second under load).
    return {"SELECT pg_catalog.set_config('transform_null_equals', 'off', true), "
            "pg_catalog.set_config('jit', 'off', true), "
            "pg_catalog.set_config('statement_timeout', '" +
                std::to_string(static_cast<long long>(timeoutSeconds > 0 ? timeoutSeconds : 1) * 1000) +
                "', true)",
            std::string("CREATE TEMP VIEW ") + kView + " AS SELECT FROM (\n" + analysis + "\n) AS qv_text",
            Query()};
}

std::string Judge(const std::vector<std::vector<std::string>>& rows) {
    for (const std::vector<std::string>& row : rows) {
        if (row.size() < 8)
            return "数据库对报表SQL的分析无法读取，查询被拒绝";
        const std::string &role = row[0], &schema = row[1], &name = row[2], &signature = row[3],
                          &language = row[4], &extension = row[5], &via = row[7];
        const bool compiled = language == "c" || language == "internal";
        std::string why;
        if (!extension.empty()) {
            if (!Listed(kTrustedExtensions, extension))
                why = "属于扩展" + extension + "，它不在报表SQL可用的扩展中";
            else if (!compiled)
                why = "是扩展" + extension + "中用" + language + "写的函数，报表SQL只运行扩展的C函数";
        } else if (schema == "pg_catalog") {
            if (role != "type" && role != "aggregate" && row[6] != "cast" &&
                !Listed(SqlReading::kPgAllowedFunctions, name) &&
                !Listed(SqlReading::kPgOperatorFunctions, name))
                why = "不在docs/report-sql.md列出的函数中";
        } else {
            why = "是此数据库定义的函数（" + language + "），报表SQL不运行数据库自己定义的函数";
        }
        if (why.empty())
            continue;
        std::string reached;
        if (role == "operator")
            reached = "（运算符" + via + "执行的函数）";
        else if (role == "type")
            reached = "（类型" + via + "的函数）";
        else if (role == "domain")
            reached = "（域" + via + "的约束调用的函数）";
        else if (role == "aggregate")
            reached = "（聚合函数" + via + "的函数）";
        return "数据源的SQL用到了函数" + signature + reached +
               "：数据库按参数的类型和search_path选中的这个函数" + why + "，查询被拒绝";
    }
    return {};
}

} // namespace PgResolved
