// wasm_session: a short console session run through the engine built for
// WebAssembly: the start-up tables, CREATE, INSERT, SHOW, a query under
// --evaluate, and a SAVE replayed by OPEN in a second session, on the
// runtime's in-memory file system. Everything goes to standard output,
// which CI compares with expected-output.txt.
#include <dbms/DBEngine.h>
#include <dbms/Parser.h>
#include <dbms/Run.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs each line through statement entry, as the prompt loop would, and
// tells how the run stands at the end.
void runLines(dbms::DBEngine& engine, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (engine.runEnded()) break;
        std::cout << "> " << line << '\n';
        dbms::parse(line, engine);
        std::cout << '\n';
    }
    std::cout << "== status " << engine.exitStatus() << (engine.runEnded() ? ", ended" : ", goes on") << "\n\n";
}

std::string fileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main() {
    // A directory of the in-memory file system for the save file.
    if (::chdir("/tmp") != 0) return 1;
    dbms::Options options;
    options.evaluate = true;

    std::cout << "== first session\n";
    dbms::DBEngine first(std::cout);
    first.setOptions(options);
    dbms::buildStartupTables(first);
    dbms::showStartupProduct(first);
    runLines(first,
             {
                 "CREATE TABLE Pets ( name VARCHAR(10) , kind VARCHAR(8) , legs INTEGER ) PRIMARY KEY ( name ) ;",
                 "INSERT INTO Pets VALUES FROM ( \"Rex\" , \"dog\" , 4 ) ;",
                 "INSERT INTO Pets VALUES FROM ( \"Tweety\" , \"bird\" , 2 ) ;",
                 "INSERT INTO Pets VALUES FROM ( \"Nemo\" , \"fish\" , 0 ) ;",
                 "SHOW Pets ;",
                 "Walkers <- project ( name , legs ) ( select ( legs > 0 ) Pets ) ;",
                 "SHOW Walkers ;",
                 "SAVE pets ;",
             });
    std::cout << "== pets.txt\n" << fileContent("pets.txt") << '\n';

    std::cout << "== second session\n";
    dbms::DBEngine second(std::cout);
    second.setOptions(options);
    runLines(second, {"OPEN pets ;", "SHOW Pets ;", "EXIT ;"});
    std::cout.flush();
    return 0;
}
