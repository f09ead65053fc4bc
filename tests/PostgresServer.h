// PostgresServer: a throw-away PostgreSQL cluster for the tests that load
// SQL dumps into it. It lives in a scratch directory, listens on a Unix
// socket there and nowhere else, and is stopped by its PID at the end.
// When the process runs as root, the cluster is made and run as the
// `postgres` user, since PostgreSQL refuses to run as root. It is small
// (16 MB of buffers, its shared memory in files of its own directory), so
// that many test processes can each run one at once.
#pragma once

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace console {

// The output and exit status of one psql run.
struct PsqlRun {
    int status = -1;
    std::string output;  // standard output and standard error
};

// One running cluster. Not copyable: it owns the server process.
class PostgresServer {
public:
    // The server shared by the tests of this process, started on first use;
    // nullptr when PostgreSQL cannot be had, with the reason in `whyNot`.
    static PostgresServer* shared(std::string& whyNot) {
        static std::string reason;
        static const std::unique_ptr<PostgresServer> server = start(reason);
        whyNot = reason;
        return server.get();
    }

    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    ~PostgresServer() {
        if (pid > 0 && ::kill(pid, SIGINT) == 0) {
            // Not a child of this process: wait for it to be gone.
            for (int i = 0; i < 600 && ::kill(pid, 0) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Runs the script with psql in a database of its own, stopping at the
    // first error, with rows printed unaligned, one a line, cells apart by
    // a blank, and nothing else.
    PsqlRun run(const std::string& script) {
        const std::string database = "d" + std::to_string(++databases);
        PsqlRun made = psql("postgres", "-c 'CREATE DATABASE " + database + "'");
        if (made.status != 0) return made;
        const std::filesystem::path file = root / (database + ".sql");
        std::ofstream(file, std::ios::binary) << script;
        return psql(database, "-f '" + file.string() + "'");
    }

private:
    PostgresServer() = default;

    static std::string programIn(const std::vector<std::filesystem::path>& places, const char* name) {
        for (const std::filesystem::path& place : places) {
            std::error_code error;
            if (std::filesystem::exists(place / name, error)) return (place / name).string();
        }
        return {};
    }

    // The directories of initdb and pg_ctl: Debian's versioned ones, the
    // newest first, then those of PATH.
    static std::vector<std::filesystem::path> serverPlaces() {
        std::vector<std::filesystem::path> places;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
            places.push_back(entry.path() / "bin");
        }
        std::sort(places.rbegin(), places.rend());
        if (const char* path = std::getenv("PATH")) {
            std::istringstream parts(path);
            for (std::string part; std::getline(parts, part, ':');) places.emplace_back(part);
        }
        return places;
    }

    static int shell(const std::string& command) {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::unique_ptr<PostgresServer> start(std::string& whyNot) {
        const std::vector<std::filesystem::path> places = serverPlaces();
        const std::string initdb = programIn(places, "initdb");
        const std::string pgCtl = programIn(places, "pg_ctl");
        const std::string psqlProgram = programIn(places, "psql");
        if (initdb.empty() || pgCtl.empty() || psqlProgram.empty()) {
            whyNot = "PostgreSQL is not installed (no initdb, pg_ctl or psql)";
            return nullptr;
        }
        std::unique_ptr<PostgresServer> server(new PostgresServer);
        std::string pattern = (std::filesystem::temp_directory_path() / "dbms-postgres-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            whyNot = "no scratch directory for PostgreSQL";
            return nullptr;
        }
        server->root = pattern;
        server->psqlProgram = psqlProgram;
        std::string asUser;
        if (::geteuid() == 0) {
            const passwd* postgres = ::getpwnam("postgres");
            if (postgres == nullptr || ::chown(pattern.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
                whyNot = "running as root, and there is no postgres user to run PostgreSQL as";
                return nullptr;
            }
            asUser = "runuser -u postgres -- ";
        }
        const std::string data = (server->root / "data").string();
        // Written by this process, and by the server as its own user.
        const std::string log = (server->root / "initdb.log").string();
        const std::string serverLog = (server->root / "server.log").string();
        if (shell(asUser + "'" + initdb + "' -D '" + data + "' -E UTF8 --locale=C -A trust -U postgres > '" + log +
                  "' 2>&1") != 0) {
            whyNot = "initdb failed: " + contentOf(log);
            return nullptr;
        }
        if (shell(asUser + "'" + pgCtl + "' -D '" + data + "' -l '" + serverLog + "' -w -o \"-k '" +
                  server->root.string() +
                  "' -c listen_addresses='' -F -c shared_buffers=16MB -c max_connections=10"
                  " -c dynamic_shared_memory_type=mmap\" start > /dev/null 2>&1") != 0) {
            whyNot = "the PostgreSQL server did not start: " + contentOf(serverLog);
            return nullptr;
        }
        std::istringstream pidFile(contentOf(data + "/postmaster.pid"));
        pidFile >> server->pid;
        if (server->pid <= 0) {
            whyNot = "the PostgreSQL server left no PID";
            return nullptr;
        }
        return server;
    }

    static std::string contentOf(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    PsqlRun psql(const std::string& database, const std::string& what) const {
        const std::string command = "PGCLIENTENCODING=UTF8 '" + psqlProgram +
                                    "' -X -q -A -t -F ' ' -v ON_ERROR_STOP=1 -h '" + root.string() +
                                    "' -U postgres -d " + database + " " + what + " 2>&1";
        PsqlRun result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, count);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    std::filesystem::path root;
    std::string psqlProgram;
    pid_t pid = 0;
    int databases = 0;
};

}  // namespace console
