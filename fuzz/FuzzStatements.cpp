// Fuzz target for statement entry: the input's bytes, split into lines, go
// one by one through parse() on a fresh engine holding the start-up tables,
// with the program's default options, inside a private working directory
// kept in memory. EXIT and the errors that end a run end the input; a log
// doubled past its cap ends it too (see FuzzHarness.cpp).
#include <dbms/Console.h>
#include <dbms/DBEngine.h>
#include <dbms/LineIO.h>
#include <dbms/Parser.h>
#include <dbms/Run.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzHarness.h"

using namespace dbms;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::setUpFuzzer(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzzing::InsideWorkingDirectory inside;
    fuzzing::consoleOutput().clear();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    DBEngine engine(fuzzing::consoleOutput());
    Options noSyncs;
    noSyncs.syncToDisk = false;
    engine.setOptions(noSyncs);
    buildStartupTables(engine);
    showStartupProduct(engine);
    const fuzzing::Watched watched(engine, input);
    fuzzing::forEachLine(input, [&engine](const std::string& line) {
        parse(line, engine);
        return !engine.runEnded();
    });
    return 0;
}
