// ReferenceModel: the plain model of a table that the reference checks of
// the algebra compute their definitions on, its reading from an engine
// table, and the plain reading of an integer they compare by.
#pragma once

#include <dbms/Relation.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace reference {

using Words = std::vector<std::string>;
using Row = std::vector<std::string>;

// A table as the definitions speak of it: column names and rows.
struct Table {
    Words names;
    std::vector<Row> rows;
    bool operator==(const Table&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Table& table) {
    for (const std::string& name : table.names) out << name << ' ';
    out << '\n';
    for (const Row& row : table.rows) {
        out << " ";
        for (const std::string& cell : row) out << '[' << cell << ']';
        out << '\n';
    }
    return out;
}

inline Table tableOf(const dbms::Relation& relation) {
    Table table{relation.getAttributeNames(), {}};
    for (dbms::RowIndex r = 0; r < relation.tupleCount(); ++r) table.rows.push_back(relation.getTuple(r));
    return table;
}

// "-"? digits, within the signed 64-bit range.
inline std::optional<int64_t> plainInteger(const std::string& text) {
    const bool negative = text.starts_with('-');
    size_t i = negative ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    const uint64_t limit = negative ? uint64_t{1} << 63 : INT64_MAX;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace reference
