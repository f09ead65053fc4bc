// algebra_example: builds two small tables with the dbms engine library and
// prints the results of selection, projection, union, difference and
// cross product on them, one row per line with cells separated by " | ".
#include <dbms/DBEngine.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

dbms::Attribute column(const std::string& name, bool key, const std::vector<std::string>& cells) {
    dbms::Attribute result(name, "VARCHAR(20)", key);
    for (const std::string& cell : cells) result.addCell(cell);
    return result;
}

void print(const std::string& title, const dbms::Relation& table) {
    std::cout << title << " (" << table.getTableName() << ")\n";
    for (dbms::RowIndex row = 0; row < table.tupleCount(); ++row) {
        const dbms::Tuple tuple = table.getTuple(row);
        for (size_t i = 0; i < tuple.size(); ++i) std::cout << (i == 0 ? "  " : " | ") << tuple[i];
        std::cout << '\n';
    }
}

}  // namespace

int main() {
    dbms::DBEngine engine;
    const dbms::Relation cats("Cats", {column("name", true, {"Tom", "Felix", "Garfield"}),
                                       column("colour", false, {"grey", "black", "orange"})});
    const dbms::Relation pets("Pets",
                              {column("name", true, {"Felix", "Rex"}), column("colour", false, {"black", "brown"})});
    const dbms::Relation owners("Owners", {column("owner", true, {"Ann", "Bob"})});

    print("selection colour = black", engine.selection("colour", "black", cats));
    print("projection on colour", engine.projection({"colour"}, cats));
    print("union of Cats and Pets", engine.setUnion(cats, pets));
    print("difference of Cats and Pets", engine.setDiff(cats, pets));
    print("cross product of Pets and Owners", engine.crossProduct(pets, owners));
    return 0;
}
