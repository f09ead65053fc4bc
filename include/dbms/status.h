// Status: the outcome of an operation of the engine — success, or what went
// wrong and the message that tells it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dbms {

// The outcome of an operation: ok, or a code and a message. The message is
// the text the console prints for the failure, without a line break of its
// own unless the console prints one there. A value type; copies are
// independent. A default-made Status is ok.
class Status {
public:
    enum class Code {
        kOk,
        // No table, column or file of that name.
        kNotFound,
        // A statement that is not written as its grammar wants.
        kSyntaxError,
        // A query under --evaluate that cannot be evaluated.
        kQueryError,
        // Operands that the operation cannot take together, such as tables
        // of different columns for a union, or a value of the wrong type.
        kInvalidArgument,
        // A file or stream that could not be read or written.
        kIOError,
        // The run has ended (EXIT, or an error that ends it); exitStatus()
        // tells with which status.
        kRunEnded,
        // The work was given up on a stop request and changed nothing.
        kStopped,
        // Memory ran out; the operation changed nothing.
        kOutOfMemory,
    };

    Status() = default;

    static Status okStatus() { return Status(); }
    static Status notFound(std::string message) { return Status(Code::kNotFound, std::move(message)); }
    static Status syntaxError(std::string message) { return Status(Code::kSyntaxError, std::move(message)); }
    static Status queryError(std::string message) { return Status(Code::kQueryError, std::move(message)); }
    static Status invalidArgument(std::string message) { return Status(Code::kInvalidArgument, std::move(message)); }
    static Status ioError(std::string message) { return Status(Code::kIOError, std::move(message)); }
    // Precondition: exitStatus is the status the run ends with (0 for EXIT).
    static Status runEnded(int exitStatus, std::string message = {}) {
        Status status(Code::kRunEnded, std::move(message));
        status.runExitStatus = exitStatus;
        return status;
    }
    static Status stopped() { return Status(Code::kStopped, "Interrupted."); }
    static Status outOfMemory() { return Status(Code::kOutOfMemory, "out of memory"); }

    bool ok() const { return statusCode == Code::kOk; }
    bool isNotFound() const { return statusCode == Code::kNotFound; }
    bool isSyntaxError() const { return statusCode == Code::kSyntaxError; }
    bool isQueryError() const { return statusCode == Code::kQueryError; }
    bool isInvalidArgument() const { return statusCode == Code::kInvalidArgument; }
    bool isIOError() const { return statusCode == Code::kIOError; }
    bool isRunEnded() const { return statusCode == Code::kRunEnded; }
    bool isStopped() const { return statusCode == Code::kStopped; }
    bool isOutOfMemory() const { return statusCode == Code::kOutOfMemory; }

    Code code() const { return statusCode; }
    // Empty for ok.
    const std::string& message() const { return text; }
    // The status the run ends with; meaningful only when isRunEnded().
    int exitStatus() const { return runExitStatus; }

    // "OK", or the code's name, ": " and the message, for logs and tests.
    std::string toString() const;

    friend bool operator==(const Status&, const Status&) = default;

private:
    Status(Code code, std::string message) : statusCode(code), text(std::move(message)) {}

    Code statusCode = Code::kOk;
    std::string text;
    int runExitStatus = 0;
};

}  // namespace dbms
