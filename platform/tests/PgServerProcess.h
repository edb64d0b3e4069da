// A throw-away PostgreSQL server for tests and benchmarks: a fresh cluster in a new temporary
// directory, reachable only through a Unix socket in that directory, stopped and removed at the
// end. A watchdog process removes it too when the program dies without cleaning up.
// The server's programs are found through pg_config, else under the installed versions
// (/usr/lib/postgresql/<version>/bin, newest first). No test framework here: the tests' fixture
// is in PgServer.h.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The ODBC driver that odbc-postgresql registers, when the driver manager lists it.
inline bool PgOdbcDriverInstalled() {
    FILE* pipe = popen("odbcinst -q -d 2>/dev/null", "r");
    if (!pipe)
        return false;
    std::string out;
    char line[512];
    while (fgets(line, sizeof line, pipe))
        out += line;
    pclose(pipe);
    return out.find("[PostgreSQL Unicode]") != std::string::npos;
}

// The psqlODBC option sets the ODBC tests run under: the driver's defaults, statements prepared on
// the client and on the server, and rows fetched through a cursor of the driver's.
inline constexpr const char* kPgOdbcOptionSets[] = {"", "UseServerSidePrepare=0;", "UseServerSidePrepare=1;",
                                                    "UseDeclareFetch=1;"};

class PgServer {
public:
    static constexpr const char* kUser = "postgres"; // the cluster's superuser, whoever runs it

    PgServer() = default;
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;
    ~PgServer() { Stop(); }

    // The folder holding initdb and pg_ctl: pg_config's, else the newest installed version's;
    // empty when there is none.
    static std::string FindBinDir() {
        std::vector<std::string> candidates;
        if (FILE* pipe = popen("pg_config --bindir 2>/dev/null", "r")) {
            char line[4096];
            std::string out;
            while (fgets(line, sizeof line, pipe))
                out += line;
            pclose(pipe);
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
                out.pop_back();
            if (!out.empty())
                candidates.push_back(out);
        }
        std::vector<std::pair<int, std::string>> installed;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            const std::string version = entry.path().filename().string();
            installed.emplace_back(std::atoi(version.c_str()), entry.path().string() + "/bin");
        }
        std::sort(installed.begin(), installed.end(), std::greater<>());
        for (const auto& [version, dir] : installed)
            candidates.push_back(dir);
        for (const std::string& dir : candidates)
            if (access((dir + "/initdb").c_str(), X_OK) == 0 && access((dir + "/pg_ctl").c_str(), X_OK) == 0)
                return dir;
        return {};
    }

    // Creates and starts the cluster; false with the reason in error. notInstalled is set when
    // there is no server to start at all.
    bool Start(std::string& error, bool* notInstalled = nullptr) {
        binDir_ = FindBinDir();
        if (binDir_.empty()) {
            if (notInstalled)
                *notInstalled = true;
            error = "no PostgreSQL server is installed (neither pg_config nor /usr/lib/postgresql/*/bin "
                    "gives initdb and pg_ctl)";
            return false;
        }
        const std::string initdb = binDir_ + "/initdb";
        const std::string pgctl = binDir_ + "/pg_ctl";

        // initdb refuses to run as root: the cluster then belongs to the postgres system user.
        uid_t uid = geteuid();
        gid_t gid = getegid();
        if (uid == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw) {
                error = "running as root, but there is no 'postgres' system user to run the server";
                return false;
            }
            uid = pw->pw_uid;
            gid = pw->pw_gid;
            runAs_ = {"/usr/sbin/runuser", "-u", "postgres", "--"};
            if (access(runAs_[0].c_str(), X_OK) != 0)
                runAs_[0] = "/sbin/runuser";
        }

        char pattern[] = "/tmp/qvpg-XXXXXX";
        if (!mkdtemp(pattern)) {
            error = std::string("cannot create a temporary directory: ") + strerror(errno);
            return false;
        }
        dir_ = pattern;
        if (geteuid() == 0 && chown(dir_.c_str(), uid, gid) != 0) {
            error = "cannot hand " + dir_ + " to the postgres user: " + strerror(errno);
            return false;
        }
        StartWatchdog(pgctl);

        port_ = FreePort();
        if (port_ <= 0) {
            error = "cannot find a free port number";
            return false;
        }
        const std::string data = dir_ + "/data";
        std::string output;
        if (!Run({initdb, "-D", data, "-U", kUser, "-A", "trust", "-E", "UTF8", "--no-locale", "-N"}, 120,
                 output)) {
            error = "initdb failed: " + output;
            return false;
        }
        {
            std::ofstream conf(data + "/postgresql.conf", std::ios::app);
            conf << "\nlisten_addresses = ''\n"
                 << "unix_socket_directories = '" << dir_ << "'\n"
                 << "port = " << port_ << "\n"
                 << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                 << "max_connections = 20\nshared_buffers = 16MB\n"
                 // A wait for a lock past a second is logged with the session that holds it;
                 // sessions are logged as they start and end, to tell who held it or a slot.
                 << "log_lock_waits = on\nlog_connections = on\nlog_disconnections = on\n"
                 << "log_line_prefix = '%m [%p] %u@%d '\n"
                 // Report SQL runs only under a login whose temporary files are bounded.
                 << "temp_file_limit = '1GB'\n";
            if (!conf) {
                error = "cannot write " + data + "/postgresql.conf";
                return false;
            }
        }
        if (!Run({pgctl, "start", "-D", data, "-l", dir_ + "/server.log", "-w", "-t", "30"}, 60, output)) {
            std::ifstream log(dir_ + "/server.log");
            std::stringstream text;
            text << log.rdbuf();
            error = "the server did not start: " + output + "\n" + text.str();
            return false;
        }
        started_ = true;
        return true;
    }

    // Stops the server at once and removes its directory; safe to call more than once. When a
    // test of the program has failed, the server's own account of it (its errors, refused
    // connections and lock waits) is printed first, as the directory goes with the server.
    void Stop() {
        if (started_ && showProblemsOnStop && showProblemsOnStop())
            PrintLogProblems();
        if (started_) {
            std::string output;
            Run({binDir_ + "/pg_ctl", "stop", "-D", dir_ + "/data", "-m", "immediate", "-w", "-t", "30"}, 60,
                output);
            started_ = false;
        }
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            dir_.clear();
        }
        if (watchdogPipe_ >= 0) {
            close(watchdogPipe_); // the watchdog finds nothing left and ends
            watchdogPipe_ = -1;
        }
        if (watchdog_ > 0) {
            waitpid(watchdog_, nullptr, 0);
            watchdog_ = -1;
        }
    }

    // Restarts the server as an administrator would (fast shutdown: every connection is cut);
    // false with the reason in error when it does not come back.
    bool Restart(std::string& error) {
        if (!started_) {
            error = "the server is not running";
            return false;
        }
        return Run({binDir_ + "/pg_ctl", "restart", "-D", dir_ + "/data", "-m", "fast", "-l",
                    dir_ + "/server.log", "-w", "-t", "30"},
                   60, error);
    }

    // Whether Stop prints the server's account of problems first (the tests: one has failed).
    std::function<bool()> showProblemsOnStop;
    // The address space of each of the server's processes, in bytes (RLIMIT_AS, as `ulimit -v`
    // or systemd's LimitAS= sets it for the postmaster, whose backends inherit it); 0 for none.
    // Set before Start: a backend that asks for more fails with the server's "out of memory"
    // error, and the server runs on.
    std::uint64_t addressSpaceLimit = 0;

    const std::string& SocketDir() const { return dir_; }
    int Port() const { return port_; }

private:
    // The server log's lines of errors, refused connections and lock waits (with their details),
    // the last 80 of them; a lock's holder is named by its session's start, and a refused
    // connection by the sessions open at that moment.
    void PrintLogProblems() const {
        std::ifstream log(dir_ + "/server.log");
        std::map<std::string, std::string> sessions; // a session's process id, its start
        std::deque<std::string> lines;
        auto keep = [&lines](std::string line) {
            if (lines.size() == 80)
                lines.pop_front();
            lines.push_back(std::move(line));
        };
        auto pidOf = [](const std::string& line) {
            const size_t a = line.find(" ["), b = line.find("] ");
            return a != std::string::npos && b != std::string::npos && b > a ? line.substr(a + 2, b - a - 2)
                                                                             : std::string();
        };
        bool kept = false; // a DETAIL line goes with the line it explains
        for (std::string line; std::getline(log, line);) {
            if (line.find("connection authorized:") != std::string::npos) {
                sessions[pidOf(line)] = line;
                continue;
            }
            if (line.find("disconnection:") != std::string::npos) {
                sessions.erase(pidOf(line));
                continue;
            }
            kept = (kept && line.find("DETAIL:") != std::string::npos) ||
                   line.find("ERROR:") != std::string::npos || line.find("FATAL:") != std::string::npos ||
                   line.find("PANIC:") != std::string::npos ||
                   line.find("still waiting") != std::string::npos ||
                   line.find("acquired") != std::string::npos;
            if (!kept)
                continue;
            const size_t holder = line.find("Process holding the lock: ");
            const bool refused = line.find("too many clients") != std::string::npos ||
                                 line.find("slots are reserved") != std::string::npos;
            keep(line);
            if (holder != std::string::npos) {
                const size_t from = holder + std::strlen("Process holding the lock: ");
                const auto it = sessions.find(line.substr(from, line.find_first_of(".,", from) - from));
                if (it != sessions.end())
                    keep("    holder: " + it->second);
            } else if (refused) {
                sessions.erase(pidOf(line)); // its start was logged before it was refused
                std::map<std::string, int> byLogin;
                for (const auto& [pid, started] : sessions) {
                    const size_t from = started.find("] ") + 2;
                    ++byLogin[started.substr(from, started.find(' ', from) - from)];
                }
                std::string summary = "    " + std::to_string(sessions.size()) + " sessions open then:";
                const char* separator = " ";
                for (const auto& [login, count] : byLogin) {
                    summary += separator + std::to_string(count) + " " + login;
                    separator = ", ";
                }
                keep(summary);
            }
        }
        if (lines.empty())
            return;
        std::fprintf(stderr, "PostgreSQL test server's log (errors and lock waits):\n");
        for (const std::string& line : lines)
            std::fprintf(stderr, "  %s\n", line.c_str());
    }

    static int FreePort() {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        int port = -1;
        if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        close(s);
        return port;
    }

    // A process that waits until this one has gone (its end of the pipe closes), then stops
    // whatever server is left in the directory and removes it.
    void StartWatchdog(const std::string& pgctl) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        // Nothing to do when the directory is already gone (a normal stop). Otherwise a tool
        // that was still running may write into it again after a removal: watch it until it
        // has stayed away for a few seconds.
        std::vector<std::string> args = {"/bin/sh", "-c",
                                         "cat >/dev/null; d=$1; shift; [ -d \"$d\" ] || exit 0; "
                                         "n=0; away=0; while [ $n -lt 60 ] && [ $away -lt 3 ]; do "
                                         "if [ -d \"$d\" ]; then away=0; "
                                         "if [ -f \"$d/data/postmaster.pid\" ]; then "
                                         "\"$@\" stop -D \"$d/data\" -m immediate -w -t 30; fi; "
                                         "rm -rf \"$d\"; else away=$((away+1)); fi; "
                                         "n=$((n+1)); sleep 1; done",
                                         "sh", dir_};
        args.insert(args.end(), runAs_.begin(), runAs_.end());
        args.push_back(pgctl);
        std::vector<char*> argv = Argv(args);
        const pid_t pid = fork();
        if (pid == 0) {
            setsid(); // not stopped with the terminal's process group
            dup2(fds[0], 0);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[0]);
        if (pid < 0) {
            close(fds[1]);
            return;
        }
        watchdog_ = pid;
        watchdogPipe_ = fds[1];
    }

    static std::vector<char*> Argv(std::vector<std::string>& args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return argv;
    }

    // Runs a PostgreSQL tool in the temporary directory as the cluster's owner; its output
    // (both streams) goes to a file there and is returned in output.
    bool Run(std::vector<std::string> command, int timeoutSeconds, std::string& output) {
        std::vector<std::string> args = runAs_;
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv = Argv(args);
        const std::string logPath = dir_ + "/command.log";
        std::filesystem::remove(logPath);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0)
                _exit(126);
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0)
                _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            if (addressSpaceLimit > 0) {
                const rlimit limit{addressSpaceLimit, addressSpaceLimit};
                if (setrlimit(RLIMIT_AS, &limit) != 0)
                    _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pid < 0) {
            output = std::string("fork failed: ") + strerror(errno);
            return false;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        bool done = false;
        while (!done) {
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR))
                done = true;
            else if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                output = args[runAs_.size()] + " timed out";
                return false;
            } else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream log(logPath);
        std::stringstream text;
        text << log.rdbuf();
        output = text.str();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            output = args[runAs_.size()] + " exited with status " + std::to_string(status) + ": " + output;
            return false;
        }
        return true;
    }

    std::string binDir_;
    std::vector<std::string> runAs_; // prefix that runs a command as the cluster's owner
    std::string dir_;
    int port_ = -1;
    bool started_ = false;
    pid_t watchdog_ = -1;
    int watchdogPipe_ = -1;
};
