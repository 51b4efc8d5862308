/*
 * Runs Python helpers as child processes and tells the tests which port each one listens on.
 * FakeService and FaultServer only choose the script and arguments; PythonProcess spawns it, waits
 * for its port file and stops it on destruction. Port files, logs and certificates all live under
 * the one scratch directory.
 */
#pragma once

// Starts the Python fake service (tests/fake_service/) and its fault listeners for the
// transport tests, on free ports of 127.0.0.1. POSIX only.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

// tests/ of the source tree: ctest passes it in TORVEK_TEST_DATA.
inline fs::path testDataDir() {
    if (const char* dir = std::getenv("TORVEK_TEST_DATA"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    // Three steps up from this header: tests/unit/platform, tests/unit, tests.
    return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

inline fs::path fakeServiceDir() {
    return testDataDir() / "fake_service";
}

// A private directory under /tmp, removed with everything in it at the end of the process.
inline const fs::path& scratchDir() {
    struct Dir {
        fs::path path;
        Dir() {
            // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
            // string.
            std::string pattern = (fs::temp_directory_path() / "torvek-platform-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw std::runtime_error("mkdtemp failed");
            }
            path = pattern;
        }
        ~Dir() {
            std::error_code ignored;
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            fs::remove_all(path, ignored);
        }
    };
    static Dir dir;
    return dir.path;
}

// Returns the exit code, or -1 when the program could not be started or did not exit normally.
inline int runAndWait(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        // posix_spawnp wants char* entries; they point into argv's strings, which must live
        // through the call.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The certificates of make_certs.sh, made once per process.
inline fs::path certDir() {
    // If the script fails, the exception leaves the static uninitialized, so the next call tries
    // again.
    static const fs::path dir = [] {
        fs::path d = scratchDir() / "certs";
        if (runAndWait({"sh", (fakeServiceDir() / "make_certs.sh").string(), d.string()}) != 0) {
            throw std::runtime_error("make_certs.sh failed");
        }
        return d;
    }();
    return dir;
}

// A Python helper that runs until the object goes. Its standard input is a pipe only we hold,
// so it also stops when this process dies.
class PythonProcess {
  public:
    PythonProcess(const std::string& script, std::vector<std::string> args) {
        // Numbers the helpers proc1, proc2 and so on, so each has its own port file and log.
        static int counter = 0;
        fs::path base = scratchDir() / ("proc" + std::to_string(++counter));
        portFile_ = base.string() + ".port";
        logFile_ = base.string() + ".log";

        std::vector<std::string> argv = {"python3", (fakeServiceDir() / script).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--port-file", portFile_, "--stop-on-stdin-eof"});
        std::vector<char*> cargs;
        for (auto& a : argv) {
            cargs.push_back(a.data());
        }
        cargs.push_back(nullptr);

        int fds[2];
        // Close-on-exec keeps the write end out of every spawned child. A helper that inherited it
        // would hold the pipe open, and end of file would not arrive when we close our end.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile_.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Must follow the opening of the log, so that errors land there too and waitForPort can
        // report them.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        int rc = ::posix_spawnp(&pid_, cargs[0], &actions, nullptr, cargs.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        stdin_ = fds[1];
        // The destructor does not run when the constructor throws, so the write end is closed by
        // hand here.
        if (rc != 0) {
            ::close(stdin_);
            throw std::runtime_error("cannot start python3");
        }
        waitForPort();
    }

    // Closing the pipe asks the helper to stop. It gets about 5 seconds (500 waits of 10 ms)
    // before it is killed; waitpid reaps it either way.
    ~PythonProcess() {
        ::close(stdin_);
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // A copy would close the same descriptor and wait for the same child a second time.
    PythonProcess(const PythonProcess&) = delete;
    PythonProcess& operator=(const PythonProcess&) = delete;

    int port() const { return port_; }

  private:
    // Polls for about 20 seconds (2000 waits of 10 ms). A missing or empty port file just fails
    // the read and is tried again.
    void waitForPort() {
        for (int i = 0; i < 2000; ++i) {
            std::ifstream in(portFile_);
            if (in >> port_) {
                return;
            }
            // A helper that has already exited will write no port, so stop waiting and report its
            // log.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream log(logFile_);
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        throw std::runtime_error("the helper did not start: " + text);
    }

    pid_t pid_ = 0;
    int stdin_ = -1;
    int port_ = 0;
    std::string portFile_;
    std::string logFile_;
};

// The fake service over HTTP, or over HTTPS with the named certificate of make_certs.sh
// ("server", "untrusted", "expired", "wronghost").
class FakeService {
  public:
    explicit FakeService(const std::string& certName = "")
        : tls_(!certName.empty()), process_("fake_service.py", args(certName)) {}

    std::string baseUrl() const {
        return std::string(tls_ ? "https" : "http") +
               "://127.0.0.1:" + std::to_string(process_.port());
    }
    int port() const { return process_.port(); }

  private:
    // Static because it runs while process_ is still being constructed. Port 0 asks for a free
    // port, which comes back through the port file. Only a named certificate calls certDir, so
    // plain HTTP does not need the certificates made; "server" picks server.pem and server.key.
    static std::vector<std::string> args(const std::string& certName) {
        std::vector<std::string> a = {"--port", "0"};
        if (!certName.empty()) {
            fs::path dir = certDir();
            a.insert(a.end(), {"--tls-cert", (dir / (certName + ".pem")).string(), "--tls-key",
                               (dir / (certName + ".key")).string()});
        }
        return a;
    }

    bool tls_;
    PythonProcess process_;
};

// A listener of fault_servers.py: "silent", "backlog" or "reset".
class FaultServer {
  public:
    // The mode goes right after the script name, before the options that PythonProcess appends.
    explicit FaultServer(const std::string& mode) : process_("fault_servers.py", {mode}) {}
    int port() const { return process_.port(); }

  private:
    PythonProcess process_;
};

}  // namespace testsupport
