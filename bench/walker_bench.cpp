// The archive's copies against cp -r of the same tree, in the same run, on
// an archive of pages of real markup (100,000 by default, made from the
// pages saved from real sites, with a shared images folder): what the user
// waits for at the command line, each the best of two runs.
//   --copy-tree   the offline copies re-pointed at another root
//   --export      the archive made to open from disk in any browser
//   bench_walker [pages] [share of a real page]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ArchiveMaker.h"
#include "bench/BenchUtil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Seconds the program took, its output to /dev/null; -1 when it failed.
double Run(const std::vector<std::string>& args, const std::string& home) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("XDG_", 0) != 0)
            env.emplace_back(*e);
    env.push_back("HOME=" + home);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const double share = argc > 2 ? std::atof(argv[2]) : 0.2;
    // another build of the program to compare with: VORLAN_PROGRAM=path
    const std::string program =
        std::getenv("VORLAN_PROGRAM") ? std::getenv("VORLAN_PROGRAM") : VORLAN_PROGRAM;
    const vorlan::bench::MadeArchive a =
        vorlan::bench::MakeArchive(VORLAN_CORPUS_DIR, pages, share, 1000);
    const std::string home = vorlan::bench::FreshDir("walker-home");
    const std::string out = home + "out/";
    std::printf(
        "archive: %d pages of real markup (%.0f %% of a page each), %.0f MB of offline "
        "copies, 1000 images, at %s\n",
        pages, share * 100, a.pageBytes / 1e6, a.root.c_str());
    const std::string site = a.root + a.site;
    struct Work {
        const char* name;
        std::vector<std::string> args;
    } works[] = {
        {"cp -r", {"cp", "-r", site, out + a.site}},
        {"webvorlan --copy-tree",
         {program, "--copy-tree", site, site, out + a.site, "/media/backup/" + a.site}},
        {"webvorlan --export", {program, "--archive-root", a.root, "--export", out}},
    };
    double best[3] = {1e9, 1e9, 1e9};
    for (int round = 0; round < 2; ++round)
        for (int w = 0; w < 3; ++w) {
            fs::remove_all(out);
            if (w != 2) fs::create_directories(out);
            const double t = Run(works[w].args, home);
            if (t < 0) {
                std::fprintf(stderr, "%s failed\n", works[w].name);
                return 1;
            }
            best[w] = std::min(best[w], t);
        }
    fs::remove_all(out);
    std::printf("%-24s %8.2f s\n", works[0].name, best[0]);
    for (int w = 1; w < 3; ++w)
        std::printf("%-24s %8.2f s = %.2f x cp -r (target <= 1.5)\n", works[w].name, best[w],
                    best[w] / best[0]);
    fs::remove_all(home);
    return 0;
}
