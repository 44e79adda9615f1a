#include "shell/SetAsideCopies.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::GetFile;
using test::PutFile;

// A refresh of an older version moved X.html aside and was cut short: what
// each state it left becomes.
TEST(SetAsideCopies, PutBackWhereTheCopyIsMissingRemovedWhereItIsWhole) {
    test::TempDir t;
    const std::string site = t / "ARC/NEWS.TEST/";
    struct C {
        const char* name;
        const char* copy;   // X.html before, nullptr for none, "/" a folder
        const char* after;  // X.html after
        bool asideStays;
    } cases[] = {
        {"MISSING", nullptr, "old copy", false},
        {"EMPTY", "", "old copy", false},
        {"WHOLE", "new copy", "new copy", false},
        {"FOLDER", "/", nullptr, true},
    };
    for (const C& c : cases) {
        const std::string copy = site + "A/B/" + c.name + ".html";
        PutFile(copy + kSetAsideSuffix, "old copy");
        if (c.copy && std::string(c.copy) == "/")
            fs::create_directories(copy);
        else if (c.copy)
            PutFile(copy, c.copy);
    }
    PutFile(site + "OTHER.html", "untouched");
    const SettledCopies settled = SettleSetAsideCopies(t / "ARC/");
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = site + "A/B/" + c.name + ".html";
        if (c.after) {
            EXPECT_EQ(GetFile(copy), c.after);
        }
        EXPECT_EQ(Exists(copy + kSetAsideSuffix), c.asideStays);
    }
    EXPECT_EQ(settled.restored.size(), 2u);
    EXPECT_EQ(settled.removed, std::vector<std::string>{site + "A/B/WHOLE.html"});
    EXPECT_EQ(GetFile(site + "OTHER.html"), "untouched");
    // nothing left to settle the next time
    const SettledCopies again = SettleSetAsideCopies(t / "ARC/");
    EXPECT_TRUE(again.restored.empty() && again.removed.empty());
    EXPECT_TRUE(SettleSetAsideCopies(t / "none/").restored.empty());
}

}  // namespace
}  // namespace vorlan
