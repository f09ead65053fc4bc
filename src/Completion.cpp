// Completion: the words Tab offers after the words typed so far.
#include "Completion.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "Condition.h"
#include "Help.h"
#include "Keywords.h"
#include "Tokens.h"

namespace dbms {

namespace {

// The command words: the nine, and with --evaluate those of the statements
// that only look.
Words statementKeywords(const DBEngine& engine) {
    Words words(std::begin(kStatementKeywords), std::end(kStatementKeywords));
    if (engine.options().evaluate) words.insert(words.end(), std::begin(kLookingKeywords), std::end(kLookingKeywords));
    return words;
}

// Save files in the directory part of the word (the working directory when
// it has none), as the word would name them: without the ".txt" ending;
// and the directories there, with a "/" after them, to go on into.
Words saveFileNames(const std::string& word, const ListDirectory& list) {
    const size_t slash = word.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    Words names;
    for (const DirectoryEntry& entry : list(directory)) {
        const std::string& file = entry.name;
        if (entry.directory) {
            names.push_back(directory + file + '/');
        } else if (file.size() > 4 && file.ends_with(".txt")) {
            names.push_back(directory + file.substr(0, file.size() - 4));
        }
    }
    return names;
}

// Inside a WHERE clause whose "WHERE" stands at `whereAt`: a column name
// is expected right after its "(" and after each AND and OR.
Words whereClauseWords(const TokenList& before, size_t whereAt, const Words& columns) {
    const std::string& last = before.back();
    const bool afterOpening = before.size() == whereAt + 2 && last == "(";
    return afterOpening || last == "AND" || last == "OR" ? columns : Words{};
}

Words insertWords(const TokenList& before, const DBEngine& engine) {
    switch (before.size()) {
        case 1:
            return {"INTO"};
        case 2:
            return before[1] == "INTO" ? engine.getTableNames() : Words{};
        case 3:
            return {"VALUES"};
        case 4:
            return before[3] == "VALUES" ? Words{"FROM"} : Words{};
        case 5:
            // Not RELATION: that form only answers "Not yet implemented."
            return before[4] == "FROM" ? Words{"("} : Words{};
        default:
            return {};
    }
}

Words createWords(const TokenList& before) {
    if (before.size() == 1) return {"TABLE"};
    if (before.back() == "PRIMARY") return {"KEY"};
    const bool keyGiven = std::find(before.begin(), before.end(), "PRIMARY") != before.end();
    return before.size() > 3 && before.back() == ")" && !keyGiven ? Words{"PRIMARY"} : Words{};
}

Words deleteWords(const TokenList& before, const DBEngine& engine) {
    if (before.size() == 1) return {"FROM"};
    if (before[1] != "FROM") return {};
    if (before.size() == 2) return engine.getTableNames();
    if (before.size() == 3) return {"WHERE"};
    if (before[3] != "WHERE" || before.size() < 5) return {};
    return whereClauseWords(before, 3, engine.getColumnNames(before[2]));
}

// UPDATE name SET ( column = value , ... ) WHERE ( ... ): column names in
// the assignment list and in the WHERE clause.
Words updateWords(const TokenList& before, const DBEngine& engine) {
    if (before.size() == 1) return engine.getTableNames();
    if (before.size() == 2) return {"SET"};
    if (before[2] != "SET") return {};
    if (before.size() == 3) return {"WHERE"};
    const Words columns = engine.getColumnNames(before[1]);
    if (before[3] == "WHERE") return before.size() < 5 ? Words{} : whereClauseWords(before, 3, columns);
    if (before[3] != "(") return {};
    const auto closing = std::find(before.begin() + 4, before.end(), ")");
    if (closing == before.end()) return before.back() == "(" || before.back() == "," ? columns : Words{};
    const auto whereAt = static_cast<size_t>(closing - before.begin()) + 1;
    if (before.size() == whereAt) return {"WHERE"};
    if (before[whereAt] != "WHERE" || before.size() < whereAt + 2) return {};
    return whereClauseWords(before, whereAt, columns);
}

// Every column name of the catalogue: inside a query's select, project and
// rename the table they belong to is written after them.
Words allColumnNames(const DBEngine& engine) {
    Words names;
    for (const std::string& table : engine.getTableNames()) {
        const Words columns = engine.getColumnNames(table);
        names.insert(names.end(), columns.begin(), columns.end());
    }
    return names;
}

// What a query's words are inside of, innermost last: an expression, a
// condition (of select or a theta join), the column list of project or
// rename, a sort list, the group columns and aggregates of group, or the
// parentheses after join, which may hold a condition or an operand.
enum class QueryPart : uint8_t { expression, condition, columns, sortList, groupColumns, aggregates, afterJoin };

bool isAnyKeyword(const std::string& word, std::initializer_list<std::string_view> lowerCase) {
    return std::any_of(lowerCase.begin(), lowerCase.end(),
                       [&word](std::string_view keyword) { return isKeyword(word, keyword); });
}

// The parts open after the words of the expression, which start at
// `from`, and the part the latest ")" closed.
struct OpenParts {
    std::vector<QueryPart> open = {QueryPart::expression};
    std::optional<QueryPart> closed;
};

OpenParts openParts(const TokenList& before, size_t from) {
    OpenParts parts;
    std::vector<QueryPart>& open = parts.open;
    for (size_t i = from; i < before.size(); ++i) {
        const std::string& word = before[i];
        if (word == ")") {
            parts.closed = open.back();
            if (open.size() > 1) open.pop_back();
            continue;
        }
        if (word != "(") {
            parts.closed.reset();
            continue;
        }
        const std::string& previous = before[i - 1];
        QueryPart part = QueryPart::expression;
        if (isAnyKeyword(previous, {"project", "rename"})) {
            part = QueryPart::columns;
        } else if (isKeyword(previous, "sort")) {
            part = QueryPart::sortList;
        } else if (isKeyword(previous, "group")) {
            part = QueryPart::groupColumns;
        } else if (previous == ")" && parts.closed == QueryPart::groupColumns) {
            part = QueryPart::aggregates;
        } else if (isKeyword(previous, "join")) {
            part = QueryPart::afterJoin;
        } else if (isKeyword(previous, "select") || open.back() == QueryPart::condition ||
                   open.back() == QueryPart::afterJoin) {
            part = QueryPart::condition;
        }
        parts.closed.reset();
        open.push_back(part);
    }
    return parts;
}

bool isOneOf(const std::string& word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The tables and the operators written before their operand.
Words factorWords(const DBEngine& engine) {
    Words words = engine.getTableNames();
    words.insert(words.end(), std::begin(kQueryOperators), std::end(kQueryOperators));
    return words;
}

bool isConditionStart(const std::string& last) {
    return last == "(" || last == "!" || isJoiningWord(last) || isComparatorWord(last) || isKeyword(last, "not");
}

// In an expression: a table (or an operator) where one is due, the joins
// after an operand.
Words expressionWords(const TokenList& before, const DBEngine& engine) {
    const std::string& last = before.back();
    const bool factorDue = isOneOf(last, {kQueryArrow, "+", "-", "*", "&", "/", "("}) ||
                           isAnyKeyword(last, {"join", "semijoin", "antijoin", "distinct"});
    if (factorDue) return factorWords(engine);
    if (last == ")") {
        // A ")" that closed a condition or a list is followed by the operand.
        const std::optional<QueryPart> closed = openParts(before, 2).closed;
        if (closed != QueryPart::expression && closed != QueryPart::groupColumns) return factorWords(engine);
        if (closed == QueryPart::groupColumns) return {};
    } else if (isQueryWord(last)) {
        return {};
    }
    // After an operand: the joins.
    return {std::begin(kJoinWords), std::end(kJoinWords)};
}

// NAME <- EXPRESSION: the operators and table names where a table is due,
// column names where a column is, the words of sort and group.
Words queryWords(const TokenList& before, const DBEngine& engine) {
    const std::string& last = before.back();
    switch (openParts(before, 2).open.back()) {
        case QueryPart::expression:
            return expressionWords(before, engine);
        case QueryPart::afterJoin:
            if (last == "(") {
                Words words = factorWords(engine);
                const Words columns = allColumnNames(engine);
                words.insert(words.end(), columns.begin(), columns.end());
                return words;
            }
            return isConditionStart(last) ? allColumnNames(engine) : Words{};
        case QueryPart::condition:
            return isConditionStart(last) ? allColumnNames(engine) : Words{};
        case QueryPart::columns:
        case QueryPart::groupColumns:
            return isOneOf(last, {"(", ","}) ? allColumnNames(engine) : Words{};
        case QueryPart::sortList:
            if (isOneOf(last, {"(", ","})) return allColumnNames(engine);
            return isKeyword(last, kDescending) ? Words{} : Words{std::string(kDescending)};
        case QueryPart::aggregates:
            if (isOneOf(last, {"(", ","})) return {std::begin(kAggregateWords), std::end(kAggregateWords)};
            return isAnyKeyword(last, {"sum", "min", "max", "avg"}) ? allColumnNames(engine) : Words{};
    }
    return {};
}

}  // namespace

std::vector<DirectoryEntry> listDirectory(const std::string& directory) {
    std::vector<DirectoryEntry> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory.empty() ? "." : directory, error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        entries.push_back({entry->path().filename().string(), entry->is_directory(typeError)});
    }
    return entries;
}

Words candidatesAfter(const TokenList& before, const std::string& word, const DBEngine& engine,
                      const ListDirectory& list) {
    if (before.empty()) return statementKeywords(engine);
    const std::string& command = before.front();
    if (engine.options().evaluate && (command == "DESCRIBE" || command == "HELP")) {
        if (before.size() > 1) return {};
        return command == "HELP" ? helpWords() : engine.getTableNames();
    }
    if (command == "SHOW" || command == "CLOSE") return before.size() == 1 ? engine.getTableNames() : Words{};
    if (command == "OPEN" || command == "SAVE") return before.size() == 1 ? saveFileNames(word, list) : Words{};
    if (command == "INSERT") return insertWords(before, engine);
    if (command == "CREATE") return createWords(before);
    if (command == "DELETE") return deleteWords(before, engine);
    if (command == "UPDATE") return updateWords(before, engine);
    if (engine.options().evaluate && before.size() > 1 && before[1] == kQueryArrow) return queryWords(before, engine);
    return {};
}

size_t wordStart(std::string_view typed) { return lastWordStart(typed); }

Words completionsFor(std::string_view typed, const DBEngine& engine, const ListDirectory& list) {
    const size_t start = wordStart(typed);
    const std::string word(typed.substr(start));
    Words candidates = candidatesAfter(tokenize(typed.substr(0, start), quotedWordsOf(engine)), word, engine, list);
    std::erase_if(candidates, [&word](const std::string& candidate) {
        // A word with white space in it would be read as several words.
        return !candidate.starts_with(word) || holdsWhiteSpace(candidate);
    });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

std::string commonPrefix(const Words& words) {
    std::string prefix = words.front();
    for (const std::string& word : words) {
        const auto [stop, unused] = std::mismatch(prefix.begin(), prefix.end(), word.begin(), word.end());
        prefix.erase(stop, prefix.end());
    }
    return prefix;
}

}  // namespace dbms
