// The sample site server (tools/demo_server), a child process serving demo/
// on a free port of 127.0.0.1.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vorlan {

class SampleSite {
  public:
    // args: the server's own options; the sample site of demo/ by default.
    explicit SampleSite(std::vector<std::string> args = {"--root", VORLAN_SOURCE_DIR "/demo"}) {
        args.insert(args.begin(), VORLAN_DEMO_SERVER);
        args.push_back("--port");
        args.push_back("0");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::execv(VORLAN_DEMO_SERVER, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        FILE* out = ::fdopen(fds[0], "r");
        if (std::fscanf(out, "listening on 127.0.0.1:%d", &port_) != 1) port_ = 0;
        std::fclose(out);
    }
    ~SampleSite() { Stop(); }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    int port() const { return port_; }

  private:
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace vorlan
