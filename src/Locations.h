// Locations: the report, on a stream of the host's choosing, of where each
// message of a run came from: "dbms: FILE:LINE: MESSAGE", FILE being the
// file whose line it was ("-" for standard input) and LINE its number in
// that file; and of the line that ended the run.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace dbms {

// The text with each control byte (below 32, and 127) shown as "?", so that
// text from a statement line cannot drive the terminal that shows it.
std::string withControlBytesShown(std::string text);

// Where the line being run stands, and the stream its messages are also
// reported on (none by default: nothing is reported). Copies share the
// stream, which must outlive its use.
class LocationReport {
public:
    // Reports on `stream` from now on; nullptr turns the report off.
    void reportOn(std::ostream* stream) { out = stream; }
    bool enabled() const { return out != nullptr; }

    // The line about to run is line `line` (from 1) of `file`.
    void at(std::string_view file, uint64_t line);

    // "dbms: FILE:LINE: MESSAGE" for the line being run; an empty message is
    // not reported. Control bytes of the file name and the message are shown
    // as "?", so that the text of a line cannot drive a terminal that shows
    // the report.
    void message(std::string_view text) const;
    // "dbms: FILE:LINE: the run ends here; ..." for the line that ended the run.
    void runEndsHere() const;

private:
    std::ostream* out = nullptr;
    std::string file;
    uint64_t line = 0;
};

}  // namespace dbms
