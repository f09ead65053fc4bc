// Locations: the lines of the location report.
#include "Locations.h"

namespace dbms {

void LocationReport::at(std::string_view newFile, uint64_t newLine) {
    if (out == nullptr) return;
    if (file != newFile) file.assign(newFile);
    line = newLine;
}

void LocationReport::message(std::string_view text) const {
    if (out == nullptr || text.empty()) return;
    std::string shown = file + ":" + std::to_string(line) + ": ";
    shown.append(text);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
    }
    *out << "dbms: " << shown << '\n' << std::flush;
}

void LocationReport::runEndsHere() const {
    message("the run ends here; tables not saved are lost (--keep-going goes on)");
}

}  // namespace dbms
