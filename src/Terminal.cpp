// Terminal: line editing at a terminal with libedit — the editor, its
// history and the history file kept across runs, tab completion, Ctrl-C,
// which abandons the line being typed or stops the statement being run, the
// end of a run by a signal, and the terminal's settings, put back when a
// signal ends the process during a read. Built only when libedit is found.
#include "Terminal.h"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Completion.h"
#include "Console.h"
#include "HistoryStore.h"
#include "Parser.h"
#include "Recovery.h"
#include "Signals.h"
#include "StopRequest.h"
#include "Tokens.h"

namespace dbms {

namespace {

size_t terminalWidth() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Lists the choices below the line being typed, in columns across the
// terminal; the line editor then redraws the prompt and the line.
void listChoices(const Words& choices) {
    size_t widest = 0;
    for (const std::string& choice : choices) widest = std::max(widest, choice.size());
    const size_t columnWidth = widest + 2;
    const size_t perRow = std::max<size_t>(1, terminalWidth() / columnWidth);
    std::string listing = "\n";
    for (size_t i = 0; i < choices.size(); ++i) {
        const bool rowEnds = (i + 1) % perRow == 0 || i + 1 == choices.size();
        listing += choices[i];
        listing += rowEnds ? std::string("\n") : std::string(columnWidth - choices[i].size(), ' ');
    }
    std::fputs(listing.c_str(), stdout);
    std::fflush(stdout);
}

// -------------------------------------------------------- history file

// The most lines the history, and so its file, keeps.
constexpr int kHistoryLines = 1000;

struct HistoryDeleter {
    void operator()(History* history) const { history_end(history); }
};
using HistoryList = std::unique_ptr<History, HistoryDeleter>;

// An empty history of at most kHistoryLines lines, in which a line the same
// as the one before it is not entered again.
HistoryList newHistory() {
    HistoryList history(history_init());
    HistEvent event;
    ::history(history.get(), &event, H_SETSIZE, kHistoryLines);
    ::history(history.get(), &event, H_SETUNIQUE, 1);
    return history;
}

// Where the lines of earlier runs are kept: $DBMS_HISTORY when it is set
// (empty: nowhere), else $XDG_STATE_HOME/dbms/history, else
// ~/.local/state/dbms/history; empty when there is nowhere to keep them.
std::string historyFilePath() {
    if (const char* chosen = std::getenv("DBMS_HISTORY")) return chosen;
    // The state directory must be an absolute path to count.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/dbms/history";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/state/dbms/history";
    }
    return {};
}

// The history file: its lines are loaded when the editor starts; when the
// run ends, the file is rewritten, under a lock against other runs, as the
// lines it holds then (another run may have added some) followed by the
// lines of this run, the last kHistoryLines of them. The rules of
// HistoryStore keep it safe: a file that is not to be used (another user's,
// reached through another user's link, or one that cannot be read or
// written) is left alone, after one warning on standard error. Not copyable.
class HistoryFile {
public:
    HistoryFile() : path(historyFilePath()) {}
    HistoryFile(const HistoryFile&) = delete;
    HistoryFile& operator=(const HistoryFile&) = delete;

    // Loads the file's lines into the history; a missing file is no error.
    void loadInto(History* history) {
        if (path.empty()) return;
        target = findHistoryTarget(path);
        switch (target.kind) {
            case HistoryTarget::Kind::absent:
                usable = true;
                return;
            case HistoryTarget::Kind::regular:
                usable = loadFromFile(history);
                return;
            case HistoryTarget::Kind::nullDevice:
                return;
            case HistoryTarget::Kind::unusable:
                return warn(target.problem);
        }
    }

    // Notes a line entered in this run, to be added to the file at the end.
    void add(const std::string& line) { added.push_back(line); }

    // Adds the lines of this run to the file, creating it (for its owner
    // only) and its directories when they are missing.
    void save(Env& env) {
        if (!usable || added.empty()) return;
        const LockedHistoryFile locked(target.path);
        if (locked.get() < 0) return warn(locked.problem());
        const HistoryList merged = newHistory();
        if (!loadFrom(locked.get(), merged.get())) return;
        HistEvent event;
        for (const std::string& line : added) ::history(merged.get(), &event, H_ENTER, line.c_str());
        HistoryProblem problem;
        const auto write = [&merged, &event](std::FILE* file) {
            return ::history(merged.get(), &event, H_SAVE_FP, file) >= 0;
        };
        if (!replaceHistoryFile(env, target.path, write, problem)) warn(problem);
    }

private:
    bool loadFromFile(History* history) {
        HistoryProblem problem;
        const int fd = openHistoryFile(target.path, false, problem);
        if (fd < 0) {
            warn(problem);
            return false;
        }
        const bool loaded = loadFrom(fd, history);
        ::close(fd);
        return loaded;
    }

    // Loads the lines of the open file, in libedit's format. libedit reads
    // only by name: the file is read through its /proc entry, which is the
    // file opened and checked, whatever its name has come to mean since.
    bool loadFrom(int fd, History* history) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size == 0) return true;
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        HistEvent event;
        errno = 0;
        if (::history(history, &event, H_LOAD, self.c_str()) >= 0) return true;
        warn({"read", errno != 0 ? std::strerror(errno) : "not a history file"});
        return false;
    }

    void warn(const HistoryProblem& problem) {
        usable = false;
        if (warned) return;
        warned = true;
        std::cerr << "dbms: cannot " << problem.what << " the history file " << path << ": " << problem.reason << '\n';
    }

    std::string path;
    HistoryTarget target;
    bool usable = false;
    bool warned = false;
    std::vector<std::string> added;
};

// -------------------------------------------------------- terminal session

// Raised by SIGINT, SIGHUP and SIGTERM: the engine stops the statement
// being run at its next look at the request.
StopRequest statementStop;

// Set by SIGINT; a line being read is then abandoned.
volatile std::sig_atomic_t interruptPending = 0;

extern "C" void noteInterrupt(int /*signal*/) {
    interruptPending = 1;
    statementStop.request();
}

// Set by SIGHUP or SIGTERM to the signal's number; the run then ends, at
// once when a line is being read, else once the statement being run stops.
volatile std::sig_atomic_t endSignal = 0;

extern "C" void noteEndSignal(int signal) {
    endSignal = signal;
    statementStop.request();
}

constexpr int kEndSignals[] = {SIGHUP, SIGTERM};
// The signals caught for the whole run: Ctrl-C first, then the end signals.
constexpr int kRunSignals[] = {SIGINT, SIGHUP, SIGTERM};

// What the line editor's callbacks need: the engine and the state of the
// line being read.
struct TerminalSession {
    const DBEngine* engine = nullptr;
    sigset_t waitMask{};
    bool lineAbandoned = false;
    int readError = 0;  // errno of a failed read of the terminal
};

TerminalSession& sessionOf(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return *static_cast<TerminalSession*>(data);
}

// Completes the word before the cursor: one match is written out with a
// blank after it (none after a directory, whose entries may follow); several
// are extended to what they share and listed.
unsigned char completeWord(EditLine* editor, int /*key*/) {
    const LineInfo* line = el_line(editor);
    const std::string before(line->buffer, line->cursor);
    const std::string word = before.substr(wordStart(before));
    const Words matches = completionsFor(before, *sessionOf(editor).engine, listDirectory);
    if (matches.empty()) return CC_REFRESH_BEEP;
    if (matches.size() == 1) {
        const std::string& match = matches.front();
        el_insertstr(editor, (match.substr(word.size()) + (match.ends_with('/') ? "" : " ")).c_str());
        return CC_REFRESH;
    }
    const std::string shared = commonPrefix(matches);
    if (shared.size() > word.size()) el_insertstr(editor, shared.substr(word.size()).c_str());
    listChoices(matches);
    return CC_REDISPLAY;
}

// Reads one character for the line editor. SIGINT is let through only while
// waiting for input, so an interrupt is never missed between the check and
// the wait; it, or a Ctrl-C byte, ends the line as abandoned.
int readTerminalChar(EditLine* editor, wchar_t* character) {
    TerminalSession& session = sessionOf(editor);
    std::mbstate_t state{};
    for (;;) {
        if (endSignal != 0) return 0;
        if (interruptPending != 0) {
            interruptPending = 0;
            session.lineAbandoned = true;
            *character = L'\n';
            return 1;
        }
        pollfd request{STDIN_FILENO, POLLIN, 0};
        if (::ppoll(&request, 1, nullptr, &session.waitMask) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // An interrupt taken while waiting wins over the input that came with it.
        if (interruptPending != 0 || endSignal != 0) continue;
        char byte = 0;
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count < 0) session.readError = errno;
        if (count <= 0) return count == 0 ? 0 : -1;
        if (byte == '\003') {
            interruptPending = 1;
            continue;
        }
        wchar_t wide = 0;
        const size_t used = std::mbrtowc(&wide, &byte, 1, &state);
        if (used == static_cast<size_t>(-2)) continue;
        if (used == static_cast<size_t>(-1)) {
            state = {};
            wide = static_cast<unsigned char>(byte);
        }
        *character = wide;
        return 1;
    }
}

// Catches SIGINT, SIGHUP and SIGTERM for the whole run at the terminal:
// Ctrl-C stops the statement being run, and the end signals stop it and end
// the run, so that the history is saved first. Interrupted calls resume, so
// that the statement's own reads and writes go on until it looks at the
// stop request. The signals then get back the dispositions the program
// started with.
class RunSignalCatcher {
public:
    RunSignalCatcher() {
        endSignal = 0;
        statementStop.clear();
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(kRunSignals); ++i) {
            action.sa_handler = kRunSignals[i] == SIGINT ? noteInterrupt : noteEndSignal;
            ::sigaction(kRunSignals[i], &action, &previous[i]);
        }
    }
    ~RunSignalCatcher() {
        for (size_t i = 0; i < std::size(kRunSignals); ++i) ::sigaction(kRunSignals[i], &previous[i], nullptr);
    }
    RunSignalCatcher(const RunSignalCatcher&) = delete;
    RunSignalCatcher& operator=(const RunSignalCatcher&) = delete;

private:
    struct sigaction previous[std::size(kRunSignals)]{};
};

// Catches SIGINT for the time one line is read, without the terminal
// cleanup that wraps the run's handlers then (Ctrl-C leaves the terminal to
// the line editor). SIGINT, SIGHUP and SIGTERM are let through only while
// waiting for input.
class InterruptCatcher {
public:
    explicit InterruptCatcher(TerminalSession& session) {
        interruptPending = 0;
        // A Ctrl-C from here on abandons the line being read or, once the
        // line is read, stops the statement it holds.
        statementStop.clear();
        struct sigaction action {};
        action.sa_handler = noteInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previousAction);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        for (const int signal : kEndSignals) sigaddset(&blocked, signal);
        ::sigprocmask(SIG_BLOCK, &blocked, &previousMask);
        session.waitMask = previousMask;
        sigdelset(&session.waitMask, SIGINT);
        for (const int signal : kEndSignals) sigdelset(&session.waitMask, signal);
    }
    ~InterruptCatcher() {
        // Unblocked first, so that a pending SIGINT reaches the handler.
        ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
        ::sigaction(SIGINT, &previousAction, nullptr);
    }
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

private:
    struct sigaction previousAction {};
    sigset_t previousMask{};
};

// The terminal's settings as the program found them, put back by a signal
// that ends the process while the line editor has the terminal in raw mode.
termios foundSettings{};
volatile std::sig_atomic_t haveFoundSettings = 0;

void noteFoundSettings() {
    if (haveFoundSettings == 0 && ::tcgetattr(STDIN_FILENO, &foundSettings) == 0) haveFoundSettings = 1;
}

void restoreFoundSettings() {
    if (haveFoundSettings != 0) ::tcsetattr(STDIN_FILENO, TCSANOW, &foundSettings);
}

const char* promptText(EditLine* /*editor*/) { return kPrompt.data(); }

struct EditorDeleter {
    void operator()(EditLine* editor) const { el_end(editor); }
};

// Line editing at the terminal, in emacs style, then as ~/.editrc (or
// $EDITRC) says; the history holds the lines of earlier runs, from the
// history file, and those of this run.
class TerminalLineEditor {
public:
    explicit TerminalLineEditor(const DBEngine& engine)
        : editor(el_init("dbms", stdin, stdout, stderr)), history(newHistory()) {
        session.engine = &engine;
        historyFile.loadInto(history.get());
        el_set(editor.get(), EL_CLIENTDATA, &session);
        el_set(editor.get(), EL_EDITOR, "emacs");
        el_set(editor.get(), EL_PROMPT, promptText);
        el_set(editor.get(), EL_HIST, ::history, history.get());
        el_set(editor.get(), EL_GETCFN, readTerminalChar);
        // The wide form keeps the names given; the narrow one copies them
        // and the copies are never freed.
        el_wset(editor.get(), EL_ADDFN, L"dbms-complete", L"Complete the word before the cursor", completeWord);
        el_set(editor.get(), EL_BIND, "^I", "dbms-complete", nullptr);
        // The user's settings come last, so that they may change the above.
        el_source(editor.get(), nullptr);
    }

    // False at end of input. A line abandoned with Ctrl-C comes back empty
    // with `abandoned` set; it is neither run nor kept in the history.
    bool readLine(std::string& line, bool& abandoned) {
        const CleanupOnSignal restoreTerminal(restoreFoundSettings);
        const InterruptCatcher catcher(session);
        session.lineAbandoned = false;
        int count = 0;
        const char* text = el_gets(editor.get(), &count);
        // A line being typed when an end signal came is not run.
        if (endSignal != 0) return false;
        abandoned = session.lineAbandoned;
        if (text == nullptr || count <= 0) return abandoned;
        line.assign(text, static_cast<size_t>(count));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (abandoned) line.clear();
        return true;
    }

    void remember(const std::string& line) {
        if (isBlank(line)) return;
        HistEvent event;
        ::history(history.get(), &event, H_ENTER, line.c_str());
        historyFile.add(line);
    }

    void saveHistory(Env& env) { historyFile.save(env); }
    // The errno of a failed read of the terminal; 0 while none has failed.
    int readError() const { return session.readError; }

private:
    TerminalSession session;
    std::unique_ptr<EditLine, EditorDeleter> editor;
    HistoryList history;
    HistoryFile historyFile;
};

// Multibyte characters typed at the terminal are read in the terminal's
// encoding, which is taken from the environment, UTF-8 when it names none.
void useTerminalEncoding() {
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (chosen == nullptr || std::string(chosen) == "C" || std::string(chosen) == "POSIX") {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

// Runs one statement typed at the terminal, which Ctrl-C may stop: the
// statement then changes nothing, and "Interrupted." is shown on a line of
// its own before the next prompt. An end signal stops it without a word.
void runTypedStatement(const std::string& line, DBEngine& engine, std::ostream* timings) {
    runInputLine(line, engine, timings, &statementStop);
    if (engine.statementStopped() && endSignal == 0) engine.out() << "Interrupted.\n";
}

}  // namespace

int runEditingPromptLoop(DBEngine& engine, std::ostream* timings) {
    noteFoundSettings();
    useTerminalEncoding();
    const RunSignalCatcher runSignals;
    engine.setStopRequest(&statementStop);
    // The start-up display first, then any warning about the history file
    // and the notice of a recovery file.
    engine.out().flush();
    TerminalLineEditor editor(engine);
    const std::string recoveryFile = recoveryFilePath();
    tellOfRecoveryFile(recoveryFile, std::cerr);
    std::string line;
    bool abandoned = false;
    for (;;) {
        // Output of the start-up display and of the last statement first;
        // a failed flush ends the run.
        engine.out().flush();
        if (!runGoesOn(engine) || endSignal != 0 || !editor.readLine(line, abandoned)) break;
        if (abandoned) continue;
        editor.remember(line);
        runTypedStatement(line, engine, timings);
    }
    engine.setStopRequest(nullptr);
    // End of input leaves the terminal's next prompt on a line of its own.
    const bool endedByALine = engine.runEnded();
    if (!endedByALine) engine.out() << '\n';
    // A run ended by a signal ends with the status a shell gives it, also
    // when the read it broke off failed (a hang-up).
    if (endSignal != 0) engine.endRun(128 + endSignal);
    if (editor.readError() != 0) endRunOnReadError(engine, kStandardInputName, editor.readError());
    const int status = finishRun(engine);
    editor.saveHistory(engine.env());
    writeRecoveryFile(engine, recoveryFile, RunEnding{status, endedByALine, endSignal != 0}, std::cerr);
    return status;
}

}  // namespace dbms
