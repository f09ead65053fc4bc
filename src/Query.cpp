// Query: the query language's parser, its checks against the catalogue and
// its evaluation over the catalogue's tables, and UPDATE and DELETE.
#include "Query.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Condition.h"
#include "TableDisplay.h"

namespace dbms {

namespace {

using Words = std::vector<std::string>;

// --------------------------------------------------------------- parsing

// A query expression read and checked: every table named exists, every
// column named is one of its operand's, and the operands of "+" and "-"
// have the same columns. Copies as a value, with its operands.
struct Expression {
    enum class Kind : uint8_t { table, select, project, rename, unite, subtract, cross };
    Kind kind = Kind::table;
    const Relation* table = nullptr;   // table: the catalogue's table
    Condition condition;               // select: resolved against the operand
    Words names;                       // project, rename: the names listed
    std::vector<Expression> operands;  // one, or two for "+", "-" and "*"
    Words columns;                     // the column names of the result
    size_t height = 1;                 // the longest chain of operators below
    size_t position = 0;               // where its operator's word stands
};

// How long a chain of operators may grow: evaluation recurses along it.
constexpr size_t kMostHeight = 1000;

std::optional<Expression> readExpression(WordReader& in, const DBEngine& engine);
std::optional<Expression> readFactor(WordReader& in, const DBEngine& engine);

bool expect(WordReader& in, std::string_view word) {
    return in.accept(word) || in.fail("expected \"" + std::string(word) + "\"");
}

// The one operand of select, project or rename, moved into its list (an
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

std::optional<Expression> tableNamed(WordReader& in, const DBEngine& engine) {
    const std::string& word = in.peek();
    if (in.atEnd() || isQueryWord(word)) {
        in.fail("expected a table");
        return std::nullopt;
    }
    const Relation* table = engine.findTable(word);
    if (table == nullptr) {
        in.fail("unknown table");
        return std::nullopt;
    }
    in.take();
    Expression expression;
    expression.table = table;
    expression.columns = table->getAttributeNames();
    return expression;
}

// "(" COLUMN { "," COLUMN } ")", with where each name stands.
bool readNames(WordReader& in, Words& names, std::vector<size_t>& positions) {
    if (!expect(in, "(")) return false;
    do {
        if (in.atEnd() || isQueryWord(in.peek())) return in.fail("expected a column");
        positions.push_back(in.position());
        names.push_back(in.take());
    } while (in.accept(","));
    return expect(in, ")");
}

std::optional<Expression> readSelect(WordReader& in, const DBEngine& engine) {
    const size_t at = in.position();
    in.take();
    if (!expect(in, "(")) return std::nullopt;
    std::optional<Condition> condition = readCondition(in);
    if (!condition || !expect(in, ")")) return std::nullopt;
    std::optional<Expression> operand = readFactor(in, engine);
    if (!operand || !resolveColumns(*condition, operand->columns, BareWords::unknownColumn, in)) return std::nullopt;
    Expression selected;
    selected.kind = Expression::Kind::select;
    selected.condition = std::move(*condition);
    selected.columns = operand->columns;
    if (!combine(selected, only(std::move(*operand)), in, at)) return std::nullopt;
    return selected;
}

// The columns the engine's projection gives: for each name in turn, every
// column of the operand that bears it. False at the first unknown name.
bool projectedColumns(const Words& names, const std::vector<size_t>& positions, const Words& columns, WordReader& in,
                      Words& projected) {
    for (size_t n = 0; n < names.size(); ++n) {
        const size_t before = projected.size();
        for (const std::string& column : columns) {
            if (column == names[n]) projected.push_back(column);
        }
        if (projected.size() == before) return in.failAt("unknown column", positions[n]);
    }
    return true;
}

std::optional<Expression> readProject(WordReader& in, const DBEngine& engine) {
    const size_t at = in.position();
    in.take();
    Expression projection;
    projection.kind = Expression::Kind::project;
    std::vector<size_t> positions;
    if (!readNames(in, projection.names, positions)) return std::nullopt;
    std::optional<Expression> operand = readFactor(in, engine);
    if (!operand || !projectedColumns(projection.names, positions, operand->columns, in, projection.columns)) {
        return std::nullopt;
    }
    if (!combine(projection, only(std::move(*operand)), in, at)) return std::nullopt;
    return projection;
}

std::optional<Expression> readRename(WordReader& in, const DBEngine& engine) {
    const size_t at = in.position();
    in.take();
    Expression renamed;
    renamed.kind = Expression::Kind::rename;
    std::vector<size_t> positions;
    if (!readNames(in, renamed.names, positions)) return std::nullopt;
    std::optional<Expression> operand = readFactor(in, engine);
    if (!operand) return std::nullopt;
    if (renamed.names.size() != operand->columns.size()) {
        in.failAt("rename needs " + std::to_string(operand->columns.size()) + " names, not " +
                      std::to_string(renamed.names.size()),
                  at);
        return std::nullopt;
    }
    renamed.columns = renamed.names;
    if (!combine(renamed, only(std::move(*operand)), in, at)) return std::nullopt;
    return renamed;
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
    if (in.nextIs("select")) return readSelect(in, engine);
    if (in.nextIs("project")) return readProject(in, engine);
    if (in.nextIs("rename")) return readRename(in, engine);
    return tableNamed(in, engine);
}

// Operands joined by the left-associative operators of one precedence.
template <typename ReadOperand>
std::optional<Expression> readChain(WordReader& in, const DBEngine& engine, bool additive, ReadOperand readOperand) {
    std::optional<Expression> left = readOperand(in, engine);
    while (left && (additive ? in.nextIs("+") || in.nextIs("-") : in.nextIs("*"))) {
        const size_t at = in.position();
        const std::string& word = in.take();
        std::optional<Expression> right = readOperand(in, engine);
        if (!right) return std::nullopt;
        Expression combined;
        if (word == "*") {
            combined.kind = Expression::Kind::cross;
            combined.columns = left->columns;
            combined.columns.insert(combined.columns.end(), right->columns.begin(), right->columns.end());
        } else {
            if (left->columns != right->columns) {
                in.failAt("the tables are not union-compatible", at);
                return std::nullopt;
            }
            combined.kind = word == "+" ? Expression::Kind::unite : Expression::Kind::subtract;
            combined.columns = left->columns;
        }
        std::vector<Expression> operands;
        operands.push_back(std::move(*left));
        operands.push_back(std::move(*right));
        if (!combine(combined, std::move(operands), in, at)) return std::nullopt;
        left = std::move(combined);
    }
    return left;
}

std::optional<Expression> readTerm(WordReader& in, const DBEngine& engine) {
    return readChain(in, engine, false, readFactor);
}

std::optional<Expression> readExpression(WordReader& in, const DBEngine& engine) {
    const NestingGuard nesting(in);
    if (!nesting.ok()) return std::nullopt;
    return readChain(in, engine, true, readTerm);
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
Relation pickRows(Value input, const std::vector<RowIndex>& rows, const StopRequest* stop) {
    if (input.isOwned()) {
        Relation table = input.take();
        std::vector<Attribute> columns = table.takeAttributes();
        for (Attribute& column : columns) {
            const CellStore cells = column.takeValues();
            column.appendCellsAt(cells, rows, stop);
        }
        return Relation("TEMP", std::move(columns));
    }
    const Relation& table = input.view();
    std::vector<Attribute> columns = table.getColumnsWithoutCells();
    for (size_t c = 0; c < columns.size(); ++c) columns[c].appendCellsAt(table.columns()[c].cells(), rows, stop);
    return Relation("TEMP", std::move(columns));
}

// The columns a projection on these names reads, so that a projection of
// a catalogue table copies those alone.
Relation columnsNamed(const Relation& table, const Words& names) {
    std::vector<Attribute> columns;
    for (const Attribute& column : table.columns()) {
        for (const std::string& name : names) {
            if (column.getName() == name) {
                columns.push_back(column);
                break;
            }
        }
    }
    return Relation(table.getTableName(), std::move(columns));
}

Relation renamed(Relation table, const Words& names) {
    std::vector<Attribute> columns = table.takeAttributes();
    for (size_t c = 0; c < columns.size(); ++c) columns[c].setName(names[c]);
    return Relation("TEMP", std::move(columns));
}

Relation evaluateUnary(const Expression& expression, Value input, DBEngine& engine) {
    switch (expression.kind) {
        case Expression::Kind::select: {
            const std::vector<RowIndex> rows = rowsWhere(expression.condition, input.view(), engine.stopRequest());
            return pickRows(std::move(input), rows, engine.stopRequest());
        }
        case Expression::Kind::project:
            return engine.projection(expression.names,
                                     input.isOwned() ? input.take() : columnsNamed(input.view(), expression.names));
        default:
            return renamed(input.take(), expression.names);
    }
}

std::optional<Value> evaluate(const Expression& expression, DBEngine& engine, WordReader& in);

// True when a product of tables of these row counts would hold more than
// kMostRows rows; the test cannot overflow.
bool productTooLarge(RowIndex first, RowIndex second) { return first != 0 && second > kMostRows / first; }

// Nothing (after a failure at the operator) for a product of more rows
// than a table holds.
std::optional<Relation> evaluateBinary(const Expression& expression, Value first, Value second, DBEngine& engine,
                                       WordReader& in) {
    switch (expression.kind) {
        case Expression::Kind::unite:
            return engine.setUnion(first.take(), second.take());
        case Expression::Kind::subtract:
            return engine.difference(first.take(), second.take());
        default:
            if (productTooLarge(first.view().tupleCount(), second.view().tupleCount())) {
                in.failAt("the product would have more than " + std::to_string(kMostRows) + " rows",
                          expression.position);
                return std::nullopt;
            }
            return engine.crossProduct(first.take(), second.take());
    }
}

// Nothing, too, once the stop request is raised (with no failure recorded);
// the work done so far is dropped.
// Precondition: the expression was read and checked against this engine's
// catalogue, which has not changed since.
std::optional<Value> evaluate(const Expression& expression, DBEngine& engine, WordReader& in) {
    if (expression.kind == Expression::Kind::table) return Value::borrow(*expression.table);
    std::optional<Value> first = evaluate(expression.operands[0], engine, in);
    if (!first || engine.stopRequested()) return std::nullopt;
    if (expression.operands.size() == 1) return Value::own(evaluateUnary(expression, std::move(*first), engine));
    std::optional<Value> second = evaluate(expression.operands[1], engine, in);
    if (!second || engine.stopRequested()) return std::nullopt;
    std::optional<Relation> result = evaluateBinary(expression, std::move(*first), std::move(*second), engine, in);
    if (!result) return std::nullopt;
    return Value::own(std::move(*result));
}

// True, with the statement marked as stopped, once the stop request is
// raised: the statement then drops its work.
bool giveUpWhenStopped(DBEngine& engine) {
    if (!engine.stopRequested()) return false;
    engine.setStatementStopped(true);
    return true;
}

// Prints the reader's failure and keeps it as the statement's outcome.
bool reportFailure(const WordReader& in, DBEngine& engine, std::ostream& out) {
    out << in.failureLine() << '\n';
    engine.noteStatementFailure(Status::queryError(in.failureLine()));
    return false;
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

// The indexes of every row of the table, in order.
std::vector<RowIndex> allRows(const Relation& table) {
    std::vector<RowIndex> all(table.tupleCount());
    for (RowIndex r = 0; r < all.size(); ++r) all[r] = r;
    return all;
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
        for (size_t r = 0; r < cells.size(); ++r) {
            changed.push_back(flagged(chosen, r) ? std::string_view(assignment.value) : cells[r]);
        }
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
        for (size_t r = 0; r < cells.size(); ++r) {
            if (!flagged(removed, r)) kept.push_back(cells[r]);
        }
        column.appendCells(std::move(kept));
    }
    table.insertAttributes(std::move(columns));
}

}  // namespace

bool evaluateQuery(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out) {
    WordReader in(words);
    const std::string& name = in.peek();
    if (in.atEnd() || isQueryWord(name)) {
        in.fail("a word of the query language cannot name a result");
        return reportFailure(in, engine, out);
    }
    in.take();
    std::optional<Expression> expression;
    if (expect(in, "<-")) expression = readExpression(in, engine);
    if (!expression || !expectEnd(in, "an operator or \";\"")) return reportFailure(in, engine, out);
    std::optional<Value> value = evaluate(*expression, engine, in);
    if (giveUpWhenStopped(engine)) return true;
    if (!value) return reportFailure(in, engine, out);
    Relation result = value->take();
    result.setTableName(name);
    // Shown before it is stored, so that a display cut short stores nothing.
    displayTable(result, engine.options(), out, engine.stopRequest());
    if (giveUpWhenStopped(engine)) return true;
    engine.storeTable(std::move(result));
    return true;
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
        statement.where ? rowsWhere(*statement.where, *table, engine.stopRequest()) : allRows(*table);
    // The rows are all decided before any changes: a stop changes nothing.
    if (giveUpWhenStopped(engine)) return;
    if (statement.kind == ChangeStatement::Kind::update) {
        setCells(*table, statement.assignments, rows);
    } else {
        removeRows(*table, rows);
    }
}

namespace {

bool apply(const ChangeStatement& statement, DBEngine& engine, std::ostream& out) {
    if (!statement.status.ok()) {
        out << statement.status.message() << '\n';
        return false;
    }
    carryOut(statement, engine);
    return true;
}

}  // namespace

bool applyUpdate(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out) {
    return apply(readUpdate(words, engine), engine, out);
}

bool applyDelete(const std::vector<std::string>& words, DBEngine& engine, std::ostream& out) {
    return apply(readDelete(words, engine), engine, out);
}

}  // namespace dbms
