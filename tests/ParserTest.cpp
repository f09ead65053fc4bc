// Unit tests of the statement parser where the console alone cannot show
// the fault: the tokeniser, the declared-size reader, the parse records,
// what CREATE TABLE hands the engine (keys and sizes never displayed),
// handlers given token lists cut short, and the line reader.
#include <dbms/Console.h>
#include <dbms/Help.h>
#include <dbms/Parser.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "ConsoleRun.h"
#include "OutputCapture.h"

namespace {

using namespace dbms;

// Splits with stream extraction instead of tokenize, so the handler tests that build their lists
// here do not rest on the tokeniser. A quoted text with blanks comes out in pieces: "a b" gives
// the two tokens "a and b", each keeping its one quote.
TokenList words(const std::string& text) {
    std::istringstream in(text);
    TokenList tokens;
    for (std::string word; in >> word;) tokens.push_back(word);
    return tokens;
}

// ---------------------------------------------------------------- tokenize

struct TokenizeCase {
    std::string line;
    TokenList tokens;
};

// Only white space separates words: punctuation touching a word stays part of it, so Food; is one
// token while Food ; is two. Runs of blanks and blanks at either end yield no empty tokens.
TEST(Tokenize, SplitsAtEverySortOfWhiteSpaceOnly) {
    const std::vector<TokenizeCase> cases = {
        {"", {}},
        {" \t\n\v\f\r", {}},
        {"SHOW Food ;", {"SHOW", "Food", ";"}},
        {"\t\vSHOW\f\fFood\r\n;\r", {"SHOW", "Food", ";"}},
        {"SHOW Food;", {"SHOW", "Food;"}},
        {"( \"Turkey Sandwich\" )", {"(", "\"Turkey", "Sandwich\"", ")"}},
        {"a", {"a"}},
        {"  a  ", {"a"}},
        {"x\x01y \xC3\xA9", {"x\x01y", "\xC3\xA9"}},
    };
    for (const TokenizeCase& c : cases) EXPECT_EQ(tokenize(c.line), c.tokens) << "line: " << c.line;
}

TEST(Tokenize, MatchesAPlainSplitOnRandomBytes) {
    // Words are found several bytes at a time; bytes just below '!' that are
    // no white space (control bytes) and high bytes must stay inside words,
    // at every position within those steps.
    // The sixteen bytes include a NUL.
    const std::string alphabet = std::string(" \t\n\v\f\r\x01\x08\x0e\x1f !\x7f\x80\xff", 16) + "ab\"(;";
    // The fixed seed, with plain remainders in place of a library distribution, gives the same
    // lines on every run, so the round number in a failure message is enough to reproduce it.
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 39, so the empty line occurs too, and words start and end at many
        // different offsets.
        std::string line(random() % 40, ' ');
        for (char& c : line) c = alphabet[random() % alphabet.size()];
        TokenList expected;
        std::string word;
        // The blank added at the end makes the last word go through the same flush as the others;
        // without it a line ending in a word would lose that word from the expected list.
        for (const char c : line + ' ') {
            // The range from tab to carriage return covers the five control characters that count
            // as white space. High bytes fall outside it whether char is signed or not.
            const bool blank = c == ' ' || (c >= '\t' && c <= '\r');
            if (!blank) word.push_back(c);
            if (blank && !word.empty()) {
                expected.push_back(word);
                word.clear();
            }
        }
        ASSERT_EQ(tokenize(line), expected) << "round " << round;
    }
}

// With --evaluate (QuotedWords::quotedWhole): a quoted text is one word.
TEST(Tokenize, QuotedWholeReadsAQuotedTextWithWhiteSpaceAsOneWord) {
    // An opening word is joined up to the first later word that ends in a quote, even if that word
    // also starts with one. In the last case "a is closed by "b", which leaves c" as a word of its
    // own. A quote standing alone opens a text, while the pair "" is already complete.
    const std::vector<TokenizeCase> cases = {
        {"( \"Turkey Sandwich\" )", {"(", "\"Turkey Sandwich\"", ")"}},
        {"\"a  \t b\" c", {"\"a  \t b\"", "c"}},
        {"\" a \"", {"\" a \""}},
        {"\"it\"s here\" x", {"\"it\"s here\"", "x"}},
        {"\"x\" \"y z\"", {"\"x\"", "\"y z\""}},
        {"\"\" \"", {"\"\"", "\""}},
        {"\"a , b\" , \"c\"", {"\"a , b\"", ",", "\"c\""}},
        // No word after it closes the quote: read as blanks split it.
        {"\"a b c", {"\"a", "b", "c"}},
        {"\"a b\" \"c d", {"\"a b\"", "\"c", "d"}},
        {"\"a \"b c", {"\"a", "\"b", "c"}},
        {"\"a \"b\" c\"", {"\"a \"b\"", "c\""}},
    };
    for (const TokenizeCase& c : cases) {
        EXPECT_EQ(tokenize(c.line, QuotedWords::quotedWhole), c.tokens) << "line: " << c.line;
    }
}

// Checks three functions against one slow but plain model: the quoted tokenize, unclosedQuote and
// scanQuotedTexts must agree on the same line.
TEST(Tokenize, QuotedWholeMatchesAPlainReadingOnRandomBytes) {
    // The quote appears three times among ten characters, so about three in ten are quotes and
    // opened, closed and nested texts are all frequent.
    const std::string alphabet = " \t\r\"\"\"ab;(";
    std::mt19937 random(23);
    for (int round = 0; round < 5000; ++round) {
        std::string line(random() % 30, ' ');
        for (char& c : line) c = alphabet[random() % alphabet.size()];
        // The words as blanks split them, each with where it stands.
        std::vector<std::pair<size_t, size_t>> spans;
        for (size_t i = 0; i < line.size();) {
            // These three are the only blanks the alphabet holds, so the model needs no test for
            // the others.
            if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
            // Spans are half open, from the first byte of a word to one past its last, and are
            // never empty. That is why reading the byte at second - 1 further down is in range.
            spans.emplace_back(start, i);
        }
        TokenList expected;
        for (size_t w = 0; w < spans.size(); ++w) {
            const std::string word = line.substr(spans[w].first, spans[w].second - spans[w].first);
            size_t last = w;
            // The size test matters for a lone quote: it both starts and ends with a quote, yet it
            // opens a text and does not close itself.
            if (word[0] == '"' && (word.size() < 2 || word.back() != '"')) {
                // The nearest closing word wins. If the loop finds none, last still equals w and
                // the opening word is kept as it stands.
                for (size_t later = w + 1; later < spans.size(); ++later) {
                    if (line[spans[later].second - 1] == '"') {
                        last = later;
                        break;
                    }
                }
            }
            // Cutting from the original line, not gluing words together, keeps the exact blanks
            // inside the quotes, tabs and runs of spaces included.
            expected.push_back(line.substr(spans[w].first, spans[last].second - spans[w].first));
            // Jumps over the words just joined; the loop's own increment then moves to the first
            // word after the closing one.
            w = last;
        }
        ASSERT_EQ(tokenize(line, QuotedWords::quotedWhole), expected) << "round " << round << ": " << line;
        // The first word that opens a quote and is left a word of its own.
        const auto open = std::find_if(expected.begin(), expected.end(), [](const std::string& word) {
            // A joined text starts and ends with a quote and is longer than one character, so it
            // cannot match here. What matches is an opening word for which the model found no
            // closing word.
            return word[0] == '"' && (word.size() < 2 || word.back() != '"');
        });
        // An empty result means that no quote is left open; otherwise the whole opening word is
        // returned, not just its position.
        ASSERT_EQ(unclosedQuote(line), open == expected.end() ? std::string() : *open) << "round " << round;
        // The statements that read values take the plain reading when it is the same.
        ASSERT_EQ(scanQuotedTexts(line).spanWords, expected != tokenize(line)) << "round " << round;
    }
}

TEST(Tokenize, ALineOfUnclosedQuotesReadsInOnePass) {
    // Each of the million words opens a quote that none after it closes; a
    // reader that looked for the closing word afresh at each would not end.
    std::string line;
    // No word here ends in a quote, so a fresh search from each word would make about half a
    // million million checks in total.
    for (int i = 0; i < 1000000; ++i) line += "\"a ";
    EXPECT_EQ(tokenize(line, QuotedWords::quotedWhole).size(), 1000000U);
    EXPECT_EQ(unclosedQuote(line), "\"a");
}

// A quote that is closed must not be reported, even when its closing word looks like an opening
// one: in ( "a "b" "c ; the word "b" closes "a, so "c is the answer. A lone quote can close as
// well, which makes a text run past the bracket in ( "a b ) " ;.
TEST(UnclosedQuote, NamesTheFirstQuoteThatNoLaterWordCloses) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SHOW Food ;", ""}, {"( \"a b\" ) ;", ""},        {"( \"a\" \"b ) ;", "\"b"}, {"( \" ) ;", "\""},
        {"( \"\" ) ;", ""},  {"( \"a \"b\" \"c ;", "\"c"}, {"\"x\"y z ;", "\"x\"y"},   {"( \"a b ) \" ;", ""},
    };
    for (const auto& [line, open] : cases) EXPECT_EQ(unclosedQuote(line), open) << line;
}

// ------------------------------------------------------------------- HELP

TEST(Help, EveryWordOffersAnEntryThatNamesIt) {
    const std::vector<std::string> words = helpWords();
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(words.empty());
    for (const std::string& word : words) {
        std::ostringstream entry;
        ASSERT_TRUE(printHelpOn(word, entry)) << word;
        EXPECT_NE(entry.str().find(word), std::string::npos) << word << ":\n" << entry.str();
    }
    // One stream serves both refused words, so the last check shows that neither of them printed
    // anything before returning false.
    std::ostringstream none;
    EXPECT_FALSE(printHelpOn("frob", none));
    EXPECT_FALSE(printHelpOn("", none));
    EXPECT_EQ(none.str(), "");
}

// ---------------------------------------------------------- declared size

TEST(DeclaredSize, ReadsOptionalSignAndDigitsWithinThirtyTwoBits) {
    // Reading stops after the digits, so the closing bracket and whatever follows it are ignored:
    // 20)x gives 20. Both ends of the 32-bit range are accepted.
    const std::vector<std::pair<std::string, int32_t>> readable = {
        {"20)", 20},
        {"20", 20},
        {"+5)", 5},
        {"-3)", -3},
        {"007)", 7},
        {"20)x", 20},
        {"12", 12},
        {"2147483647)", INT32_MAX},
        {"-2147483648)", INT32_MIN},
        {"0", 0},
        {"-0", 0},
    };
    for (const auto& [text, expected] : readable) {
        // No readable case expects 99, so a call that returns true without storing a value fails
        // the comparison, also where the value is 0.
        int32_t size = 99;
        EXPECT_TRUE(readDeclaredSize(text, size)) << text;
        EXPECT_EQ(size, expected) << text;
    }
    // At least one digit must follow at most one sign, and a leading blank is refused. The last
    // three are too large or too small: the first two of them miss the range by just one.
    const std::vector<std::string> unreadable = {"",    ")",           "abc)",         "+",
                                                 "-",   "+-1",         " 5)",          "VARCHAR",
                                                 "x20", "2147483648)", "-2147483649)", "99999999999999999999)"};
    for (const std::string& text : unreadable) {
        int32_t size = 99;
        EXPECT_FALSE(readDeclaredSize(text, size)) << text;
        // A refused text must leave the caller's variable as it was, so a default set before the
        // call survives.
        EXPECT_EQ(size, 99) << text;
    }
}

// ----------------------------------------------------------- parse records

TEST(ParseRecords, StartAsTildeAndCopyByValue) {
    const PAttribute fresh;
    EXPECT_EQ(fresh.getPAttribute(), "~");
    EXPECT_EQ(fresh.getPAttributeType(), "~");
    EXPECT_FALSE(fresh.getPAttributeKey());
    EXPECT_EQ(fresh.getPAttributeSize(), 0);
    EXPECT_EQ(PRelation().getName(), "~");
    // An explicit empty name is kept and does not turn into the "~" that stands for no name given.
    EXPECT_EQ(PRelation("").getName(), "");
    EXPECT_EQ(POperand().getPOperand(), "~");
    EXPECT_EQ(POp().getPOp(), "~");

    PAttribute column;
    column.setPAttributeName("a");
    // Copied before the key is set, to show that the two records share no state.
    const PAttribute beforeKey = column;
    column.setPAttributeKey();
    // The second call shows that the setter sets the flag and does not toggle it.
    column.setPAttributeKey();
    EXPECT_TRUE(column.getPAttributeKey());
    EXPECT_FALSE(beforeKey.getPAttributeKey());
    EXPECT_EQ(beforeKey.getPAttribute(), "a");

    // The name is read in place, so a long name costs no second copy; a
    // copy taken from it stays as it was when the record changes afterwards.
    PRelation relation("T");
    static_assert(std::is_same_v<decltype(relation.getName()), const std::string&>);
    // This has to be a string and not a reference: getName returns a reference into the record,
    // which would read "~" after the next line.
    const std::string name = relation.getName();
    relation.setPRelation("~");
    EXPECT_EQ(name, "T");
    EXPECT_EQ(relation.getName(), PRelation().getName());
}

// ------------------------------------------------------- handler harness

// Captures standard output and works in a scratch directory of its own.
class HandlerTest : public testing::Test {
protected:
    // The old directory must be stored before the change, since TearDown has no other way back.
    // Relative file names used by a handler then resolve inside the scratch directory.
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(scratch.path());
    }
    // Runs before the fixture's members are destroyed, so the process has left the scratch
    // directory by the time that object goes.
    void TearDown() override { std::filesystem::current_path(previous); }

    // The status the call ended the engine's run with, if it did.
    template <typename Call>
    static std::optional<int> endStatus(const DBEngine& engine, Call call) {
        // The call must act on the same engine that is passed in, because its state is read only
        // afterwards. An empty result means the run goes on, which keeps it apart from an end with
        // status 0.
        call();
        return engine.runEnded() ? std::optional<int>(engine.exitStatus()) : std::nullopt;
    }

    // Builds the table with one row already in it, each column holding one cell. Tests that expect
    // nothing to be inserted therefore look for a count of 1, not 0.
    static DBEngine foodEngine() {
        DBEngine engine;
        std::vector<Attribute> columns;
        for (const char* name : {"Breakfast", "Lunch", "Dinner"}) {
            Attribute column(name, "VARCHAR(20)", false);
            column.addCell("cell");
            columns.push_back(column);
        }
        engine.createTable("Food", columns);
        return engine;
    }

    OutputCapture capture;
    console::ScratchDirectory scratch;
    std::filesystem::path previous;
};

// The size check has to come first: this form of std::equal takes no end for the second range and
// would read past a shorter list. An empty part is a suffix of any list.
bool isSuffix(const TokenList& part, const TokenList& whole) {
    return part.size() <= whole.size() && std::equal(part.rbegin(), part.rend(), whole.rbegin());
}

// ---------------------------------------------------------- CREATE TABLE

struct ColumnSeen {
    // A flat copy of what the engine stored for a column, so that whole tables can be compared in
    // one expectation.
    std::string name;
    std::string type;
    bool key;
    int32_t declaredSize;
    bool operator==(const ColumnSeen&) const = default;
};

// Lets the test library print readable columns when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ColumnSeen& c) {
    return out << "{" << c.name << ", " << c.type << ", " << c.key << ", " << c.declaredSize << "}";
}

struct CreateCase {
    std::string statement;
    std::vector<ColumnSeen> columns;
    // The tokens createCMD hands back unread.
    TokenList rest;
};

using CreateTable = HandlerTest;

// The statements start at TABLE, as the handler receives them without the leading CREATE. Several
// are malformed on purpose and pin down how far reading goes.
TEST_F(CreateTable, HandsTheEngineKeysAndDeclaredSizes) {
    // Key names that match no column are ignored, and a name shared by several columns marks them
    // all: ( a , a b a ) sets both columns a and column b, but not c. The type is the part before
    // the bracket and the size the number after it, so VARCHAR(5) gives VARCHAR and 5; the bare
    // type 12 supplies both.
    const std::vector<CreateCase> cases = {
        {"TABLE T ( a INTEGER , b VARCHAR(5) ) PRIMARY KEY ( b ) ;",
         {{"a", "INTEGER", false, 0}, {"b", "VARCHAR", true, 5}},
         {")", ";"}},
        {"TABLE T ( a INTEGER , b VARCHAR(5) ) PRIMARY KEY ( b , a ) ;",
         {{"a", "INTEGER", true, 0}, {"b", "VARCHAR", true, 5}},
         {")", ";"}},
        {"TABLE T ( a INTEGER ) PRIMARY KEY ( zz ) ;", {{"a", "INTEGER", false, 0}}, {")", ";"}},
        {"TABLE T ( a INTEGER ) PRIMARY ( a ) ;", {{"a", "INTEGER", false, 0}}, {"PRIMARY", "(", "a", ")", ";"}},
        {"TABLE T ( a INTEGER ) PRIMARY KEY a ;", {{"a", "INTEGER", false, 0}}, {"a", ";"}},
        {"TABLE T ( ( INTEGER b INTEGER ) PRIMARY KEY ( b ) ;",
         {{"(", "INTEGER", true, 0}, {"b", "INTEGER", true, 0}},
         {")", ";"}},
        {"TABLE T ( a INTEGER a CHAR(8) ) PRIMARY KEY ( a ) ;",
         {{"a", "INTEGER", true, 0}, {"a", "CHAR", true, 8}},
         {")", ";"}},
        {"TABLE T ( a INTEGER ) PRIMARY KEY ( a , ) x ;", {{"a", "INTEGER", true, 0}}, {}},
        {"TABLE T ( a INTEGER b INTEGER a CHAR(8) c INTEGER ) PRIMARY KEY ( a , a b a ) ;",
         {{"a", "INTEGER", true, 0}, {"b", "INTEGER", true, 0}, {"a", "CHAR", true, 8}, {"c", "INTEGER", false, 0}},
         {")", ";"}},
        {"TABLE T ( x 12 f INTEGER(4) g VARCHAR(20)x ) extra ;",
         {{"x", "12", false, 12}, {"f", "INTEGER", false, 4}, {"g", "VARCHAR", false, 20}},
         {"extra", ";"}},
    };
    for (const CreateCase& c : cases) {
        DBEngine engine;
        const TokenList rest = createCMD(words(c.statement), engine);
        // Must stop the test on failure, because front() on an empty list is undefined.
        ASSERT_EQ(engine.getRelations().size(), 1u) << c.statement;
        std::vector<ColumnSeen> seen;
        for (const Attribute& a : engine.getRelations().front().getAttributes()) {
            seen.push_back({a.getName(), a.getType(), a.isKey(), a.getDeclaredSize()});
        }
        EXPECT_EQ(seen, c.columns) << c.statement;
        EXPECT_EQ(rest, c.rest) << c.statement;
    }
    // Checked once after the loop, so it covers every case: creating a table prints nothing.
    EXPECT_EQ(capture.take(), "");
}

// ------------------------------------------------------------ INSERT INTO

using InsertInto = HandlerTest;

TEST_F(InsertInto, ValueErrorsEndWithStatusOneAndInsertNothing) {
    // In order: four values for three columns, a text without quotes, too few values, and two
    // lists that break off before the closing bracket.
    const std::vector<std::string> fatal = {
        "INTO Food VALUES FROM ( \"a\" , \"b\" , \"c\" , \"d\" ) ;",
        "INTO Food VALUES FROM ( \"a\" , b , \"c\" ) ;",
        "INTO Food VALUES FROM ( \"a\" , \"b\" ) ;",
        "INTO Food VALUES FROM ( \"a\" , \"b\" , \"c\"",
        "INTO Food VALUES FROM ( \"a\"",
    };
    for (const std::string& statement : fatal) {
        // A new engine for each statement, so an end recorded by one cannot be taken for the
        // result of the next.
        DBEngine engine = foodEngine();
        EXPECT_EQ(endStatus(engine, [&] { insertCMD(words(statement), engine); }), 1) << statement;
        EXPECT_EQ(engine.getTableFromName("Food")->tupleCount(), 1) << statement;
    }
}

TEST_F(InsertInto, RunningOutOfTokensIsTooManyValues) {
    DBEngine engine;
    engine.createTable("N", {Attribute("a", "INTEGER", false, 0), Attribute("b", "INTEGER", false, 0),
                             Attribute("c", "INTEGER", false, 0), Attribute("d", "INTEGER", false, 0)});
    // After the opening bracket only three tokens remain for four columns, so the list runs out
    // before each column has had one.
    EXPECT_EQ(endStatus(engine, [&] { insertCMD(words("INTO N VALUES FROM ( 1 ) ;"), engine); }), 1);
    // The two sentences are joined without a space or line break, and the types follow one per
    // line without column names.
    EXPECT_EQ(capture.take(),
              "Too many values trying to be inserted. Only insert 4 values."
              "The values should be: INTEGER\nINTEGER\nINTEGER\nINTEGER\n");
    EXPECT_EQ(engine.getTableFromName("N")->tupleCount(), 0);
}

// ------------------------------------------------- lists that are cut short

using Handlers = HandlerTest;

// The dispatcher always leaves a final ";", but no handler may rely on it
// to stop reading: every prefix of a full statement must be handled
// without reading past the end (the sanitizer build checks the reads).
TEST_F(Handlers, NeverReadPastTheEndOfAList) {
    using Handler = TokenList (*)(TokenList, DBEngine&);
    const std::vector<std::pair<Handler, std::string>> statements = {
        {createCMD, "TABLE T ( a INTEGER , b VARCHAR(5) ) PRIMARY KEY ( a , b ) x ;"},
        {insertCMD, "INTO Food VALUES FROM ( \"a\" , \"b\" , \"c\" ) x ;"},
        {insertCMD, "INTO Food VALUES FROM RELATION x ;"},
        {updateCMD, "Food SET ( Lunch = Soup , Dinner = Fish ) WHERE ( Lunch = Pizza AND Dinner = Ribs ) x ;"},
        {updateCMD, "Food SET WHERE ( a = b ) ;"},
        {deleteCMD, "FROM Food WHERE ( Lunch = Pizza OR Dinner = Ribs ) x ;"},
        {showCMD, "Food a b ;"},
        {closeCMD, "Food a b ;"},
        {saveCMD, "s extra ;"},
        {openCMD, "s extra ;"},
    };
    for (const auto& [handler, statement] : statements) {
        const TokenList full = words(statement);
        // Both ends are included: length 0 passes an empty list, and the last round passes the
        // full statement.
        for (size_t length = 0; length <= full.size(); ++length) {
            const TokenList prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
            // Built anew for each length, since a longer prefix may change the table or end the
            // run.
            DBEngine engine = foodEngine();
            TokenList rest;
            rest = handler(prefix, engine);
            // Whatever a handler leaves must be the untouched tail of its input, with no token
            // dropped from the middle, reordered or made up.
            EXPECT_TRUE(isSuffix(rest, prefix)) << statement << " cut to " << length;
        }
    }
    // Lists too short for any statement make no table, whichever entry
    // they come through.
    for (const TokenList& list : {TokenList{}, TokenList{";"}, TokenList{"x"}, TokenList{"x", ";"}}) {
        DBEngine engine;
        par_line(list, engine);
        query(list, engine);
        EXPECT_EQ(engine.getTableCount(), 0) << list.size() << " words";
    }
}

// The same with --evaluate, where a quoted value may span words and the
// statements that only look are known: what is left, split again, is what
// followed in the list.
TEST_F(Handlers, WithEvaluateNeverReadPastTheEndOfAList) {
    using Handler = TokenList (*)(TokenList, DBEngine&);
    // words() has cut the quoted values into pieces, so a prefix can also end in the middle of a
    // value, with its quote still open.
    const std::vector<std::pair<Handler, std::string>> statements = {
        {insertCMD, "INTO Food VALUES FROM ( \"a b\" , \" c \" , \"d\"e f\" ) x ;"},
        {updateCMD, "Food SET ( Lunch = \"Soup of the day\" ) WHERE ( Lunch = \"Turkey Sandwich\" ) x ;"},
        {deleteCMD, "FROM Food WHERE ( Lunch = \"a b\" OR Dinner = \" \" ) x ;"},
        {tablesCMD, "x ;"},
        {describeCMD, "Food x ;"},
        {helpCMD, "join x ;"},
    };
    Options options;
    options.evaluate = true;
    for (const auto& [handler, statement] : statements) {
        const TokenList full = words(statement);
        for (size_t length = 0; length <= full.size(); ++length) {
            const TokenList prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
            DBEngine engine = foodEngine();
            engine.setOptions(options);
            std::string left;
            // With this option a returned element may hold several words. Joining with spaces and
            // splitting plainly brings the rest back to the units of the prefix, so the two can be
            // compared.
            for (const std::string& word : handler(prefix, engine)) left += word + " ";
            EXPECT_TRUE(isSuffix(tokenize(left), prefix)) << statement << " cut to " << length;
        }
    }
    // A whole INSERT with values that span words adds them as typed.
    DBEngine engine = foodEngine();
    engine.setOptions(options);
    insertCMD(words(statements.front().second), engine);
    const Relation& food = *engine.getTableFromName("Food");
    // One row from foodEngine plus the new one; the check also guards the access to row 1 below.
    ASSERT_EQ(food.tupleCount(), 2);
    // Only the outer quotes are removed: "d"e f" is stored as d"e f, and the blanks inside " c "
    // are kept.
    EXPECT_EQ(food.getTuple(1), (Tuple{"a b", " c ", "d\"e f"}));
}

// ------------------------------------------------- the plain INSERT line

// What an engine shows of a run: its output, the status of each line, how
// the run stands, every table's cells and the command log.
struct RunSeen {
    std::string output;
    std::vector<std::string> outcomes;
    bool ended = false;
    int status = 0;
    std::vector<std::vector<std::vector<std::string>>> tables;
    std::vector<std::string> log;
    bool operator==(const RunSeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RunSeen& seen) {
    out << "output:\n" << seen.output << "\noutcomes:";
    for (const std::string& outcome : seen.outcomes) out << " [" << outcome << "]";
    out << "\nended " << seen.ended << " status " << seen.status << "\ncells:";
    for (const auto& table : seen.tables) {
        for (const auto& column : table) {
            out << " |";
            for (const std::string& cell : column) out << " [" << cell << "]";
        }
        out << " ||";
    }
    return out << "\nlog lines: " << seen.log.size();
}

// Runs the lines through statement entry, the plain INSERT line by its
// shortcut (parse) or the general way (parseGenerally), on tables T ( name
// VARCHAR(20) , kind VARCHAR(8) , legs INTEGER ), N ( n INTEGER ), E ( )
// with no columns, two tables named D of two and one columns, and "Q (
// q INTEGER ), whose name opens a quoted text.
RunSeen runLines(const std::vector<std::string>& lines, const Options& options, bool shortcut) {
    std::ostringstream output;
    DBEngine engine(output);
    engine.setOptions(options);
    engine.createTable("T", {Attribute("name", "VARCHAR(20)", true), Attribute("kind", "VARCHAR(8)", false),
                             Attribute("legs", "INTEGER", false)});
    engine.createTable("N", {Attribute("n", "INTEGER", false)});
    engine.createTable("E", std::vector<Attribute>{});
    engine.createTable("D", {Attribute("a", "INTEGER", false), Attribute("b", "INTEGER", false)});
    engine.createTable("D", {Attribute("a", "INTEGER", false)});
    engine.createTable("\"Q", {Attribute("q", "INTEGER", false)});
    RunSeen seen;
    for (const std::string& line : lines) {
        const Status outcome = shortcut ? parse(line, engine) : parseGenerally(line, engine);
        seen.outcomes.push_back(std::to_string(static_cast<int>(outcome.code())) + " " + outcome.message());
    }
    seen.output = output.str();
    seen.ended = engine.runEnded();
    seen.status = engine.exitStatus();
    for (const Relation& table : engine.catalogue()) {
        seen.tables.emplace_back();
        for (const Attribute& column : table.columns()) seen.tables.back().push_back(column.getValues());
    }
    seen.log = engine.getCommands();
    return seen;
}

// Every line, alone and after the others, comes to the same output,
// outcome, run status, cells and log through the shortcut of the plain
// INSERT line as through the general reading, with and without --evaluate,
// --quiet and --keep-going.
TEST(PlainInsert, ComesToWhatTheGeneralReadingDoes) {
    const std::string longCell(100000, 'x');
    const std::vector<std::string> lines = {
        // Plain lines, with every sort of white space between the words.
        "INSERT INTO T VALUES FROM ( \"animal1\" , \"cat\" , 4 ) ;",
        "INSERT\tINTO  T\vVALUES\fFROM (\"a\" , \"b\" , -7 )   ;\r",
        "  INSERT INTO T VALUES FROM ( \"a\" \"b\" 1 ) ;  ",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , 1 , ) ;",
        "INSERT INTO T VALUES FROM ( \"\" , \"\" , ) ) ;",
        "INSERT INTO T VALUES FROM ( \"a\"b\" , \"open , \" , x ) ;",
        "INSERT INTO T VALUES FROM ( \"caf\xc3\xa9\" , \"\x01\" , 0 ) ;",
        "INSERT INTO T VALUES FROM ( \"" + longCell + "\" , \"" + longCell + "\" , " + longCell + " ) ;",
        "INSERT INTO N VALUES FROM ( ; ) ;",
        "INSERT INTO E VALUES FROM ( ) ;",
        // Quoted texts that span words, or that no word closes.
        "INSERT INTO T VALUES FROM ( \"Turkey Sandwich\" , \"b\" , 1 ) ;",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b , 1 ) ;",
        "INSERT INTO \"T VALUES FROM ( \"a\" , \"b\" , 1 ) ;",
        "INSERT INTO \"Q VALUES FROM ( 1 ) ;",
        "INSERT INTO T VALUES FROM ( \" , \"b\" , 1 ) ;",
        // What follows the values, and the semicolon.
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , 1 ) extra ;",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , 1 ) ; ;",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , 1 ) ;x",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , 1 ) ; x",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , 1 );",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , 1 )",
        // Wrong column counts and types that fail.
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" ) ;",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , 1 , 2 ) ;",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , 1",
        "INSERT INTO T VALUES FROM ( 1 , \"b\" , 1 ) ;",
        "INSERT INTO T VALUES FROM ( \"a\" , \"b\" , \"1\" ) ;",
        "INSERT INTO T VALUES FROM ( \"a\" , , \"b\" , 1 ) ;",
        "INSERT INTO N VALUES FROM ( 1 , , ) ;",
        "INSERT INTO N VALUES FROM ( ) ;",
        // Every other malformed INSERT.
        "INSERT INTO Nobody VALUES FROM ( 1 ) ;",
        "INSERT INTO D VALUES FROM ( 1 ) ;",
        "INSERT INTO D VALUES FROM ( 1 , 2 ) ;",
        "INSERT INTO T VALUES ( \"a\" , \"b\" , 1 ) ;",
        "INSERT INTO T FROM ( \"a\" , \"b\" , 1 ) ;",
        "INSERT INTO T VALUES FROM RELATION U ;",
        "INSERT INTO T VALUES FROM \"a\" , \"b\" , 1 ) ;",
        "INSERT INTO T VALUES FROM (\"a\" , \"b\" , 1 ) ;",
        "INSERT INTO T VALUESFROM ( \"a\" , \"b\" , 1 ) ;",
        "INSERT T VALUES FROM ( \"a\" , \"b\" , 1 ) ;",
        "INSERTINTO T VALUES FROM ( \"a\" , \"b\" , 1 ) ;",
        "insert into T VALUES FROM ( \"a\" , \"b\" , 1 ) ;",
        "INSERT INTO ;",
        "INSERT ;",
        "INSERT",
        "",
        " \t ",
    };
    Options evaluate;
    evaluate.evaluate = true;
    Options quiet;
    quiet.quiet = true;
    Options keepGoing;
    keepGoing.keepGoing = true;
    keepGoing.evaluate = true;
    for (const Options& options : {Options(), evaluate, quiet, keepGoing}) {
        for (const std::string& line : lines) {
            EXPECT_EQ(runLines({line}, options, true), runLines({line}, options, false))
                << "line: " << line.substr(0, 80) << "\nevaluate " << options.evaluate << " quiet " << options.quiet
                << " keep going " << options.keepGoing;
        }
        EXPECT_EQ(runLines(lines, options, true), runLines(lines, options, false))
            << "evaluate " << options.evaluate << " quiet " << options.quiet << " keep going " << options.keepGoing;
    }
}

TEST_F(Handlers, ExitAndInvalidStatementsEndTheRun) {
    // Words after EXIT do not change its status, but the keyword is case sensitive: exit counts as
    // an invalid statement and gives 1. The assignment without an expression leaves the run going,
    // hence the empty value.
    const std::vector<std::pair<TokenList, std::optional<int>>> cases = {
        {{"EXIT", ";"}, 0}, {{"EXIT", "now", ";"}, 0}, {{";"}, 1}, {{"exit", ";"}, 1}, {{"R", "<-", ";"}, std::nullopt},
    };
    for (const auto& c : cases) {
        DBEngine engine;
        EXPECT_EQ(endStatus(engine, [&] { par_line(c.first, engine); }), c.second) << c.first.front();
    }
    DBEngine engine;
    // Even an empty list ends the run with status 0.
    EXPECT_EQ(endStatus(engine, [&] { exitCMD({}, engine); }), 0);
}

// ------------------------------------------------------------- LineReader

// Both readings, into a string and as a view (of the buffer or, for a line
// that a fill cuts, of the spill), give every line: short ones that run
// across a fill among them.
TEST(LineReaderTest, ReadsEveryLineAcrossBufferFills) {
    console::ScratchDirectory dir;
    const std::string longLine(100000, 'x');
    std::vector<std::string> expected = {"a", "", "b\r", longLine, "", longLine + "tail"};
    std::string text = "a\n\nb\r\n" + longLine + "\n\n";
    for (int i = 0; i < 20000; ++i) {
        expected.insert(expected.end() - 1, "line " + std::to_string(i));
        text += expected[expected.size() - 2] + "\n";
    }
    dir.write("in", text + longLine + "tail");
    for (const bool asView : {false, true}) {
        const int fd = ::open((dir.path() / "in").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        LineReader reader(fd);
        std::vector<std::string> lines;
        std::string line;
        std::string_view view;
        while (asView ? reader.readLine(view, line) : reader.readLine(line)) {
            lines.emplace_back(asView ? view : std::string_view(line));
        }
        EXPECT_FALSE(reader.readLine(line));
        EXPECT_FALSE(reader.readLine(view, line));
        ::close(fd);
        EXPECT_EQ(lines, expected) << (asView ? "as views" : "into a string");
    }
}

// A line feed ends a line and does not start another, so a file holding just one gives a single
// empty line, while an empty file gives none.
TEST(LineReaderTest, LoneLineFeedIsOneEmptyLine) {
    console::ScratchDirectory dir;
    dir.write("in", "\n");
    dir.write("empty", "");
    const int fd = ::open((dir.path() / "in").c_str(), O_RDONLY);
    const int emptyFd = ::open((dir.path() / "empty").c_str(), O_RDONLY);
    LineReader reader(fd);
    LineReader emptyReader(emptyFd);
    // The old content shows that reading an empty line clears the string and does not merely leave
    // it alone.
    std::string line = "stale";
    EXPECT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(reader.readLine(line));
    EXPECT_FALSE(emptyReader.readLine(line));
    ::close(fd);
    ::close(emptyFd);
}

}  // namespace
