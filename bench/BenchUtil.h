// Helpers of the bench programs: wall time and the memory a piece of work
// takes at its peak, measured in a child process of its own.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vorlan::bench {

inline double Seconds(const std::function<void()>& work) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline long StatusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, std::strlen(field)) == 0)
            kb = std::atol(line + std::strlen(field));
    std::fclose(f);
    return kb;
}

inline std::string FreshDir(const char* tag) {
    std::string t =
        (std::filesystem::temp_directory_path() / (std::string("vorlan-") + tag + "-XXXXXX"))
            .string();
    return std::string(::mkdtemp(t.data())) + "/";
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2] + v[(v.size() - 1) / 2]) / 2;
}

}  // namespace vorlan::bench
