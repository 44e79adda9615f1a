// A fixture the cases of one test program share, made once per ctest run
// rather than once per case (each case runs in a process of its own): the
// program's test MadeOnce.<name> makes it, run by ctest as a setup test
// before the cases (vorlan_program_test's ONCE in tests/CMakeLists.txt), in
// $VORLAN_MADE_ONCE/<name>/; the cases only read it there. A program run by
// hand, with no such folder, makes it itself the first time a case asks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/TempDir.h"

namespace vorlan::test {

// make fills the folder it is given; false when it could not.
using MakeFixture = std::function<bool(const std::string& dir)>;

inline std::string MadeOnceRoot() {
    if (const char* d = std::getenv("VORLAN_MADE_ONCE"); d && *d) return std::string(d) + "/";
    static TempDir own;
    return own.path();
}

// Makes the fixture afresh: whole under its name, or not there at all.
inline bool MakeOnce(const std::string& name, const MakeFixture& make) {
    namespace fs = std::filesystem;
    const std::string dir = MadeOnceRoot() + name, part = dir + ".part";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(part, ec);
    fs::create_directories(part);
    if (!make(part + "/")) return false;
    fs::rename(part, dir);
    return true;
}

// The fixture's folder, ending with "/".
inline std::string MadeOnce(const std::string& name, const MakeFixture& make) {
    const std::string dir = MadeOnceRoot() + name;
    if (!std::filesystem::exists(dir)) {
        EXPECT_TRUE(MakeOnce(name, make)) << name << " not made";
    }
    return dir + "/";
}

}  // namespace vorlan::test
