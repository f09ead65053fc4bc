// embed_example: runs console sessions inside a program of its own with the
// dbms engine library. Each session runs statement lines one at a time and
// prints to a string; the program reads back what each line's status says,
// prints what the session wrote, reads a table without printing anything,
// and goes on with a fresh session after a statement that ended the run.
#include <dbms/database.h>

#include <cstddef>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kPets = {
    "CREATE TABLE Pets ( name VARCHAR(10) , legs INTEGER ) PRIMARY KEY ( name ) ;",
    "INSERT INTO Pets VALUES FROM ( \"Rex\" , 4 ) ;",
};

// Runs the lines on a fresh session, up to the end of its run, and reports
// what the session wrote and how its run stands.
void runSession(const std::string& title, std::vector<std::string> lines, const std::string& last) {
    lines.push_back(last);
    lines.emplace_back("SHOW Pets ;");
    std::ostringstream output;
    dbms::Database session(output);
    size_t run = 0;
    dbms::Status status;
    for (; run < lines.size() && status.ok(); ++run) status = session.execute(lines[run]);
    std::cout << "== " << title << '\n' << output.str();
    std::cout << "== " << run << " of " << lines.size() << " statements run: " << status.toString() << '\n';
    dbms::Table pets;
    if (session.table("Pets", &pets).ok()) {
        std::cout << "== Pets holds " << pets.rowCount() << " row(s); the first is called " << pets.cell(0, 0)
                  << "\n\n";
    }
}

}  // namespace

int main() {
    runSession("a session that meets a line that is no statement", kPets, "bogus ;");
    runSession("a fresh session in the same process", kPets, "R <- Pets ;");
    runSession("a session that ends with EXIT", kPets, "EXIT ;");
    return 0;
}
