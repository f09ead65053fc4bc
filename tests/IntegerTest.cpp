// The one integer reader through each of its callers: a condition's
// integer, the dump's whole number, the declared size of a VARCHAR(n) and
// the dump's VARCHAR(n) type, each with the texts it takes on purpose.
#include <dbms/DBEngine.h>
#include <dbms/Integer.h>
#include <dbms/Parser.h>
#include <dbms/SqlDump.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace dbms {
namespace {

// What each caller makes of one text: nothing where it refuses the text.
struct IntegerCase {
    std::string text;
    std::optional<int64_t> value;         // integerValue: "-" and digits, 64-bit
    bool whole;                           // isWholeNumber: as the value prints
    std::optional<int32_t> declaredSize;  // readDeclaredSize: a signed prefix, 32-bit
};

TEST(IntegerReader, EachCallerKeepsItsOwnRule) {
    const std::vector<IntegerCase> cases = {
        {"0", 0, true, 0},
        {"7", 7, true, 7},
        {"-7", -7, true, -7},
        {"007", 7, false, 7},
        {"-0", 0, false, 0},
        {"+5", std::nullopt, false, 5},
        {"-", std::nullopt, false, std::nullopt},
        {"+", std::nullopt, false, std::nullopt},
        {"", std::nullopt, false, std::nullopt},
        {"5)", std::nullopt, false, 5},
        {"12a", std::nullopt, false, 12},
        {" 5", std::nullopt, false, std::nullopt},
        {"--1", std::nullopt, false, std::nullopt},
        {"2147483647", 2147483647, true, INT32_MAX},
        {"2147483648", 2147483648, true, std::nullopt},
        {"-2147483648", -2147483648LL, true, INT32_MIN},
        {"-2147483649", -2147483649LL, true, std::nullopt},
        {"00000000000000000000000000000042", 42, false, 42},
        {"9223372036854775807", INT64_MAX, true, std::nullopt},
        {"-9223372036854775808", INT64_MIN, true, std::nullopt},
        {"9223372036854775808", std::nullopt, false, std::nullopt},
        {"-9223372036854775809", std::nullopt, false, std::nullopt},
        {"18446744073709551616", std::nullopt, false, std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        EXPECT_EQ(integerValue(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(isWholeNumber(c.text), c.whole) << '"' << c.text << '"';
        int32_t size = 99;
        EXPECT_EQ(readDeclaredSize(c.text, size), c.declaredSize.has_value()) << '"' << c.text << '"';
        EXPECT_EQ(size, c.declaredSize.value_or(99)) << '"' << c.text << '"';
    }
}

// The dump keeps a column's VARCHAR(n) type, written as its value prints,
// for a signed run of digits whose value PostgreSQL takes as a length
// (1 to 10485760), and writes any other type as TEXT.
TEST(IntegerReader, TheDumpTakesAVarcharOfTheLengthsSqlDeclares) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"VARCHAR(5)", "VARCHAR(5)"},    {"VARCHAR(+5)", "VARCHAR(5)"},
        {"VARCHAR(0005)", "VARCHAR(5)"}, {"VARCHAR(10485760)", "VARCHAR(10485760)"},
        {"VARCHAR(-5)", "TEXT"},         {"VARCHAR(0)", "TEXT"},
        {"VARCHAR(10485761)", "TEXT"},   {"VARCHAR(99999999999999999999)", "TEXT"},
        {"VARCHAR()", "TEXT"},           {"VARCHAR(+)", "TEXT"},
        {"VARCHAR(5a)", "TEXT"},         {"VARCHAR(+-5)", "TEXT"},
    };
    for (const auto& [type, written] : cases) {
        DBEngine engine;
        engine.createTable(Relation("T", {Attribute("c", type, false)}));
        std::ostringstream script;
        EXPECT_EQ(writeSqlDump(engine, script).message(), "") << type;
        const std::string column = "CREATE TABLE \"T\" (\"c\" " + written + ");\n";
        EXPECT_NE(script.str().find(column), std::string::npos) << type << '\n' << script.str();
    }
}

}  // namespace
}  // namespace dbms
