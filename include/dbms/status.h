// Status: the outcome of an operation of the engine — success, or what went
// wrong and the message that tells it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace dbms {

/// The outcome of an operation: ok, or a code and a message. The message is
/// the text the console prints for the failure, without a line break of its
/// own unless the console prints one there. A value type; copies are
/// independent. A default-made Status is ok; an ok Status holds no more
/// than a null pointer, so that passing success around costs next to
/// nothing, and only a failure allocates its code and message.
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
    Status() noexcept = default;
    /// A copy of its own of the other's code, message and exit status.
    Status(const Status& other) : state(other.state ? std::make_unique<State>(*other.state) : nullptr) {}
    /// Takes a copy of its own of the other's code, message and exit status.
    Status& operator=(const Status& other) {
        if (this != &other) state = other.state ? std::make_unique<State>(*other.state) : nullptr;
        return *this;
    }
    /// Takes the other's outcome; the other is left ok.
    Status(Status&&) noexcept = default;
    /// Takes the other's outcome; the other is left ok.
    Status& operator=(Status&&) noexcept = default;
    ~Status() = default;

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
        return Status(Code::kRunEnded, std::move(message), exitStatus);
    }
    /// The work was given up on a stop request.
    static Status stopped() { return Status(Code::kStopped, "Interrupted."); }
    /// Memory ran out.
    static Status outOfMemory() { return Status(Code::kOutOfMemory, "out of memory"); }

    /// True for success.
    bool ok() const { return state == nullptr; }
    /// True for Code::kNotFound.
    bool isNotFound() const { return code() == Code::kNotFound; }
    /// True for Code::kSyntaxError.
    bool isSyntaxError() const { return code() == Code::kSyntaxError; }
    /// True for Code::kQueryError.
    bool isQueryError() const { return code() == Code::kQueryError; }
    /// True for Code::kInvalidArgument.
    bool isInvalidArgument() const { return code() == Code::kInvalidArgument; }
    /// True for Code::kIOError.
    bool isIOError() const { return code() == Code::kIOError; }
    /// True for Code::kRunEnded.
    bool isRunEnded() const { return code() == Code::kRunEnded; }
    /// True for Code::kStopped.
    bool isStopped() const { return code() == Code::kStopped; }
    /// True for Code::kOutOfMemory.
    bool isOutOfMemory() const { return code() == Code::kOutOfMemory; }

    /// The kind of outcome.
    Code code() const { return state ? state->code : Code::kOk; }
    /// The message; empty for success.
    const std::string& message() const;
    /// The status the run ends with; meaningful only when isRunEnded().
    int exitStatus() const { return state ? state->exitStatus : 0; }

    /// "OK", or the code's name, ": " and the message, for logs and tests.
    std::string toString() const;

    /// Equal code, message and exit status.
    friend bool operator==(const Status& a, const Status& b) {
        return a.code() == b.code() && a.message() == b.message() && a.exitStatus() == b.exitStatus();
    }

private:
    struct State {
        Code code;
        std::string message;
        int exitStatus;
    };
    // Precondition: `code` is not Code::kOk.
    Status(Code code, std::string message, int exitStatus = 0)
        : state(std::make_unique<State>(State{code, std::move(message), exitStatus})) {}

    std::unique_ptr<State> state;  // null for success
};

}  // namespace dbms
