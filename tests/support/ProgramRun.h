// The program run as a user runs it, in a sandbox of its own: a home
// folder, a temporary folder and a working folder under one root, and what
// the run changed there.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace vorlan::test {

struct RunResult {
    int status = -1;  // the exit status; -1 when killed for taking too long
    std::string out, err;
};

class Sandbox {
  public:
    Sandbox() {
        for (const char* d : {"home", "tmp", "work"}) std::filesystem::create_directories(dir_ / d);
    }
    std::string root() const { return dir_.path(); }
    std::string home() const { return dir_ / "home"; }
    std::string archive() const { return dir_ / "home/ARC/"; }

    // What the program may change: the archive and its own folders.
    bool Owned(const std::string& path) const {
        const std::string owned[] = {archive(), home() + "/.config/webvorlan",
                                     home() + "/.cache/webvorlan",
                                     home() + "/.local/share/webvorlan"};
        for (const std::string& own : owned)
            if (path.rfind(own, 0) == 0 || own.rfind(path + "/", 0) == 0) return true;
        return false;
    }

    // Every file and folder under the root with its size and change time.
    std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> Snapshot() const {
        std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 dir_.path(), std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            struct stat st;
            if (::lstat(it->path().c_str(), &st) != 0) continue;
            // a folder counts by being there, its files by their bytes and time
            out[it->path().string()] =
                S_ISDIR(st.st_mode)
                    ? std::pair<std::uintmax_t, std::int64_t>{0, 0}
                    : std::pair<std::uintmax_t, std::int64_t>{
                          static_cast<std::uintmax_t>(st.st_size),
                          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                              st.st_mtim.tv_nsec};
        }
        return out;
    }

    // Runs program with args; env entries "NAME=value" are added to (or,
    // as "NAME", removed from) the sandbox's own environment.
    // tag names the run's output files, for runs at the same time.
    // whileRunning is called with the run's process (which leads a process
    // group of its own) once it has started; the wait for its end follows.
    RunResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}, int timeoutSeconds = 120,
                  const std::string& tag = "run",
                  const std::function<void(pid_t)>& whileRunning = nullptr) const {
        std::map<std::string, std::string> vars = {{"HOME", home()},
                                                   {"TMPDIR", dir_ / "tmp"},
                                                   {"PATH", "/usr/bin:/bin"},
                                                   {"LANG", "C.UTF-8"}};
        // a sanitizer build's program runs with the suite's own options
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = std::getenv(name)) vars[name] = v;
        for (const std::string& e : env) {
            const std::size_t eq = e.find('=');
            if (eq == std::string::npos)
                vars.erase(e);
            else
                vars[e.substr(0, eq)] = e.substr(eq + 1);
        }
        std::vector<std::string> envText;
        for (const auto& [k, v] : vars) envText.push_back(k + "=" + v);
        const std::string out = dir_ / (tag + ".out"), err = dir_ / (tag + ".err");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            if (::chdir((dir_ / "work").c_str()) != 0) ::_exit(126);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (const std::string& v : envText) envp.push_back(const_cast<char*>(v.c_str()));
            envp.push_back(nullptr);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        if (whileRunning) whileRunning(pid);
        RunResult r;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        // woken by the end itself, not a look every so often
        const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        int status = 0;
        for (;;) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now > until) {
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            if (ended >= 0) {
                pollfd p{ended, POLLIN, 0};
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
                ::poll(&p, 1, static_cast<int>(std::min<long long>(left + 1, 60000)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (ended >= 0) ::close(ended);
        r.out = GetFile(out);
        r.err = GetFile(err);
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        return r;
    }

  private:
    TempDir dir_;
};

// The paths that a run added, removed or changed, other than the program's own.
template <typename Snap>
std::set<std::string> ChangedOutside(const Sandbox& box, const Snap& before, const Snap& after) {
    std::set<std::string> out;
    for (const auto& [path, stamp] : after) {
        auto it = before.find(path);
        if ((it == before.end() || it->second != stamp) && !box.Owned(path)) out.insert(path);
    }
    for (const auto& [path, stamp] : before)
        if (!after.count(path) && !box.Owned(path)) out.insert(path);
    return out;
}

}  // namespace vorlan::test
