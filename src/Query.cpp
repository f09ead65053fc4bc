// Query: the query language's parser, its checks against the catalogue and
// its evaluation over the catalogue's tables, and UPDATE and DELETE.
#include "Query.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Condition.h"
#include "Grouping.h"
#include "Joins.h"
#include "Keywords.h"
#include "RowSet.h"
#include "TableDisplay.h"

namespace dbms {

namespace {

using Words = std::vector<std::string>;

// --------------------------------------------------------------- parsing

// A query expression read and checked: every table named exists, every
// column named is one of its operand's, the operands of "+", "-" and "&"
// have the same columns, and the aggregates read INTEGER columns. Copies
// as a value, with its operands.
struct Expression {
    enum class Kind : uint8_t {
        table,
        select,
        project,
        rename,
        distinct,
        sort,
        group,
        unite,
        subtract,
        cross,
        intersect,
        divide,
        naturalJoin,
        thetaJoin,
        semiJoin,
        antiJoin,
    };
    Kind kind = Kind::table;
    const Relation* table = nullptr;  // table: the catalogue's table
    Condition condition;              // select, theta join: resolved against the operands
    Words names;                      // rename: the new name of every column
    std::vector<size_t> picked;       // project: the operand's columns; divide: the divisor's in the dividend
    std::vector<size_t> quotient;     // divide: the dividend's other columns
    std::vector<SortKey> keys;        // sort
    std::vector<size_t> grouped;      // group: the operand's columns
    std::vector<Aggregate> aggregates;
    std::vector<size_t> aggregatePositions;  // where each aggregate's word stands
    JoinColumns join;                        // natural, semi- and anti-join
    std::vector<Expression> operands;        // one, or two for the operators between operands
    ColumnScope scope;                       // the result's column names and their tables
    std::vector<bool> integers;              // whether each result column is of type INTEGER
    size_t height = 1;                       // the longest chain of operators below
    size_t position = 0;                     // where its operator's word stands
    size_t textEnd = 0;                      // after the last word of the operator, its lists included
};

// How long a chain of operators may grow: evaluation recurses along it.
constexpr size_t kMostHeight = 1000;

std::optional<Expression> readExpression(WordReader& in, const DBEngine& engine);
std::optional<Expression> readFactor(WordReader& in, const DBEngine& engine);

bool expect(WordReader& in, std::string_view word) {
    return in.accept(word) || in.fail("expected \"" + std::string(word) + "\"");
}

// The one operand of a prefix operator, moved into its list (an
// initializer list would copy it).
std::vector<Expression> only(Expression operand) {
    std::vector<Expression> operands;
    operands.push_back(std::move(operand));
    return operands;
}

// An operator's result over its operands; false (after a failure at the
// operator's word) when the chain grows too long.
bool combine(Expression& result, std::vector<Expression> operands, WordReader& in, size_t at) {
    result.position = at;
    for (const Expression& operand : operands) result.height = std::max(result.height, operand.height + 1);
    result.operands = std::move(operands);
    return result.height <= kMostHeight || in.failAt("query nested too deeply", at);
}

// The scope and types of the operand's columns at the given indexes.
void takeColumns(Expression& result, const Expression& operand, const std::vector<size_t>& columns) {
    for (const size_t c : columns) {
        result.scope.names.push_back(operand.scope.names[c]);
        result.scope.tables.push_back(operand.scope.tables[c]);
        result.integers.push_back(operand.integers[c]);
    }
}

std::vector<size_t> everyColumn(const Expression& expression) {
    std::vector<size_t> columns(expression.scope.names.size());
    for (size_t c = 0; c < columns.size(); ++c) columns[c] = c;
    return columns;
}

void sameColumns(Expression& result, const Expression& operand) {
    result.scope = operand.scope;
    result.integers = operand.integers;
}

std::optional<Expression> tableNamed(WordReader& in, const DBEngine& engine) {
    const std::string& word = in.peek();
    if (in.atEnd() || isQueryWord(word)) {
        in.fail("expected a table");
        return std::nullopt;
    }
    const Relation* table = engine.findTable(word);
    if (table == nullptr) {
        const std::string near = nearName(word, engine.getTableNames());
        in.fail("unknown table", near.empty() ? std::string() : "did you mean '" + near + "'?");
        return std::nullopt;
    }
    Expression expression;
    expression.position = in.position();
    in.take();
    expression.textEnd = in.position();
    expression.table = table;
    for (const Attribute& column : table->columns()) {
        expression.scope.names.push_back(column.getName());
        expression.scope.tables.push_back({table->getTableName()});
        expression.integers.push_back(column.holdsIntegers());
    }
    return expression;
}

// A word that may name a column or a result: neither the end nor a word
// of the grammar. Taken, with where it stood.
bool readName(WordReader& in, std::string& name, size_t& at, std::string_view what = "a column") {
    if (in.atEnd() || isQueryWord(in.peek())) return in.fail("expected " + std::string(what));
    at = in.position();
    name = in.take();
    return true;
}

// "(" COLUMN { "," COLUMN } ")", with where each name stands; `empty`
// allows "(" ")".
bool readNames(WordReader& in, Words& names, std::vector<size_t>& positions, bool empty = false) {
    if (!expect(in, "(")) return false;
    if (empty && in.accept(")")) return true;
    do {
        std::string name;
        size_t at = 0;
        if (!readName(in, name, at)) return false;
        positions.push_back(at);
        names.push_back(std::move(name));
    } while (in.accept(","));
    return expect(in, ")");
}

// The column the word at `at` names in the scope, or nothing after a
// failure there (with the hint of a near name).
std::optional<size_t> columnAt(const ColumnScope& scope, WordReader& in, size_t at) {
    const std::string& word = in.wordAt(at);
    if (const std::optional<size_t> column = findColumn(scope, word)) return column;
    in.failAt("unknown column", at, unknownColumnHint(word, scope, false));
    return std::nullopt;
}

std::optional<Expression> readSelect(WordReader& in, const DBEngine& engine) {
    const size_t at = in.position();
    in.take();
    if (!expect(in, "(")) return std::nullopt;
    std::optional<Condition> condition = readCondition(in);
    if (!condition || !expect(in, ")")) return std::nullopt;
    const size_t textEnd = in.position();
    std::optional<Expression> operand = readFactor(in, engine);
    if (!operand || !resolveColumns(*condition, operand->scope, BareWords::unknownColumn, in)) return std::nullopt;
    Expression selected;
    selected.kind = Expression::Kind::select;
    selected.textEnd = textEnd;
    selected.condition = std::move(*condition);
    sameColumns(selected, *operand);
    if (!combine(selected, only(std::move(*operand)), in, at)) return std::nullopt;
    return selected;
}

// The columns a projection on the name takes: every column of that name;
// for TABLE.COLUMN that no column is named, every column named COLUMN that
// came from TABLE.
std::vector<size_t> columnsNamed(const ColumnScope& scope, const std::string& word) {
    std::vector<size_t> named;
    for (size_t c = 0; c < scope.names.size(); ++c) {
        if (scope.names[c] == word) named.push_back(c);
    }
    if (!named.empty()) return named;
    const std::optional<size_t> first = findColumn(scope, word);
    if (!first) return named;
    // The first names the table; the others of its name from the same table follow.
    const std::string& name = scope.names[*first];
    const std::string table = word.substr(0, word.size() - name.size() - 1);
    for (size_t c = *first; c < scope.names.size(); ++c) {
        const std::vector<std::string>& from = scope.tables[c];
        if (scope.names[c] == name && std::find(from.begin(), from.end(), table) != from.end()) named.push_back(c);
    }
    return named;
}

std::optional<Expression> readProject(WordReader& in, const DBEngine& engine) {
    const size_t at = in.position();
    in.take();
    Expression projection;
    projection.kind = Expression::Kind::project;
    Words names;
    std::vector<size_t> positions;
    if (!readNames(in, names, positions)) return std::nullopt;
    projection.textEnd = in.position();
    std::optional<Expression> operand = readFactor(in, engine);
    if (!operand) return std::nullopt;
    for (size_t n = 0; n < names.size(); ++n) {
        const std::vector<size_t> named = columnsNamed(operand->scope, names[n]);
        if (named.empty() && !columnAt(operand->scope, in, positions[n])) return std::nullopt;
        projection.picked.insert(projection.picked.end(), named.begin(), named.end());
    }
    takeColumns(projection, *operand, projection.picked);
    if (!combine(projection, only(std::move(*operand)), in, at)) return std::nullopt;
    return projection;
}

// rename ( OLD -> NEW , ... ): the list after its "(", each OLD a column
// of the operand read after it; false after a failure.
bool readPartialRename(WordReader& in, std::vector<std::pair<size_t, std::string>>& renames) {
    do {
        std::string old;
        size_t at = 0;
        if (!readName(in, old, at)) return false;
        if (!expect(in, "->")) return false;
        std::string name;
        size_t nameAt = 0;
        if (!readName(in, name, nameAt, "a name")) return false;
        renames.emplace_back(at, std::move(name));
    } while (in.accept(","));
    return expect(in, ")");
}

std::optional<Expression> readRename(WordReader& in, const DBEngine& engine) {
    const size_t at = in.position();
    in.take();
    Expression renamed;
    renamed.kind = Expression::Kind::rename;
    std::vector<size_t> positions;
    std::vector<std::pair<size_t, std::string>> renames;
    const bool partial = in.nextIs("(") && in.wordAt(in.position() + 2) == "->";
    if (partial) {
        in.take();
        if (!readPartialRename(in, renames)) return std::nullopt;
    } else if (!readNames(in, renamed.names, positions)) {
        return std::nullopt;
    }
    renamed.textEnd = in.position();
    std::optional<Expression> operand = readFactor(in, engine);
    if (!operand) return std::nullopt;
    if (partial) {
        renamed.names = operand->scope.names;
        std::vector<bool> done(renamed.names.size(), false);
        for (const auto& [oldAt, name] : renames) {
            const std::optional<size_t> column = columnAt(operand->scope, in, oldAt);
            if (!column) return std::nullopt;
            if (done[*column]) {
                in.failAt("a column renamed twice", oldAt);
                return std::nullopt;
            }
            done[*column] = true;
            renamed.names[*column] = name;
        }
    } else if (renamed.names.size() != operand->scope.names.size()) {
        in.failAt("rename needs " + std::to_string(operand->scope.names.size()) + " names, not " +
                      std::to_string(renamed.names.size()),
                  at);
        return std::nullopt;
    }
    sameColumns(renamed, *operand);
    renamed.scope.names = renamed.names;
    if (!combine(renamed, only(std::move(*operand)), in, at)) return std::nullopt;
    return renamed;
}

std::optional<Expression> readDistinct(WordReader& in, const DBEngine& engine) {
    const size_t at = in.position();
    in.take();
    Expression distinct;
    distinct.kind = Expression::Kind::distinct;
    distinct.textEnd = in.position();
    std::optional<Expression> operand = readFactor(in, engine);
    if (!operand) return std::nullopt;
    sameColumns(distinct, *operand);
    if (!combine(distinct, only(std::move(*operand)), in, at)) return std::nullopt;
    return distinct;
}

// sort "(" COLUMN [ desc ] { "," COLUMN [ desc ] } ")" factor
std::optional<Expression> readSort(WordReader& in, const DBEngine& engine) {
    const size_t at = in.position();
    in.take();
    Expression sorted;
    sorted.kind = Expression::Kind::sort;
    std::vector<size_t> positions;
    if (!expect(in, "(")) return std::nullopt;
    do {
        std::string name;
        size_t nameAt = 0;
        if (!readName(in, name, nameAt)) return std::nullopt;
        positions.push_back(nameAt);
        sorted.keys.push_back({0, in.acceptKeyword(kDescending)});
    } while (in.accept(","));
    if (!expect(in, ")")) return std::nullopt;
    sorted.textEnd = in.position();
    std::optional<Expression> operand = readFactor(in, engine);
    if (!operand) return std::nullopt;
    for (size_t k = 0; k < positions.size(); ++k) {
        const std::optional<size_t> column = columnAt(operand->scope, in, positions[k]);
        if (!column) return std::nullopt;
        sorted.keys[k].column = *column;
    }
    sameColumns(sorted, *operand);
    if (!combine(sorted, only(std::move(*operand)), in, at)) return std::nullopt;
    return sorted;
}

// AGGREGATE { "," AGGREGATE } ")", after its "(": each with where its word
// and its column stand (the column's at 0 for count).
bool readAggregates(WordReader& in, std::vector<Aggregate>& aggregates, std::vector<size_t>& positions,
                    std::vector<size_t>& columnPositions) {
    static constexpr Aggregate::Kind kKinds[] = {Aggregate::Kind::count, Aggregate::Kind::sum, Aggregate::Kind::min,
                                                 Aggregate::Kind::max, Aggregate::Kind::avg};
    do {
        Aggregate aggregate;
        const size_t at = in.position();
        size_t kind = 0;
        while (kind < std::size(kKinds) && !in.nextIsKeyword(kAggregateWords[kind])) ++kind;
        if (kind == std::size(kKinds)) return in.fail("expected count, sum, min, max or avg");
        in.take();
        aggregate.kind = kKinds[kind];
        size_t columnAt = 0;
        if (aggregate.kind != Aggregate::Kind::count) {
            std::string column;
            if (!readName(in, column, columnAt)) return false;
        }
        size_t nameAt = 0;
        if (!expect(in, "->") || !readName(in, aggregate.name, nameAt, "a name")) return false;
        aggregates.push_back(std::move(aggregate));
        positions.push_back(at);
        columnPositions.push_back(columnAt);
    } while (in.accept(","));
    return expect(in, ")");
}

// group "(" [ COLUMN { "," COLUMN } ] ")" "(" AGGREGATE { "," AGGREGATE } ")" factor
std::optional<Expression> readGroup(WordReader& in, const DBEngine& engine) {
    const size_t at = in.position();
    in.take();
    Expression grouped;
    grouped.kind = Expression::Kind::group;
    Words names;
    std::vector<size_t> positions;
    std::vector<size_t> columnPositions;
    if (!readNames(in, names, positions, true) || !expect(in, "(") ||
        !readAggregates(in, grouped.aggregates, grouped.aggregatePositions, columnPositions)) {
        return std::nullopt;
    }
    grouped.textEnd = in.position();
    std::optional<Expression> operand = readFactor(in, engine);
    if (!operand) return std::nullopt;
    for (const size_t nameAt : positions) {
        const std::optional<size_t> column = columnAt(operand->scope, in, nameAt);
        if (!column) return std::nullopt;
        grouped.grouped.push_back(*column);
    }
    takeColumns(grouped, *operand, grouped.grouped);
    for (size_t a = 0; a < grouped.aggregates.size(); ++a) {
        Aggregate& aggregate = grouped.aggregates[a];
        if (aggregate.kind != Aggregate::Kind::count) {
            const std::optional<size_t> column = columnAt(operand->scope, in, columnPositions[a]);
            if (!column) return std::nullopt;
            if (!operand->integers[*column]) {
                in.failAt(aggregateWord(aggregate.kind) + " needs an INTEGER column", columnPositions[a]);
                return std::nullopt;
            }
            aggregate.column = *column;
        }
        grouped.scope.names.push_back(aggregate.name);
        grouped.scope.tables.emplace_back();
        grouped.integers.push_back(aggregate.kind != Aggregate::Kind::avg);
    }
    if (!combine(grouped, only(std::move(*operand)), in, at)) return std::nullopt;
    return grouped;
}

std::optional<Expression> readParenthesised(WordReader& in, const DBEngine& engine) {
    in.take();
    std::optional<Expression> inner = readExpression(in, engine);
    if (!inner || !expect(in, ")")) return std::nullopt;
    return inner;
}

std::optional<Expression> readFactor(WordReader& in, const DBEngine& engine) {
    const NestingGuard nesting(in);
    if (!nesting.ok()) return std::nullopt;
    if (in.nextIs("(")) return readParenthesised(in, engine);
    if (in.nextIsKeyword("select")) return readSelect(in, engine);
    if (in.nextIsKeyword("project")) return readProject(in, engine);
    if (in.nextIsKeyword("rename")) return readRename(in, engine);
    if (in.nextIsKeyword("distinct")) return readDistinct(in, engine);
    if (in.nextIsKeyword("sort")) return readSort(in, engine);
    if (in.nextIsKeyword("group")) return readGroup(in, engine);
    return tableNamed(in, engine);
}

// After "join": true when the "(" at `open` begins a theta join's
// condition, false when it begins a parenthesised right operand. What the
// parentheses hold directly decides: a comparison operator, and, or, not
// or "!" make a condition; so, inside, does a lone parenthesised part that
// is one.
bool opensCondition(const WordReader& in, size_t open) {
    for (size_t tries = 0; tries < 200; ++tries) {
        size_t depth = 0;
        size_t groups = 0;
        bool onlyGroups = true;
        for (size_t i = open + 1; !in.wordAt(i).empty(); ++i) {
            const std::string& word = in.wordAt(i);
            if (word == "(") {
                if (depth++ == 0) ++groups;
                continue;
            }
            if (word == ")") {
                if (depth-- == 0) break;
                continue;
            }
            if (depth != 0) continue;
            if (isComparatorWord(word) || isJoiningWord(word) || word == "!" || isKeyword(word, "not")) return true;
            onlyGroups = false;
        }
        if (groups != 1 || !onlyGroups || in.wordAt(open + 1) != "(") return false;
        ++open;
    }
    return false;
}

// The scope of a join's result: the columns of the left at the given
// indexes, those of the right at the others; a shared column comes from
// the tables of both.
void joinedColumns(Expression& joined, const Expression& left, const Expression& right, const JoinColumns& columns) {
    takeColumns(joined, left, columns.leftKey);
    for (size_t k = 0; k < columns.rightKey.size(); ++k) {
        const std::vector<std::string>& from = right.scope.tables[columns.rightKey[k]];
        std::vector<std::string>& tables = joined.scope.tables[k];
        tables.insert(tables.end(), from.begin(), from.end());
    }
    takeColumns(joined, left, columns.leftRest);
    takeColumns(joined, right, columns.rightRest);
}

// The two operands of an operator between them, moved into its list.
bool combineTwo(Expression& result, Expression left, Expression right, WordReader& in, size_t at) {
    std::vector<Expression> operands;
    operands.push_back(std::move(left));
    operands.push_back(std::move(right));
    return combine(result, std::move(operands), in, at);
}

// joined := factor { join factor }, join := "join" [ "(" condition ")" ]
// | "semijoin" | "antijoin".
std::optional<Expression> readJoined(WordReader& in, const DBEngine& engine) {
    std::optional<Expression> left = readFactor(in, engine);
    while (left && (in.nextIsKeyword("join") || in.nextIsKeyword("semijoin") || in.nextIsKeyword("antijoin"))) {
        const size_t at = in.position();
        Expression joined;
        joined.kind = in.nextIsKeyword("join")       ? Expression::Kind::naturalJoin
                      : in.nextIsKeyword("semijoin") ? Expression::Kind::semiJoin
                                                     : Expression::Kind::antiJoin;
        in.take();
        std::optional<Condition> condition;
        if (joined.kind == Expression::Kind::naturalJoin && in.nextIs("(") && opensCondition(in, in.position())) {
            in.take();
            joined.kind = Expression::Kind::thetaJoin;
            condition = readCondition(in);
            if (!condition || !expect(in, ")")) return std::nullopt;
        }
        joined.textEnd = in.position();
        std::optional<Expression> right = readFactor(in, engine);
        if (!right) return std::nullopt;
        if (joined.kind == Expression::Kind::thetaJoin) {
            takeColumns(joined, *left, everyColumn(*left));
            takeColumns(joined, *right, everyColumn(*right));
            if (!resolveColumns(*condition, joined.scope, BareWords::unknownColumn, in)) return std::nullopt;
            joined.condition = std::move(*condition);
        } else {
            joined.join = joinColumns(left->scope.names, right->scope.names);
            if (joined.kind == Expression::Kind::naturalJoin) {
                joinedColumns(joined, *left, *right, joined.join);
            } else {
                sameColumns(joined, *left);
            }
        }
        if (!combineTwo(joined, std::move(*left), std::move(*right), in, at)) return std::nullopt;
        left = std::move(joined);
    }
    return left;
}

// A / B: B's columns among A's, and A's others.
bool divisionColumns(Expression& quotient, const Expression& dividend, const Expression& divisor, WordReader& in,
                     size_t at) {
    const Words& names = dividend.scope.names;
    for (const std::string& name : divisor.scope.names) {
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) {
            return in.failAt("the left table has no column '" + name + "' of the right", at);
        }
        quotient.picked.push_back(static_cast<size_t>(found - names.begin()));
    }
    const Words& divisorNames = divisor.scope.names;
    for (size_t c = 0; c < names.size(); ++c) {
        if (std::find(divisorNames.begin(), divisorNames.end(), names[c]) == divisorNames.end()) {
            quotient.quotient.push_back(c);
        }
    }
    takeColumns(quotient, dividend, quotient.quotient);
    return true;
}

// term := joined { ( "*" | "&" | "/" ) joined }
std::optional<Expression> readTerm(WordReader& in, const DBEngine& engine) {
    std::optional<Expression> left = readJoined(in, engine);
    while (left && (in.nextIs("*") || in.nextIs("&") || in.nextIs("/"))) {
        const size_t at = in.position();
        const std::string& word = in.take();
        std::optional<Expression> right = readJoined(in, engine);
        if (!right) return std::nullopt;
        Expression combined;
        combined.textEnd = at + 1;
        if (word == "*") {
            combined.kind = Expression::Kind::cross;
            takeColumns(combined, *left, everyColumn(*left));
            takeColumns(combined, *right, everyColumn(*right));
        } else if (word == "&") {
            if (left->scope.names != right->scope.names) {
                in.failAt("the tables are not union-compatible", at);
                return std::nullopt;
            }
            combined.kind = Expression::Kind::intersect;
            sameColumns(combined, *left);
        } else {
            combined.kind = Expression::Kind::divide;
            if (!divisionColumns(combined, *left, *right, in, at)) return std::nullopt;
        }
        if (!combineTwo(combined, std::move(*left), std::move(*right), in, at)) return std::nullopt;
        left = std::move(combined);
    }
    return left;
}

// expression := term { ( "+" | "-" ) term }
std::optional<Expression> readExpression(WordReader& in, const DBEngine& engine) {
    const NestingGuard nesting(in);
    if (!nesting.ok()) return std::nullopt;
    std::optional<Expression> left = readTerm(in, engine);
    while (left && (in.nextIs("+") || in.nextIs("-"))) {
        const size_t at = in.position();
        const std::string& word = in.take();
        std::optional<Expression> right = readTerm(in, engine);
        if (!right) return std::nullopt;
        if (left->scope.names != right->scope.names) {
            in.failAt("the tables are not union-compatible", at);
            return std::nullopt;
        }
        Expression combined;
        combined.kind = word == "+" ? Expression::Kind::unite : Expression::Kind::subtract;
        combined.textEnd = at + 1;
        sameColumns(combined, *left);
        if (!combineTwo(combined, std::move(*left), std::move(*right), in, at)) return std::nullopt;
        left = std::move(combined);
    }
    return left;
}

// The lone ";" that ends every statement, and nothing after it.
bool expectEnd(WordReader& in, const std::string& what) { return in.expectEnd(what); }

// ------------------------------------------------------------ evaluation

// A table during evaluation: a catalogue table read in place, or a table
// this query made, owned. Copying an owned value copies its table.
class Value {
public:
    static Value borrow(const Relation& table) {
        Value value;
        value.borrowed = &table;
        return value;
    }
    static Value own(Relation table) {
        Value value;
        value.owned.emplace(std::move(table));
        return value;
    }
    bool isOwned() const { return owned.has_value(); }
    const Relation& view() const {
        if (owned) return *owned;
        return *borrowed;
    }
    // The table itself when owned, else a copy of the catalogue's table.
    Relation take() {
        if (owned) return std::move(*owned);
        return *borrowed;
    }

private:
    Value() = default;
    const Relation* borrowed = nullptr;
    std::optional<Relation> owned;
};

// The table's rows at the ascending indexes; a catalogue table gives up
// copies of those rows alone. Partial once `stop` is requested.
Relation pickRows(Value input, const std::vector<RowIndex>& rows, const StopRequest* stop, ThreadPool* pool) {
    if (input.isOwned()) {
        Relation table = input.take();
        ColumnCells source = takeCells(table);
        std::vector<Attribute> columns = std::move(source.columns);
        gatherColumns(columns, cellsOf(source), rows, stop, pool, &source.cells);
        return Relation("TEMP", std::move(columns));
    }
    return rowsAt(input.view(), rows, stop, pool);
}

// The columns at the indexes, in that order: an owned table's columns are
// moved at their last use, a catalogue table's copied. The copies stay on
// one thread: a column's copy is bound by memory, and copies on the pool's
// threads took longer than on one (bench/ThreadsBenchmark.cpp).
Relation projected(Value input, const std::vector<size_t>& picked) {
    const bool owned = input.isOwned();
    std::vector<Attribute> source = owned ? input.take().takeAttributes() : std::vector<Attribute>{};
    const std::vector<Attribute>& from = owned ? source : input.view().columns();
    std::vector<size_t> lastUse(from.size(), picked.size());
    for (size_t p = 0; p < picked.size(); ++p) lastUse[picked[p]] = p;
    std::vector<Attribute> columns;
    columns.reserve(picked.size());
    for (size_t p = 0; p < picked.size(); ++p) {
        const size_t c = picked[p];
        if (owned && lastUse[c] == p) {
            columns.push_back(std::move(source[c]));
        } else {
            columns.push_back(from[c]);
        }
    }
    return Relation("TEMP", std::move(columns));
}

Relation renamed(Relation table, const Words& names) {
    std::vector<Attribute> columns = table.takeAttributes();
    for (size_t c = 0; c < columns.size(); ++c) columns[c].setName(names[c]);
    return Relation("TEMP", std::move(columns));
}

// The row count each node of an expression gave, for EXPLAIN.
using RowCounts = std::unordered_map<const Expression*, size_t>;

// Nothing (after a failure at the operator) when an operator cannot give
// its result: an aggregate over a cell that is no integer, or a sum out of
// range.
std::optional<Relation> evaluateUnary(const Expression& expression, Value input, DBEngine& engine, WordReader& in) {
    const StopRequest* stop = engine.stopRequest();
    ThreadPool* pool = engine.threadPool();
    switch (expression.kind) {
        case Expression::Kind::select: {
            const std::vector<RowIndex> rows = rowsWhere(expression.condition, input.view(), stop, pool);
            return pickRows(std::move(input), rows, stop, pool);
        }
        case Expression::Kind::project:
            return projected(std::move(input), expression.picked);
        case Expression::Kind::distinct:
            return distinctRows(input.view(), stop, pool);
        case Expression::Kind::sort:
            return sortRows(input.view(), expression.keys, stop, pool);
        case Expression::Kind::group: {
            Relation result("TEMP");
            const Status status =
                groupRows(input.view(), expression.grouped, expression.aggregates, &result, stop, pool);
            if (status.ok()) return result;
            // The aggregate the failure names.
            size_t at = expression.position;
            for (size_t a = 0; a < expression.aggregates.size(); ++a) {
                if (status.message().starts_with(aggregateWord(expression.aggregates[a].kind))) {
                    at = expression.aggregatePositions[a];
                    break;
                }
                if (expression.aggregates[a].kind == Aggregate::Kind::sum && status.message().starts_with("the sum")) {
                    at = expression.aggregatePositions[a];
                    break;
                }
            }
            in.failAt(status.message(), at);
            return std::nullopt;
        }
        default:
            return renamed(input.take(), expression.names);
    }
}

std::optional<Value> evaluate(const Expression& expression, DBEngine& engine, WordReader& in, RowCounts* counts);

// True when a product of tables of these row counts would hold more than
// kMostRows rows; the test cannot overflow.
bool productTooLarge(RowIndex first, RowIndex second) { return first != 0 && second > kMostRows / first; }

// Nothing (after a failure at the operator) for a product or join of more
// rows than a table holds.
std::optional<Relation> evaluateBinary(const Expression& expression, Value first, Value second, DBEngine& engine,
                                       WordReader& in) {
    const StopRequest* stop = engine.stopRequest();
    Relation result("TEMP");
    Status status;
    switch (expression.kind) {
        case Expression::Kind::unite:
            return engine.setUnion(first.take(), second.take());
        case Expression::Kind::subtract:
            return engine.difference(first.take(), second.take());
        case Expression::Kind::intersect:
            return intersect(first.view(), second.view(), stop, engine.threadPool());
        case Expression::Kind::divide:
            return divide(first.view(), second.view(), expression.picked, expression.quotient, stop);
        case Expression::Kind::semiJoin:
        case Expression::Kind::antiJoin:
            return semiJoin(first.view(), second.view(), expression.join, expression.kind == Expression::Kind::antiJoin,
                            stop);
        case Expression::Kind::thetaJoin:
            status = thetaJoin(first.view(), second.view(), expression.condition, &result, stop);
            break;
        case Expression::Kind::naturalJoin:
            // With no shared name it is the product, whose columns repeat
            // the operands' cells instead of copying them row by row.
            if (!expression.join.leftKey.empty()) {
                status = naturalJoin(first.view(), second.view(), expression.join, &result, stop, engine.threadPool());
                break;
            }
            [[fallthrough]];
        default:
            if (productTooLarge(first.view().tupleCount(), second.view().tupleCount())) {
                in.failAt("the product would have more than " + std::to_string(kMostRows) + " rows",
                          expression.position);
                return std::nullopt;
            }
            return engine.crossProduct(first.take(), second.take());
    }
    if (!status.ok()) {
        in.failAt(status.message(), expression.position);
        return std::nullopt;
    }
    return result;
}

// Nothing, too, once the stop request is raised (with no failure recorded);
// the work done so far is dropped. With `counts`, each node's row count is
// kept there.
// Precondition: the expression was read and checked against this engine's
// catalogue, which has not changed since.
std::optional<Value> evaluate(const Expression& expression, DBEngine& engine, WordReader& in, RowCounts* counts) {
    std::optional<Value> value;
    if (expression.kind == Expression::Kind::table) {
        value = Value::borrow(*expression.table);
    } else {
        std::optional<Value> first = evaluate(expression.operands[0], engine, in, counts);
        if (!first || engine.stopRequested()) return std::nullopt;
        std::optional<Relation> result;
        if (expression.operands.size() == 1) {
            result = evaluateUnary(expression, std::move(*first), engine, in);
        } else {
            std::optional<Value> second = evaluate(expression.operands[1], engine, in, counts);
            if (!second || engine.stopRequested()) return std::nullopt;
            result = evaluateBinary(expression, std::move(*first), std::move(*second), engine, in);
        }
        if (!result || engine.stopRequested()) return std::nullopt;
        value = Value::own(std::move(*result));
    }
    if (counts != nullptr) (*counts)[&expression] = value->view().tupleCount();
    return value;
}

// True, with the statement marked as stopped, once the stop request is
// raised: the statement then drops its work.
bool giveUpWhenStopped(DBEngine& engine) {
    if (!engine.stopRequested()) return false;
    engine.setStatementStopped(true);
    return true;
}

// Prints the reader's failure and keeps it as the statement's outcome,
// which it returns.
Status reportFailure(const WordReader& in, DBEngine& engine, std::ostream& out) {
    Status failure = Status::queryError(in.failureLine());
    out << failure.message() << '\n';
    engine.noteStatementFailure(failure);
    return failure;
}

// What became of a statement whose evaluation gave nothing: it was stopped,
// or it failed with the reader's failure (already printed).
Status outcomeWithoutResult(const WordReader& in, const DBEngine& engine) {
    return engine.statementStopped() ? Status::stopped() : Status::queryError(in.failureLine());
}

// Reads `EXPRESSION ;` from the reader's position and evaluates it; nothing
// after a failure (printed) or a stop (the statement marked as stopped).
std::optional<Relation> readAndEvaluate(WordReader& in, DBEngine& engine, std::ostream& out,
                                        std::optional<Expression>& expression, RowCounts* counts) {
    expression = readExpression(in, engine);
    if (!expression || !expectEnd(in, "an operator or \";\"")) {
        reportFailure(in, engine, out);
        return std::nullopt;
    }
    std::optional<Value> value = evaluate(*expression, engine, in, counts);
    if (giveUpWhenStopped(engine)) return std::nullopt;
    if (!value) {
        reportFailure(in, engine, out);
        return std::nullopt;
    }
    return value->take();
}

// The words from `first` up to `last`, a blank between each two.
std::string wordsBetween(const Words& words, size_t first, size_t last) {
    std::string text;
    for (size_t i = first; i < last && i < words.size(); ++i) {
        if (i != first) text += ' ';
        text += words[i];
    }
    return text;
}

// One line per node, the root first, each indented by two blanks per depth.
void printTree(const Expression& expression, const Words& words, const RowCounts& counts, size_t depth,
               std::ostream& out) {
    out << std::string(2 * depth, ' ') << wordsBetween(words, expression.position, expression.textEnd) << " [";
    for (size_t c = 0; c < expression.scope.names.size(); ++c) out << (c == 0 ? "" : ", ") << expression.scope.names[c];
    const auto found = counts.find(&expression);
    const size_t rows = found == counts.end() ? 0 : found->second;
    out << "] " << rows << (rows == 1 ? " row\n" : " rows\n");
    for (const Expression& operand : expression.operands) printTree(operand, words, counts, depth + 1, out);
}

// --------------------------------------------------------- UPDATE, DELETE

// The table named by the next word, which is taken in any case; nothing
// (after a failure at the word) when the catalogue has no such table.
const Relation* readTableToChange(WordReader& in, const DBEngine& engine) {
    const Relation* table = engine.findTable(in.peek());
    if (table == nullptr) in.fail(in.atEnd() ? "expected a table" : "unknown table");
    in.take();
    return table;
}

bool isPunctuation(const std::string& word) { return word == "(" || word == ")" || word == "," || word == ";"; }

// A value as INSERT INTO reads it: a quoted word is text without its
// quotes, which an INTEGER column does not take; other words as they are.
// Precondition: a word is left. The word is taken in any case.
void readValue(WordReader& in, const Attribute& column, std::string& value) {
    const std::string& word = in.peek();
    if (isPunctuation(word)) {
        in.fail("expected a value");
    } else if (word.starts_with('"')) {
        if (column.holdsIntegers()) in.fail("a quoted value for an INTEGER column");
        value = unquoted(word);
    } else {
        value = word;
    }
    in.take();
}

// The first column of the table named by the next word, which is taken.
// Precondition: a word is left.
size_t readColumn(WordReader& in, const Relation* table) {
    const std::vector<Attribute> none;
    const std::vector<Attribute>& columns = table != nullptr ? table->columns() : none;
    size_t column = 0;
    while (column < columns.size() && columns[column].getName() != in.peek()) ++column;
    if (column == columns.size()) in.fail("unknown column");
    in.take();
    return column;
}

// "(" { COLUMN "=" VALUE [ "," ] } ")", read after its "(". The statement's
// syntax errors go to the record: a column with no "=" after it is "2" and
// the list goes on; a list that runs out is "3" and ends the reading
// (false). The first word the query grammar refuses fails the reader.
bool readAssignmentList(WordReader& in, const Relation* table, ChangeStatement& statement) {
    while (!in.nextIs(")")) {
        statement.wordsRead = in.position();
        if (in.atEnd()) {
            in.fail("expected a column");
            statement.syntaxErrors.emplace_back("3");
            return false;
        }
        ChangeStatement::Assignment assignment;
        assignment.column = readColumn(in, table);
        if (in.accept("=")) {
            if (in.atEnd()) {
                statement.wordsRead = in.position();
                in.fail("expected a value");
                statement.syntaxErrors.emplace_back("3");
                return false;
            }
            if (in.failed()) {
                in.take();
            } else {
                readValue(in, table->columns()[assignment.column], assignment.value);
            }
        } else {
            expect(in, "=");
            statement.syntaxErrors.emplace_back("2");
        }
        in.accept(",");
        statement.assignments.push_back(std::move(assignment));
    }
    statement.wordsRead = in.position();
    in.take();
    return true;
}

// [ WHERE "(" condition ")" ] ";" with the condition resolved against the
// table; a bare word that names no column is text. Read only while the
// reader has not failed: the table is known then.
void readWhere(WordReader& in, const Relation* table, ChangeStatement& statement) {
    if (in.failed()) return;
    if (in.accept("WHERE")) {
        if (!expect(in, "(")) return;
        statement.where = readCondition(in);
        if (!statement.where || !expect(in, ")")) return;
        if (!resolveColumns(*statement.where, table->getAttributeNames(), BareWords::text, in)) return;
    }
    expectEnd(in, "WHERE or \";\"");
}

// The record with the reader's first failure, if any, as its status.
ChangeStatement finished(ChangeStatement statement, const WordReader& in) {
    if (in.failed()) statement.status = Status::queryError(in.failureLine());
    return statement;
}

// A flag for each of the table's rows: 1 at the given row indexes.
std::vector<uint8_t> rowFlags(const Relation& table, const std::vector<RowIndex>& rows) {
    std::vector<uint8_t> flags(table.tupleCount(), 0);
    for (const RowIndex r : rows) {
        if (r < flags.size()) flags[r] = 1;
    }
    return flags;
}

bool flagged(const std::vector<uint8_t>& flags, size_t row) { return row < flags.size() && flags[row] != 0; }

// Precondition: every assignment names a column of the table.
void setCells(Relation& table, const std::vector<ChangeStatement::Assignment>& assignments,
              const std::vector<RowIndex>& rows) {
    const std::vector<uint8_t> chosen = rowFlags(table, rows);
    std::vector<Attribute> columns = table.takeAttributes();
    for (const ChangeStatement::Assignment& assignment : assignments) {
        Attribute& column = columns[assignment.column];
        const CellStore cells = column.takeValues();
        CellStore changed;
        size_t r = 0;
        cells.forEach(0, cells.size(), [&](std::string_view cell) {
            changed.push_back(flagged(chosen, r++) ? std::string_view(assignment.value) : cell);
        });
        column.appendCells(std::move(changed));
    }
    table.insertAttributes(std::move(columns));
}

// Precondition: the row indexes are ascending and below the table's tuple count.
void removeRows(Relation& table, const std::vector<RowIndex>& rows) {
    const std::vector<uint8_t> removed = rowFlags(table, rows);
    std::vector<Attribute> columns = table.takeAttributes();
    for (Attribute& column : columns) {
        const CellStore cells = column.takeValues();
        CellStore kept;
        size_t r = 0;
        cells.forEach(0, cells.size(), [&](std::string_view cell) {
            if (!flagged(removed, r++)) kept.push_back(cell);
        });
        column.appendCells(std::move(kept));
    }
    table.insertAttributes(std::move(columns));
}

}  // namespace

Status evaluateQuery(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out) {
    WordReader in(words);
    const std::string& name = in.peek();
    if (in.atEnd() || isQueryWord(name)) {
        in.fail("a word of the query language cannot name a result");
        return reportFailure(in, engine, out);
    }
    in.take();
    if (!expect(in, "<-")) return reportFailure(in, engine, out);
    std::optional<Expression> expression;
    std::optional<Relation> result = readAndEvaluate(in, engine, out, expression, nullptr);
    if (!result) return outcomeWithoutResult(in, engine);
    result->setTableName(name);
    // Shown before it is stored, so that a display cut short stores nothing.
    displayTable(*result, engine.options(), out, engine.stopRequest(), engine.threadPool());
    if (giveUpWhenStopped(engine)) return Status::stopped();
    engine.storeTable(std::move(*result));
    return Status();
}

Status showExpression(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out,
                      std::optional<Relation>* shown) {
    WordReader in(words);
    std::optional<Expression> expression;
    std::optional<Relation> result = readAndEvaluate(in, engine, out, expression, nullptr);
    if (!result) return outcomeWithoutResult(in, engine);
    result->setTableName(wordsBetween(words, 0, words.size() - 1));
    displayTable(*result, engine.options(), out, engine.stopRequest(), engine.threadPool());
    if (giveUpWhenStopped(engine)) return Status::stopped();
    if (shown != nullptr) *shown = std::move(*result);
    return Status();
}

Status explainQuery(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out) {
    WordReader in(words);
    if (in.wordAt(1) == kQueryArrow) {
        if (isQueryWord(in.peek())) {
            in.fail("a word of the query language cannot name a result");
            return reportFailure(in, engine, out);
        }
        in.take();
        in.take();
    }
    std::optional<Expression> expression;
    RowCounts counts;
    std::optional<Relation> result = readAndEvaluate(in, engine, out, expression, &counts);
    if (!result) return outcomeWithoutResult(in, engine);
    printTree(*expression, words, counts, 0, out);
    return Status();
}

ChangeStatement readUpdate(const std::vector<std::string>& words, const DBEngine& engine) {
    WordReader in(words);
    ChangeStatement statement;
    statement.kind = ChangeStatement::Kind::update;
    const Relation* table = readTableToChange(in, engine);
    statement.table = words.empty() ? std::string() : words.front();
    statement.wordsRead = in.position();
    if (!in.nextIs("SET")) {
        expect(in, "SET");
        statement.syntaxErrors.emplace_back("1");
        return finished(std::move(statement), in);
    }
    in.take();
    statement.wordsRead = in.position();
    // Without "(" no assignment is read, and no syntax error is told.
    if (expect(in, "(") && readAssignmentList(in, table, statement)) readWhere(in, table, statement);
    return finished(std::move(statement), in);
}

ChangeStatement readDelete(const std::vector<std::string>& words, const DBEngine& engine) {
    WordReader in(words);
    ChangeStatement statement;
    statement.kind = ChangeStatement::Kind::remove;
    if (!expect(in, "FROM")) {
        statement.syntaxErrors.emplace_back();
        return finished(std::move(statement), in);
    }
    statement.wordsRead = in.position();
    statement.table = in.peek();
    const Relation* table = readTableToChange(in, engine);
    readWhere(in, table, statement);
    return finished(std::move(statement), in);
}

void carryOut(const ChangeStatement& statement, DBEngine& engine) {
    Relation* table = engine.findTable(statement.table);
    if (table == nullptr || !statement.status.ok()) return;
    const std::vector<RowIndex> rows =
        statement.where ? rowsWhere(*statement.where, *table, engine.stopRequest(), engine.threadPool())
                        : rowsInOrder(table->tupleCount());
    // The rows are all decided before any changes: a stop changes nothing.
    if (giveUpWhenStopped(engine)) return;
    if (statement.kind == ChangeStatement::Kind::update) {
        setCells(*table, statement.assignments, rows);
    } else {
        removeRows(*table, rows);
    }
}

namespace {

Status apply(const ChangeStatement& statement, DBEngine& engine, std::ostream& out) {
    if (!statement.status.ok()) {
        out << statement.status.message() << '\n';
        return statement.status;
    }
    carryOut(statement, engine);
    return engine.statementStopped() ? Status::stopped() : Status();
}

}  // namespace

Status applyUpdate(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out) {
    return apply(readUpdate(words, engine), engine, out);
}

Status applyDelete(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out) {
    return apply(readDelete(words, engine), engine, out);
}

}  // namespace dbms
