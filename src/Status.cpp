// Status: the text form of an outcome.
#include <dbms/status.h>

namespace dbms {

namespace {

std::string_view codeName(Status::Code code) {
    switch (code) {
        case Status::Code::kOk:
            return "OK";
        case Status::Code::kNotFound:
            return "Not found";
        case Status::Code::kSyntaxError:
            return "Syntax error";
        case Status::Code::kQueryError:
            return "Query error";
        case Status::Code::kInvalidArgument:
            return "Invalid argument";
        case Status::Code::kIOError:
            return "I/O error";
        case Status::Code::kRunEnded:
            return "Run ended";
        case Status::Code::kStopped:
            return "Stopped";
        case Status::Code::kOutOfMemory:
            return "Out of memory";
    }
    // Reached only by a value that has no case above. As the switch has no default, a compiler can
    // warn when a new code is left out.
    return "Unknown";
}

}  // namespace

// Returns a reference, so the empty text is a static that outlives the call. A status without
// state has no message.
const std::string& Status::message() const {
    static const std::string kNoMessage;
    return state ? state->message : kNoMessage;
}

// Only an ended run adds its exit status, and only a message that isn't empty adds the colon: "Run
// ended with status 2", or "Not found: " and the message.
std::string Status::toString() const {
    std::string result(codeName(code()));
    if (isRunEnded()) result += " with status " + std::to_string(exitStatus());
    if (!message().empty()) result += ": " + message();
    return result;
}

}  // namespace dbms
