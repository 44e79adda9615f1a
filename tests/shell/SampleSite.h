// The sample site server (tools/demo_server), a child process serving demo/
// on a free port of 127.0.0.1.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace vorlan {

class SampleSite {
  public:
    SampleSite() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::execl(VORLAN_DEMO_SERVER, VORLAN_DEMO_SERVER, "--root", VORLAN_SOURCE_DIR "/demo",
                    "--port", "0", static_cast<char*>(nullptr));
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
