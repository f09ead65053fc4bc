// Status: the outcome of an operation of the engine — success, or what went
// wrong and the message that tells it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dbms {

/// The outcome of an operation: ok, or a code and a message. The message is
/// the text the console prints for the failure, without a line break of its
/// own unless the console prints one there. A value type; copies are
/// independent. A default-made Status is ok.
class Status {
public:
    /// What kind of outcome a Status stands for.
    enum class Code {
        kOk,               ///< Success.
        kNotFound,         ///< No table, column or file of that name.
        kSyntaxError,      ///< A statement that is not written as its grammar wants.
        kQueryError,       ///< A query under Options::evaluate that cannot be evaluated.
        kInvalidArgument,  ///< Operands the operation cannot take together, or a value of the wrong type.
        kIOError,          ///< A file or stream that could not be read or written.
        kRunEnded,         ///< The run has ended (EXIT, or an error that ends it); see exitStatus().
        kStopped,          ///< The work was given up on a stop request and changed nothing.
        kOutOfMemory,      ///< Memory ran out.
    };

    /// Success.
    Status() = default;

    /// Success.
    static Status okStatus() { return Status(); }
    /// No table, column or file of that name; `message` tells which.
    static Status notFound(std::string message) { return Status(Code::kNotFound, std::move(message)); }
    /// A statement not written as its grammar wants; `message` is the syntax message.
    static Status syntaxError(std::string message) { return Status(Code::kSyntaxError, std::move(message)); }
    /// A query that cannot be evaluated; `message` tells why.
    static Status queryError(std::string message) { return Status(Code::kQueryError, std::move(message)); }
    /// Operands the operation cannot take together; `message` tells why.
    static Status invalidArgument(std::string message) { return Status(Code::kInvalidArgument, std::move(message)); }
    /// A failed read or write; `message` names the file and the reason.
    static Status ioError(std::string message) { return Status(Code::kIOError, std::move(message)); }
    /// The run has ended with `exitStatus` (0 for EXIT, 1 after an error
    /// that ends the run, 2 after a failed read or write of the input or
    /// output).
    static Status runEnded(int exitStatus, std::string message = {}) {
        Status status(Code::kRunEnded, std::move(message));
        status.runExitStatus = exitStatus;
        return status;
    }
    /// The work was given up on a stop request.
    static Status stopped() { return Status(Code::kStopped, "Interrupted."); }
    /// Memory ran out.
    static Status outOfMemory() { return Status(Code::kOutOfMemory, "out of memory"); }

    /// True for success.
    bool ok() const { return statusCode == Code::kOk; }
    /// True for Code::kNotFound.
    bool isNotFound() const { return statusCode == Code::kNotFound; }
    /// True for Code::kSyntaxError.
    bool isSyntaxError() const { return statusCode == Code::kSyntaxError; }
    /// True for Code::kQueryError.
    bool isQueryError() const { return statusCode == Code::kQueryError; }
    /// True for Code::kInvalidArgument.
    bool isInvalidArgument() const { return statusCode == Code::kInvalidArgument; }
    /// True for Code::kIOError.
    bool isIOError() const { return statusCode == Code::kIOError; }
    /// True for Code::kRunEnded.
    bool isRunEnded() const { return statusCode == Code::kRunEnded; }
    /// True for Code::kStopped.
    bool isStopped() const { return statusCode == Code::kStopped; }
    /// True for Code::kOutOfMemory.
    bool isOutOfMemory() const { return statusCode == Code::kOutOfMemory; }

    /// The kind of outcome.
    Code code() const { return statusCode; }
    /// The message; empty for success.
    const std::string& message() const { return text; }
    /// The status the run ends with; meaningful only when isRunEnded().
    int exitStatus() const { return runExitStatus; }

    /// "OK", or the code's name, ": " and the message, for logs and tests.
    std::string toString() const;

    /// Equal code, message and exit status.
    friend bool operator==(const Status&, const Status&) = default;

private:
    Status(Code code, std::string message) : statusCode(code), text(std::move(message)) {}

    Code statusCode = Code::kOk;
    std::string text;
    int runExitStatus = 0;
};

}  // namespace dbms
