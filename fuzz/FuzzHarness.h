// FuzzHarness: what the fuzz targets share — the private working directory
// each input runs in, the console output every statement passes through,
// where the cap on doubled command logs and the check for replay cycles
// are applied, and the splitting of an input into lines.
#pragma once

#include <dbms/DBEngine.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace dbms::fuzzing {

// Sets the fuzzer up: crash reports go where it was started unless an
// -artifact_prefix says otherwise, and the console's standard output goes
// to /dev/null. Call from LLVMFuzzerInitialize with its arguments.
void setUpFuzzer(int* argc, char*** argv);

// A check run, besides the log cap and the replay chain, whenever the
// watched engine writes to its output.
using OutputCheck = std::function<void(DBEngine&)>;

// The console output of every input: the program's own buffered output,
// written to /dev/null, watched while a Watched is alive.
std::ostream& consoleOutput();

// Watches the engine while it runs the input in this scope: the log cap
// for this input, the chain of replays and `check`. Not copyable.
class Watched {
public:
    Watched(DBEngine& engine, std::string_view input, OutputCheck check = {});
    ~Watched();
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
};

// Runs an input inside the private working directory, emptied first; back
// where the fuzzer started when it goes. Not copyable.
class InsideWorkingDirectory {
public:
    InsideWorkingDirectory();
    ~InsideWorkingDirectory();
    InsideWorkingDirectory(const InsideWorkingDirectory&) = delete;
    InsideWorkingDirectory& operator=(const InsideWorkingDirectory&) = delete;

private:
    int started;
};

// The line with every "/" made "_": SAVE and OPEN names without "/" stay
// inside the working directory.
std::string confinedToWorkingDirectory(std::string line);

// Calls `each` with every line of the input, split at "\n" (a last line
// without one included) and confined to the working directory, while
// `each` returns true.
void forEachLine(std::string_view input, const std::function<bool(const std::string&)>& each);

}  // namespace dbms::fuzzing
