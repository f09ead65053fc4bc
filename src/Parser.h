// Parser: statement entry (log, dispatch), the parse records, the tokeniser
// and the handler of every statement. Statements are read word by word
// straight from their line. Everything a statement prints goes to its
// engine's output stream.
#pragma once

#include <dbms/status.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"
#include "Tokens.h"

namespace dbms {

using TokenList = std::vector<std::string>;

// ------------------------------------------------------------ parse records
// Plain records of the pieces of a statement; text fields start as "~".

class PRelation {
public:
    PRelation() = default;
    explicit PRelation(std::string name) : name(std::move(name)) {}
    void setPRelation(std::string newName) { name = std::move(newName); }
    const std::string& getName() const { return name; }

private:
    std::string name = "~";
};

class PAttribute {
public:
    void setPAttributeName(std::string newName) { name = std::move(newName); }
    void setPAttributeType(std::string newType) { type = std::move(newType); }
    void setPAttributeKey() { key = true; }
    void setPAttributeSize(int32_t newSize) { size = newSize; }
    std::string getPAttribute() const { return name; }
    std::string getPAttributeType() const { return type; }
    bool getPAttributeKey() const { return key; }
    int32_t getPAttributeSize() const { return size; }

private:
    std::string name = "~";
    std::string type = "~";
    bool key = false;
    int32_t size = 0;
};

class POperand {
public:
    void setPOperand(std::string text) { operand = std::move(text); }
    std::string getPOperand() const { return operand; }

private:
    std::string operand = "~";
};

class POp {
public:
    void setPOp(std::string text) { op = std::move(text); }
    std::string getPOp() const { return op; }

private:
    std::string op = "~";
};

class PComparison {
public:
    void setPComparison(std::string left, std::string op, std::string right);

private:
    POp op;
    POperand left;
    POperand right;
};

// ---------------------------------------------------------- statement entry

// Logs the line, splits it into tokens and dispatches it. Once the engine's
// run has ended (EXIT, or an error that ends the run), lines are ignored.
// A statement that gave up its work for the engine's stop request (see
// DBEngine::statementStopped) is taken out of the log again, unless lines
// it replayed (OPEN) ran and were logged after it.
// The line is read in place and may be reused by the caller afterwards.
// Returns what became of the statement: ok; its first failure, printed as
// always (a syntax error, a query error, a table not found, a refused
// value, a failed SAVE or OPEN; for OPEN, the first failure of a line it
// replayed); Status::stopped; or, once the run has ended, Status::runEnded
// with the run's status and the message of the line that ended it, if any.
Status parse(std::string_view line, DBEngine& engine);
// parse with every statement read the general way: a plain INSERT line too,
// which parse runs by a shortcut of its own that must come to the same.
// Lines that an OPEN replays go through parse.
Status parseGenerally(std::string_view line, DBEngine& engine);
// The white-space-separated words of a line (space, \t, \n, \v, \f, \r);
// with QuotedWords::quotedWhole, a quoted text that holds white space is
// one word.
TokenList tokenize(std::string_view line, QuotedWords quotes = QuotedWords::split);
// How the session reads the values of its statements (INSERT, UPDATE,
// DELETE and queries): with --evaluate a quoted text that holds white space
// is one word (QuotedWords::quotedWhole), and a statement with a quoted
// text that no word closes is refused; else every blank ends a word.
QuotedWords quotedWordsOf(const DBEngine& engine);
void par_line(TokenList tokens, DBEngine& engine);
// A query line, NAME <- EXPRESSION ; : accepted, or with --evaluate
// evaluated (a query error noted against the run's final status).
void query(TokenList tokens, DBEngine& engine);
void displayTokenList(const TokenList& tokens);
void displayTokenList(const TokenList& tokens, std::ostream& out);

// Statement handlers: each gets the statement without its command word and
// returns what it left of the list. They run the same code as statement
// entry, on the words joined by blanks. EXIT, and the errors that end a
// run, record the end in the engine (endRun) and return. With --evaluate,
// UPDATE and DELETE also change their table when their clauses are clean.
TokenList insertCMD(TokenList tokens, DBEngine& engine);
TokenList createCMD(TokenList tokens, DBEngine& engine);
TokenList deleteCMD(TokenList tokens, DBEngine& engine);
TokenList updateCMD(TokenList tokens, DBEngine& engine);
TokenList showCMD(TokenList tokens, DBEngine& engine);
TokenList exitCMD(TokenList tokens, DBEngine& engine);
TokenList openCMD(TokenList tokens, DBEngine& engine);
TokenList saveCMD(TokenList tokens, DBEngine& engine);
TokenList closeCMD(TokenList tokens, DBEngine& engine);
// The statements that only look, known with --evaluate: TABLES lists the
// catalogue, DESCRIBE T a table's columns, HELP [ WORD ] the summary or a
// word's entry. A malformed one, an unknown table or word, prints a
// "Query error: ..." line, which counts against the run's final status.
TokenList tablesCMD(TokenList tokens, DBEngine& engine);
TokenList describeCMD(TokenList tokens, DBEngine& engine);
TokenList helpCMD(TokenList tokens, DBEngine& engine);

// Runs the lines of NAME.txt through statement entry, as OPEN does; a file
// that is already being replayed is refused with a message, which fails the
// run, and a read that fails part way ends the run (endRunOnReadError). The
// replay ends early when the engine's stop request is raised: the lines that
// ran stay run and logged, the one it stopped is not logged, the rest are not
// run. Returns ok once the file was opened (also when it was refused as
// already being replayed), Status::notFound when NAME.txt does not exist, a
// part of its path is no directory or it is a directory, and
// Status::ioError for any other reason; the message is the system's reason.
Status replaySaveFile(const std::string& name, DBEngine& engine);

// Reads a CREATE TABLE type token's declared size: an optional sign and at
// least one digit at the start of the text, within the 32-bit range.
bool readDeclaredSize(std::string_view sizeText, int32_t& size);

}  // namespace dbms
