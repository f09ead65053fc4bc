// NoUnnamedFiles: a library that tests preload into the program to stand
// for a file system without unnamed temporary files: every open that asks
// for O_TMPFILE fails with EOPNOTSUPP; all others go through unchanged.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);

bool wantsUnnamedFile(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// The mode argument, present only when the flags create a file.
mode_t modeOf(int flags, va_list arguments) {
    if ((flags & O_CREAT) == 0 && !wantsUnnamedFile(flags)) return 0;
    return va_arg(arguments, mode_t);
}

int forward(const char* name, int directory, const char* path, int flags, mode_t mode) {
    if (wantsUnnamedFile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, name));
    return real(directory, path, flags, mode);
}

}  // namespace

extern "C" int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return forward("openat", directory, path, flags, mode);
}

extern "C" int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return forward("openat64", directory, path, flags, mode);
}
