// FileOutput: writing text to a file descriptor, for the console's output
// and for save files alike.
#pragma once

#include <string_view>

namespace dbms {

// Writes all of `text` to the descriptor, retrying after interruptions and
// short writes. False when a write failed, with errno telling why; what was
// written stays written.
bool writeFully(int fd, std::string_view text);

}  // namespace dbms
