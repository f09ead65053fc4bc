// The program entry: builds the demonstration tables Food and MoarFood,
// shows their cross product, then reads statements at the prompt. At a
// terminal, lines are read with line editing, the history of this run and
// tab completion; any other input is read plainly, line by line.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "DBEngine.h"
#include "Parser.h"

#ifdef DBMS_HAVE_LIBEDIT
#include <histedit.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <memory>
#endif

namespace {

constexpr const char* kPrompt = "Enter DBMS Commands: ";

Attribute filledColumn(const std::string& name, bool key, const std::vector<std::string>& cells) {
    Attribute column(name, "VARCHAR(20)", key);
    for (const std::string& cell : cells) column.addCell(cell);
    return column;
}

void buildStartupTables(DBEngine& engine) {
    const std::vector<Attribute> food = {
        filledColumn("Breakfast", true, {"Pancakes", "Waffles", "Biscuits"}),
        filledColumn("Lunch", false, {"Turkey Sandwich", "Caesar Salad", "Pizza"}),
        filledColumn("Dinner", false, {"Steak", "Shrimp", "Ribs"}),
    };
    engine.createTable("Food", food);
    const std::vector<Attribute> moarFood = {
        filledColumn("Dessert", true, {"Ice Cream Sundae", "Chocolate Bar"}),
        filledColumn("Midnight Snack", false, {"Hummus and Carrots", "Potato Chips"}),
    };
    engine.createTable("MoarFood", moarFood);
}

void showStartupProduct(DBEngine& engine) {
    const Relation moarFood = *engine.getTableFromName("MoarFood");
    const Relation food = *engine.getTableFromName("Food");
    engine.crossProduct(food, moarFood).display();
}

// Reads standard input line by line, after the prompt, into statement entry.
void runPlainPromptLoop(DBEngine& engine) {
    LineReader input(STDIN_FILENO, true);
    std::string line;
    for (;;) {
        std::cout << kPrompt;
        if (!input.readLine(line)) break;
        parse(std::move(line), engine);
    }
    std::cout.flush();
}

#ifdef DBMS_HAVE_LIBEDIT

using Words = std::vector<std::string>;

// ------------------------------------------------------------- completion
// What Tab offers depends on the whole words typed before the word under
// the cursor; the choices come from the language and from what the engine
// and the working directory hold at that moment.

Words statementKeywords() { return {"INSERT", "CREATE", "DELETE", "UPDATE", "SHOW", "EXIT", "OPEN", "SAVE", "CLOSE"}; }

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Save files in the directory part of the word (the working directory when
// it has none), as the word would name them: without the ".txt" ending.
Words saveFileNames(const std::string& word) {
    const size_t slash = word.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    Words names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory.empty() ? "." : directory, error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string file = entry->path().filename().string();
        if (file.size() > 4 && endsWith(file, ".txt")) names.push_back(directory + file.substr(0, file.size() - 4));
    }
    return names;
}

// Inside a WHERE clause whose "WHERE" stands at `whereAt`: a column name
// is expected right after its "(" and after each AND and OR.
Words whereClauseWords(const TokenList& before, size_t whereAt, const Words& columns) {
    const std::string& last = before.back();
    const bool afterOpening = before.size() == whereAt + 2 && last == "(";
    return afterOpening || last == "AND" || last == "OR" ? columns : Words{};
}

Words insertWords(const TokenList& before, const DBEngine& engine) {
    switch (before.size()) {
        case 1:
            return {"INTO"};
        case 2:
            return before[1] == "INTO" ? engine.getTableNames() : Words{};
        case 3:
            return {"VALUES"};
        case 4:
            return before[3] == "VALUES" ? Words{"FROM"} : Words{};
        case 5:
            return before[4] == "FROM" ? Words{"RELATION"} : Words{};
        default:
            return {};
    }
}

Words createWords(const TokenList& before) {
    if (before.size() == 1) return {"TABLE"};
    if (before.back() == "PRIMARY") return {"KEY"};
    const bool keyGiven = std::find(before.begin(), before.end(), "PRIMARY") != before.end();
    return before.size() > 3 && before.back() == ")" && !keyGiven ? Words{"PRIMARY"} : Words{};
}

Words deleteWords(const TokenList& before, const DBEngine& engine) {
    if (before.size() == 1) return {"FROM"};
    if (before[1] != "FROM") return {};
    if (before.size() == 2) return engine.getTableNames();
    if (before.size() == 3) return {"WHERE"};
    if (before[3] != "WHERE" || before.size() < 5) return {};
    return whereClauseWords(before, 3, engine.getColumnNames(before[2]));
}

// UPDATE name SET ( column = value , ... ) WHERE ( ... ): column names in
// the assignment list and in the WHERE clause.
Words updateWords(const TokenList& before, const DBEngine& engine) {
    if (before.size() == 1) return engine.getTableNames();
    if (before.size() == 2) return {"SET"};
    if (before[2] != "SET") return {};
    if (before.size() == 3) return {"WHERE"};
    const Words columns = engine.getColumnNames(before[1]);
    if (before[3] == "WHERE") return before.size() < 5 ? Words{} : whereClauseWords(before, 3, columns);
    if (before[3] != "(") return {};
    const auto closing = std::find(before.begin() + 4, before.end(), ")");
    if (closing == before.end()) return before.back() == "(" || before.back() == "," ? columns : Words{};
    const auto whereAt = static_cast<size_t>(closing - before.begin()) + 1;
    if (before.size() == whereAt) return {"WHERE"};
    if (before[whereAt] != "WHERE" || before.size() < whereAt + 2) return {};
    return whereClauseWords(before, whereAt, columns);
}

Words candidatesAfter(const TokenList& before, const std::string& word, const DBEngine& engine) {
    if (before.empty()) return statementKeywords();
    const std::string& command = before.front();
    if (command == "SHOW" || command == "CLOSE") return before.size() == 1 ? engine.getTableNames() : Words{};
    if (command == "OPEN" || command == "SAVE") return before.size() == 1 ? saveFileNames(word) : Words{};
    if (command == "INSERT") return insertWords(before, engine);
    if (command == "CREATE") return createWords(before);
    if (command == "DELETE") return deleteWords(before, engine);
    if (command == "UPDATE") return updateWords(before, engine);
    return {};
}

// The candidates that begin with the word, sorted, each once.
Words matchesOf(Words candidates, const std::string& word) {
    std::erase_if(candidates, [&word](const std::string& candidate) { return !candidate.starts_with(word); });
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

std::string commonPrefix(const Words& words) {
    std::string prefix = words.front();
    for (const std::string& word : words) {
        const auto [stop, unused] = std::mismatch(prefix.begin(), prefix.end(), word.begin(), word.end());
        prefix.erase(stop, prefix.end());
    }
    return prefix;
}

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
    const size_t wordStart = before.find_last_of(" \t") == std::string::npos ? 0 : before.find_last_of(" \t") + 1;
    const std::string word = before.substr(wordStart);
    const Words matches =
        matchesOf(candidatesAfter(tokenize(before.substr(0, wordStart)), word, *sessionOf(editor).engine), word);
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

const char* promptText(EditLine* /*editor*/) { return kPrompt; }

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

void runEditingPromptLoop(DBEngine& engine) {
    useTerminalEncoding();
    TerminalLineEditor editor(engine);
    std::string line;
    bool abandoned = false;
    for (;;) {
        // Output of the start-up display and of the last statement first.
        std::cout.flush();
        if (!editor.readLine(line, abandoned)) break;
        if (abandoned) continue;
        editor.remember(line);
        parse(line, engine);
    }
    // End of input leaves the terminal's next prompt on a line of its own.
    std::cout << '\n';
    std::cout.flush();
}

#endif

void runPromptLoop(DBEngine& engine) {
#ifdef DBMS_HAVE_LIBEDIT
    if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
        runEditingPromptLoop(engine);
        return;
    }
#endif
    runPlainPromptLoop(engine);
}

}  // namespace

int main() {
    useBufferedStandardOutput();
    DBEngine engine;
    buildStartupTables(engine);
    showStartupProduct(engine);
    runPromptLoop(engine);
    // Ends without taking the engine apart cell by cell: after a replay of
    // millions of rows that alone would cost a noticeable part of the run.
    endProcess(0);
}
