#include "platform/files/SaveFolderLock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files/Module1.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

using namespace std::chrono_literals;

TEST(SaveFolderLock, OneHolderAtATimeAndTheOtherToldWhyAfterItsPatience) {
    test::TempDir t;
    const std::string store = t / "registry.sqlite3";
    SaveFolderLock first(store), second(store);
    ASSERT_EQ(first.Acquire(0ms), "");
    EXPECT_TRUE(first.held());
    EXPECT_EQ(first.Acquire(0ms), "");  // held already: nothing to wait for
    int yields = 0;
    SetYieldHook([&] { ++yields; });
    EXPECT_EQ(second.Acquire(30ms), "Another Web Vorlan kept its save going for too long.");
    SetYieldHook(nullptr);
    EXPECT_FALSE(second.held());
    EXPECT_GT(yields, 0);  // the window stays live while it waits
    first.Release();
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.Acquire(0ms), "");
    EXPECT_TRUE(second.held());
}

TEST(SaveFolderLock, AnotherProcesssHoldIsWaitedForAndItsEndTaken) {
    test::TempDir t;
    const std::string store = t / "registry.sqlite3";
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SaveFolderLock held(store);
        const bool ok = held.Acquire(0ms).empty();
        char c = ok ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(go[0], &c, 1);  // until the parent has seen it held
        ::_exit(ok ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    SaveFolderLock mine(store);
    EXPECT_EQ(mine.Acquire(20ms), "Another Web Vorlan kept its save going for too long.");
    (void)!::write(go[1], "x", 1);  // the other process ends, and its hold with it
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mine.Acquire(0ms), "");
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST(SaveFolderLock, ALockThatCannotBeOpenedSaysWhere) {
    test::TempDir t;
    SaveFolderLock lock(t / "no such folder/registry.sqlite3");
    const std::string why = lock.Acquire(10ms);
    EXPECT_EQ(why.rfind("The save lock " + t / "no such folder/registry.sqlite3.save-lock" +
                            " cannot be opened: ",
                        0),
              0u)
        << why;
    EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace vorlan
