// Terminal: line editing at a terminal with libedit — the editor and its
// history of this run, tab completion, Ctrl-C, which abandons the line
// being typed, and the terminal's settings, put back when a signal ends the
// process during a read. Built only when libedit is found.
#include "Terminal.h"

#include <histedit.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "Completion.h"
#include "Console.h"
#include "Parser.h"
#include "Signals.h"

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

// -------------------------------------------------------- terminal session

// Set by SIGINT while a line is being read; the read then abandons the line.
volatile std::sig_atomic_t interruptPending = 0;

extern "C" void noteInterrupt(int /*signal*/) { interruptPending = 1; }

// What the line editor's callbacks need: the engine and the state of the
// line being read.
struct TerminalSession {
    const DBEngine* engine = nullptr;
    sigset_t waitMask{};
    bool lineAbandoned = false;
};

TerminalSession& sessionOf(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return *static_cast<TerminalSession*>(data);
}

// Completes the word before the cursor: one match is written out with a
// blank after it; several are extended to what they share and listed.
unsigned char completeWord(EditLine* editor, int /*key*/) {
    const LineInfo* line = el_line(editor);
    const std::string before(line->buffer, line->cursor);
    const std::string word = before.substr(wordStart(before));
    const Words matches = completionsFor(before, *sessionOf(editor).engine, listDirectory);
    if (matches.empty()) return CC_REFRESH_BEEP;
    if (matches.size() == 1) {
        el_insertstr(editor, (matches.front().substr(word.size()) + " ").c_str());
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
        if (interruptPending != 0) continue;
        char byte = 0;
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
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

// Catches SIGINT for the time one line is read; between lines the signal
// keeps the disposition the program started with.
class InterruptCatcher {
public:
    explicit InterruptCatcher(TerminalSession& session) {
        interruptPending = 0;
        struct sigaction action {};
        action.sa_handler = noteInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previousAction);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        ::sigprocmask(SIG_BLOCK, &blocked, &previousMask);
        session.waitMask = previousMask;
        sigdelset(&session.waitMask, SIGINT);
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
struct HistoryDeleter {
    void operator()(History* history) const { history_end(history); }
};

// Line editing at the terminal, in emacs style, without reading any
// settings file; the history holds the lines of this run only.
class TerminalLineEditor {
public:
    explicit TerminalLineEditor(const DBEngine& engine)
        : editor(el_init("dbms", stdin, stdout, stderr)), history(history_init()) {
        session.engine = &engine;
        HistEvent event;
        ::history(history.get(), &event, H_SETSIZE, 1000);
        el_set(editor.get(), EL_CLIENTDATA, &session);
        el_set(editor.get(), EL_EDITOR, "emacs");
        el_set(editor.get(), EL_PROMPT, promptText);
        el_set(editor.get(), EL_HIST, ::history, history.get());
        el_set(editor.get(), EL_GETCFN, readTerminalChar);
        // The wide form keeps the names given; the narrow one copies them
        // and the copies are never freed.
        el_wset(editor.get(), EL_ADDFN, L"dbms-complete", L"Complete the word before the cursor", completeWord);
        el_set(editor.get(), EL_BIND, "^I", "dbms-complete", nullptr);
    }

    // False at end of input. A line abandoned with Ctrl-C comes back empty
    // with `abandoned` set; it is neither run nor kept in the history.
    bool readLine(std::string& line, bool& abandoned) {
        const CleanupOnSignal restoreTerminal(restoreFoundSettings);
        const InterruptCatcher catcher(session);
        session.lineAbandoned = false;
        int count = 0;
        const char* text = el_gets(editor.get(), &count);
        abandoned = session.lineAbandoned;
        if (text == nullptr || count <= 0) return abandoned;
        line.assign(text, static_cast<size_t>(count));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (abandoned) line.clear();
        return true;
    }

    void remember(const std::string& line) {
        if (line.find_first_not_of(" \t\n\v\f\r") == std::string::npos) return;
        HistEvent event;
        ::history(history.get(), &event, H_ENTER, line.c_str());
    }

private:
    TerminalSession session;
    std::unique_ptr<EditLine, EditorDeleter> editor;
    std::unique_ptr<History, HistoryDeleter> history;
};

// Multibyte characters typed at the terminal are read in the terminal's
// encoding, which is taken from the environment, UTF-8 when it names none.
void useTerminalEncoding() {
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (chosen == nullptr || std::string(chosen) == "C" || std::string(chosen) == "POSIX") {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

}  // namespace

int runEditingPromptLoop(DBEngine& engine) {
    noteFoundSettings();
    useTerminalEncoding();
    TerminalLineEditor editor(engine);
    std::string line;
    bool abandoned = false;
    for (;;) {
        // Output of the start-up display and of the last statement first;
        // a failed flush ends the run.
        engine.out().flush();
        if (!runGoesOn(engine) || !editor.readLine(line, abandoned)) break;
        if (abandoned) continue;
        editor.remember(line);
        parse(line, engine);
    }
    // End of input leaves the terminal's next prompt on a line of its own.
    if (!engine.runEnded()) engine.out() << '\n';
    return finishRun(engine);
}

}  // namespace dbms
