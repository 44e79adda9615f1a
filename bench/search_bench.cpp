// What a user waits for at the archive's command line, on an archive of
// pages of real markup (100,000 by default), each against a tool of the
// system in the same run:
//   --reindex                 against cp -r of the tree
//   --search, warm and cold   against rg over the tree (the same words)
//   the catalogue's size      against the offline copies'
// Cold: the catalogue's files are dropped from the page cache first.
//   bench_search [pages] [share of a real page]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/ArchiveMaker.h"
#include "bench/BenchUtil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string g_home;

// Seconds the program took, its output to /dev/null; -1 when it could not
// run, or failed with another status than those allowed.
double Run(const std::vector<std::string>& args, std::vector<int> allowed = {0}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("HOME=", 0) != 0 && std::string(*e).rfind("XDG_", 0) != 0)
            env.emplace_back(*e);
    env.push_back("HOME=" + g_home);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) ||
        std::find(allowed.begin(), allowed.end(), WEXITSTATUS(status)) == allowed.end())
        return -1;
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

// Out of the page cache, as after a restart (no root needed).
void Evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const double share = argc > 2 ? std::atof(argv[2]) : 0.2;
    // another build of the program to compare with: VORLAN_PROGRAM=path
    const std::string program =
        std::getenv("VORLAN_PROGRAM") ? std::getenv("VORLAN_PROGRAM") : VORLAN_PROGRAM;
    const bool haveRg = std::system("rg --version >/dev/null 2>&1") == 0;

    const auto t0 = std::chrono::steady_clock::now();
    const vorlan::bench::MadeArchive a =
        vorlan::bench::MakeArchive(VORLAN_CORPUS_DIR, pages, share, 1000);
    std::printf(
        "archive: %d pages of real markup (%.0f %% of a page each), %.0f MB of offline "
        "copies, at %s (made or found in %.0f s)\n",
        pages, share * 100, a.pageBytes / 1e6, a.root.c_str(),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    g_home = vorlan::bench::FreshDir("search-home");
    const std::string catalogue = a.root + "catalogue.sqlite3";
    for (const char* f : {"", "-wal", "-shm"}) fs::remove(catalogue + f);

    // reindex against cp -r, each its best of two
    const std::string copy = g_home + "copy";
    double tCp = 1e9, tReindex = 1e9;
    for (int round = 0; round < 2; ++round) {
        fs::remove_all(copy);
        tCp = std::min(tCp, Run({"cp", "-r", a.root, copy}));
        fs::remove_all(copy);
        for (const char* f : {"", "-wal", "-shm"}) fs::remove(catalogue + f);
        const double t = Run({program, "--archive-root", a.root, "--reindex"});
        if (t < 0) {
            std::fprintf(stderr, "webvorlan --reindex failed\n");
            return 1;
        }
        tReindex = std::min(tReindex, t);
    }
    std::printf("%-34s %9.2f s\n", "cp -r of the archive", tCp);
    std::printf("%-34s %9.2f s = %.2f x cp -r (target <= 2)\n", "webvorlan --reindex", tReindex,
                tReindex / tCp);
    long long catalogueBytes = 0;
    for (const char* f : {"", "-wal"})
        if (fs::exists(catalogue + f))
            catalogueBytes += static_cast<long long>(fs::file_size(catalogue + f));
    std::printf("%-34s %9.0f MB = %.2f x the offline copies (target <= 0.5)\n", "catalogue size",
                catalogueBytes / 1e6,
                static_cast<double>(catalogueBytes) / static_cast<double>(a.pageBytes));

    // words of the pages themselves: one word, two words, a phrase
    std::mt19937 random(5);
    std::vector<std::string> queries;
    for (int q = 0; q < 30; ++q) {
        const std::string& w = a.words[random() % a.words.size()];
        const std::string& v = a.words[random() % a.words.size()];
        queries.push_back(q % 3 == 0 ? w : q % 3 == 1 ? w + " " + v : "\"" + w + " " + v + "\"");
    }
    std::vector<double> warm, cold, rg, version;
    for (int k = 0; k < 20; ++k) version.push_back(Run({program, "--version"}));
    for (const std::string& q : queries)
        Run({program, "--archive-root", a.root, "--search", q}, {0, 1});
    for (const std::string& q : queries)
        warm.push_back(Run({program, "--archive-root", a.root, "--search", q}, {0, 1}));
    for (std::size_t k = 0; k < 10; ++k) {
        for (const char* f : {"", "-wal", "-shm"}) Evict(catalogue + f);
        cold.push_back(Run({program, "--archive-root", a.root, "--search", queries[k]}, {0, 1}));
    }
    if (haveRg) {
        Run({"rg", "-l", "-i", "-F", "warmup", a.root}, {0, 1});
        // the first word of each: rg finds one word or one phrase at a time
        for (std::size_t k = 0; k < 10; ++k) {
            std::string w = queries[k];
            w.erase(std::remove(w.begin(), w.end(), '"'), w.end());
            w = w.substr(0, w.find(' '));
            rg.push_back(Run({"rg", "-l", "-i", "-F", w, a.root}, {0, 1}));
        }
    }
    if (std::find(warm.begin(), warm.end(), -1.0) != warm.end()) {
        std::fprintf(stderr, "webvorlan --search failed\n");
        return 1;
    }
    std::printf("%-34s %9.1f ms\n", "webvorlan --version, median", Median(version) * 1000);
    std::printf("%-34s %9.1f ms, worst %.1f ms (target <= 30)\n", "--search warm, median",
                Median(warm) * 1000, *std::max_element(warm.begin(), warm.end()) * 1000);
    std::printf("%-34s %9.1f ms, worst %.1f ms (target <= 300)\n", "--search cold, median",
                Median(cold) * 1000, *std::max_element(cold.begin(), cold.end()) * 1000);
    if (haveRg)
        std::printf("%-34s %9.1f ms; --search warm = %.3f x rg (target <= 0.25)\n",
                    "rg -l -i -F WORD, median", Median(rg) * 1000, Median(warm) / Median(rg));
    else
        std::printf("rg is not installed: no comparison\n");
    fs::remove_all(g_home);
    return 0;
}
