// ReplayStack: the stack of replayed files and its lookups by identity and
// by path.
#include "ReplayStack.h"

namespace dbms {

bool ReplayStack::holds(const ReplayedFile& file) const {
    return identities.contains({file.device, file.inode}) || (!file.path.empty() && paths.contains(file.path));
}

void ReplayStack::push(ReplayedFile file) {
    identities.emplace(file.device, file.inode);
    if (!file.path.empty()) paths.insert(file.path);
    files.push_back(std::move(file));
}

void ReplayStack::pop() {
    const ReplayedFile& file = files.back();
    identities.erase({file.device, file.inode});
    if (!file.path.empty()) paths.erase(file.path);
    files.pop_back();
}

void ReplayStack::clear() {
    files.clear();
    identities.clear();
    paths.clear();
}

}  // namespace dbms
