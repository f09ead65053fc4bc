// Completion: which words Tab offers at a point of a typed line. Plain
// functions of the typed line, the catalogue and a directory listing, so
// that they work, and are tested, without a terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DBEngine.h"
#include "Parser.h"

namespace dbms {

using Words = std::vector<std::string>;

// One entry of a directory listing.
struct DirectoryEntry {
    std::string name;
    bool directory = false;
};

// Lists the entries of a directory ("" is the working directory); an empty
// list when it cannot be read.
using ListDirectory = std::function<std::vector<DirectoryEntry>(const std::string& directory)>;

// The working directory's real listing.
std::vector<DirectoryEntry> listDirectory(const std::string& directory);

// The words that may follow the whole words `before`, the word being typed
// being `word`: keywords of the language, table and column names of the
// catalogue, save-file names from the listing.
Words candidatesAfter(const TokenList& before, const std::string& word, const DBEngine& engine,
                      const ListDirectory& list);

// The choices for the word that ends `typed` (the line up to the cursor):
// the candidates that begin with it, sorted, each once. A name that holds
// white space, which cannot be typed as one word, is never a choice; a
// directory is offered with a "/" after it.
Words completionsFor(std::string_view typed, const DBEngine& engine, const ListDirectory& list);

// Where the word being typed begins in `typed`: after its last white space.
size_t wordStart(std::string_view typed);

// The longest text that every word begins with. Precondition: not empty.
std::string commonPrefix(const Words& words);

}  // namespace dbms
