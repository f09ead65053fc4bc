// algebra_example: builds two small tables with the dbms engine library and
// prints the results of selection, projection, union, difference and
// cross product on them, one row per line with cells separated by " | ".
#include <dbms/table.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

dbms::Table table(const std::string& name, const std::vector<dbms::Column>& columns,
                  const std::vector<std::vector<std::string>>& rows) {
    dbms::Table result;
    const dbms::Status status = dbms::Table::make(name, columns, rows, &result);
    if (!status.ok()) std::cerr << status.toString() << '\n';
    return result;
}

void print(const std::string& title, const dbms::Status& status, const dbms::Table& table) {
    if (!status.ok()) {
        std::cout << title << ": " << status.toString() << '\n';
        return;
    }
    std::cout << title << " (" << table.name() << ")\n";
    for (size_t row = 0; row < table.rowCount(); ++row) {
        for (size_t column = 0; column < table.columnCount(); ++column)
            std::cout << (column == 0 ? "  " : " | ") << table.cell(row, column);
        std::cout << '\n';
    }
}

}  // namespace

int main() {
    const std::vector<dbms::Column> animals = {{"name", "VARCHAR(20)", true}, {"colour", "VARCHAR(20)", false}};
    const dbms::Table cats = table("Cats", animals, {{"Tom", "grey"}, {"Felix", "black"}, {"Garfield", "orange"}});
    const dbms::Table pets = table("Pets", animals, {{"Felix", "black"}, {"Rex", "brown"}});
    const dbms::Table owners = table("Owners", {{"owner", "VARCHAR(20)", true}}, {{"Ann"}, {"Bob"}});

    dbms::Table result;
    print("selection colour = black", dbms::select(cats, "colour", "black", &result), result);
    print("projection on colour", dbms::project(cats, {"colour"}, &result), result);
    print("union of Cats and Pets", dbms::unite(cats, pets, &result), result);
    print("difference of Cats and Pets", dbms::symmetricDifference(cats, pets, &result), result);
    print("cross product of Pets and Owners", dbms::product(pets, owners, &result), result);
    print("union of Cats and Owners", dbms::unite(cats, owners, &result), result);
    return 0;
}
