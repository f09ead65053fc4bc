// The one set of white space: each of its bytes separates words alike in
// the tokeniser, in statement entry (the final ";" and the handlers), in
// the query reader and UPDATE under --evaluate, and in completion.
#include <dbms/Completion.h>
#include <dbms/Console.h>
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace dbms {
namespace {

// The white-space bytes, and bytes next to them that are word bytes.
const std::vector<std::pair<std::string, std::string>> kSeparators = {
    {" ", "space"}, {"\t", "tab"}, {"\n", "line feed"}, {"\v", "vertical tab"}, {"\f", "form feed"}, {"\r", "return"},
};

// The statement with each blank replaced by `separator`.
std::string separatedBy(std::string statement, const std::string& separator) {
    for (char& c : statement) {
        if (c == ' ') c = separator[0];
    }
    return statement;
}

// What a session with --evaluate prints for the lines.
std::string outputOf(const std::vector<std::string>& lines) {
    std::ostringstream out;
    DBEngine engine(out);
    Options options;
    options.evaluate = true;
    engine.setOptions(options);
    for (const std::string& line : lines) parse(line, engine);
    return out.str();
}

TEST(WhiteSpace, EverySeparatorReadsAsABlank) {
    const std::vector<std::string> statements = {
        "CREATE TABLE T ( k INTEGER , v VARCHAR(4) ) PRIMARY KEY ( k ) ;",
        "INSERT INTO T VALUES FROM ( 1 , \"a\" ) ;",
        "INSERT INTO T VALUES FROM ( 2 , \"b\" ) ;",
        "UPDATE T SET ( v = c ) WHERE ( k = 2 ) ;",
        "UPDATE T SET ( v c ) ;",
        "DELETE FROM T WHERE ( k < 2 ) ;",
        "R <- select ( k >= 0 ) T ;",
        "S <- project ( nope ) T ;",
        "SHOW T ;",
    };
    const std::string expected = outputOf(statements);
    for (const auto& [separator, name] : kSeparators) {
        std::vector<std::string> lines;
        for (const std::string& statement : statements) lines.push_back(separatedBy(statement, separator) + separator);
        EXPECT_EQ(tokenize(lines.front()), tokenize(statements.front())) << name;
        EXPECT_EQ(outputOf(lines), expected) << name;
    }
}

TEST(WhiteSpace, CompletionSplitsTheTypedWordsAsTheTokeniserDoes) {
    DBEngine engine;
    engine.createTable("Food", {Attribute("Lunch", "VARCHAR", false)});
    const ListDirectory none = [](const std::string&) { return std::vector<DirectoryEntry>{}; };
    for (const auto& [separator, name] : kSeparators) {
        const std::string typed = "SHOW" + separator + "Fo";
        EXPECT_EQ(wordStart(typed), 5U) << name;
        EXPECT_EQ(completionsFor(typed, engine, none), Words{"Food"}) << name;
    }
}

}  // namespace
}  // namespace dbms
