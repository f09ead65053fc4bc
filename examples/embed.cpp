// embed_example: runs console sessions inside a program of its own with the
// dbms engine library. Each session's statements go through statement entry
// on an engine that writes to a string; the program reads back whether the
// run has ended and with which status, prints what the session wrote, and
// goes on with a fresh session after a statement that ended the run.
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>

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
    dbms::DBEngine engine(output);
    size_t run = 0;
    for (; run < lines.size() && !engine.runEnded(); ++run) dbms::parse(lines[run], engine);
    std::cout << "== " << title << '\n' << output.str();
    std::cout << "== " << run << " of " << lines.size() << " statements run; the run "
              << (engine.runEnded() ? "has ended" : "goes on") << " with status " << engine.exitStatus() << "\n\n";
}

}  // namespace

int main() {
    runSession("a session that meets a line that is no statement", kPets, "bogus ;");
    runSession("a fresh session in the same process", kPets, "R <- Pets ;");
    runSession("a session that ends with EXIT", kPets, "EXIT ;");
    return 0;
}
