// Locations: the lines of the location report.
#include "Locations.h"

#include <utility>

namespace dbms {

// Turns the position last given to at() into a report line, replacing control bytes only once the
// line is put together, so that the file name is covered as well as the message.
std::string withControlBytesShown(std::string text) {
    for (char& c : text) {
        // The cast keeps UTF-8 bytes, negative where char is signed, from counting as below 0x20.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
    }
    return text;
}

void LocationReport::at(std::string_view newFile, uint64_t newLine) {
    if (out == nullptr) return;
    // Consecutive lines of one file change the number alone.
    if (file != newFile) file.assign(newFile);
    line = newLine;
}

void LocationReport::message(std::string_view text) const {
    if (out == nullptr || text.empty()) return;
    std::string shown = file + ":" + std::to_string(line) + ": ";
    shown.append(text);
    *out << "dbms: " << withControlBytesShown(std::move(shown)) << '\n' << std::flush;
}

void LocationReport::runEndsHere() const {
    message("the run ends here; tables not saved are lost (--keep-going goes on)");
}

}  // namespace dbms
