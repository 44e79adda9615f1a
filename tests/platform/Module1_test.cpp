#include "platform/files/Module1.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

using test::Exists;
using test::GetFile;
using test::Names;
using test::PutFile;
using test::TempDir;

TEST(SecondsApart, Table) {
    struct C {
        const char *a, *b;
        int expected;
    } cases[] = {{"10:15:30", "10:15:10", 20}, {"10:15:10", "10:15:30", 20},
                 {"1:00:00", "0:00:00", 3600}, {"12:0:75", "12:01:00", 15},
                 {"3:04:05:99", "3:04:05", 0}, {"9:06:07", "0:00:00", 32767}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(SecondsApart(c.a, c.b), c.expected);
    }
}

TEST(SecondsApart, Errors) {
    EXPECT_THROW(SecondsApart("23:00:00", "0:00:00"), TimeOverflowError);
    EXPECT_THROW(SecondsApart("9:06:08", "0:00:00"), TimeOverflowError);
    for (const char* bad : {"10:15", "", "a:b:c", "10:15:3x", "10::30"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SecondsApart(bad, "10:15:30"), TimeFormatError);
    }
}

TEST(CountOccurrences, Table) {
    EXPECT_EQ(CountOccurrences("a/b/c", "/"), 2);
    EXPECT_EQ(CountOccurrences("", "/"), 0);
    EXPECT_EQ(CountOccurrences("aaaa", "aa"), 3);
    EXPECT_EQ(CountOccurrences("NEWS/2004/01/", "/"), 3);
}

TEST(TrimAtNull, Table) {
    EXPECT_EQ(TrimAtNull(std::string("abc\0def", 7)), "abc");
    EXPECT_EQ(TrimAtNull("abc"), "abc");
    EXPECT_EQ(TrimAtNull(std::string("\0abc", 4)), "");
}

TEST(TextPieces, TrimEndsWithAndUserInfo) {
    struct C {
        const char *in, *trim, *trimEnd;
    } trims[] = {{"  a b  ", "a b", "  a b"}, {"", "", ""}, {"   ", "", ""}, {"x", "x", "x"}};
    for (const C& c : trims) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Trim(c.in), c.trim);
        EXPECT_EQ(TrimEnd(c.in), c.trimEnd);
    }
    EXPECT_EQ(Trim("\t a\n", " \t\n"), "a");
    EXPECT_TRUE(EndsWith("page.html", ".html"));
    EXPECT_TRUE(EndsWith("x", ""));
    EXPECT_FALSE(EndsWith("html", ".html"));
    EXPECT_FALSE(EndsWith("page.HTML", ".html"));

    struct U {
        const char *url, *stripped;
    } urls[] = {{"http://user:secret@host/a", "http://host/a"},
                {"http://u@h:8080", "http://h:8080"},
                {"http://host/a@b", "http://host/a@b"},  // in the path: no user
                {"http://host/?to=x@y", "http://host/?to=x@y"},
                {"http://a@b@host/#c@d", "http://host/#c@d"},
                {"no address", "no address"}};
    for (const U& u : urls) {
        SCOPED_TRACE(u.url);
        EXPECT_EQ(StripUserInfo(u.url), u.stripped);
    }
}

// The system's own words for an error, from threads at once too.
TEST(ErrorText, TheSystemsWordsForEachNumber) {
    const struct {
        int number;
        const char* text;
    } cases[] = {{ENOENT, "No such file or directory"},
                 {EACCES, "Permission denied"},
                 {ENOSPC, "No space left on device"},
                 {EISDIR, "Is a directory"},
                 {123456, "Unknown error 123456"}};
    for (const auto& c : cases) EXPECT_EQ(ErrorText(c.number), c.text) << c.number;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const auto& c = cases[(t + i) % std::size(cases)];
                if (ErrorText(c.number) != c.text) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(HomeFolder, FromTheVariableElseFromTheSystem) {
    const char* was = std::getenv("HOME");
    const std::string saved = was ? was : "";
    ::setenv("HOME", "/somewhere/ann", 1);
    EXPECT_EQ(HomeFolder(), "/somewhere/ann");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    for (bool empty : {false, true}) {
        if (empty)
            ::setenv("HOME", "", 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(HomeFolder(), entry->pw_dir);  // never "" or "."
    }
    if (was) ::setenv("HOME", saved.c_str(), 1);
}

TEST(IsSafeName, OneEntryOfItsOwn) {
    for (const std::string& bad :
         {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
          std::string("a\\b"), std::string("a\0b", 3), std::string(256, 'x')}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(IsSafeName(bad));
    }
    EXPECT_TRUE(IsSafeName("STORY"));
    EXPECT_TRUE(IsSafeName("FIND?X=1"));
    EXPECT_TRUE(IsSafeName("..x"));
    EXPECT_TRUE(IsSafeName(std::string(249, 'x'), 6));
    EXPECT_FALSE(IsSafeName(std::string(250, 'x'), 6));
}

TEST(IsFolder, FoldersFilesAndMissing) {
    TempDir t;
    PutFile(t / "f.txt", "x");
    std::filesystem::create_directory(t / "D");
    EXPECT_TRUE(IsFolder(t / "D"));
    EXPECT_TRUE(IsFolder(t / "D/"));
    EXPECT_TRUE(IsFolder(t / "d/"));  // letter case ignored
    EXPECT_FALSE(IsFolder(t / "f.txt"));
    EXPECT_FALSE(IsFolder(t / "missing"));
    EXPECT_FALSE(IsFolder(""));
}

TEST(ResolveCase, FindsEntriesDifferingOnlyInCase) {
    TempDir t;
    PutFile(t / "x/Index.htm", "page");
    std::filesystem::create_directories(t / "site/images");
    EXPECT_EQ(ResolveCase(t / "x/index.htm"), t / "x/Index.htm");
    EXPECT_EQ(ResolveCase(t / "X/INDEX.HTM"), t / "x/Index.htm");
    // a new file below an existing folder of another case
    EXPECT_EQ(ResolveCase(t / "site/IMAGES/a.gif"), t / "site/images/a.gif");
    EXPECT_EQ(ResolveCase(t / "site/IMAGES/"), t / "site/images/");
    // missing components are kept as given
    EXPECT_EQ(ResolveCase(t / "site/NEW/Deeper/a.gif"), t / "site/NEW/Deeper/a.gif");
    std::string text;
    EXPECT_EQ(ReadTextFile(t / "X/index.HTM", text), "page");
}

TEST(ResolveCase, ExactEntryWinsOverCaseTwin) {
    TempDir t;
    PutFile(t / "dir/A.txt", "upper");
    PutFile(t / "dir/a.txt", "lower");
    std::string text;
    EXPECT_EQ(ReadTextFile(t / "dir/a.txt", text), "lower");
    EXPECT_EQ(ReadTextFile(t / "dir/A.txt", text), "upper");
    WriteTextFile(t / "dir/A.txt", "new");
    EXPECT_EQ(GetFile(t / "dir/A.txt"), "new");
    EXPECT_EQ(GetFile(t / "dir/a.txt"), "lower");
    // under a folder named in another case too
    EXPECT_EQ(ReadTextFile(t / "DIR/a.txt", text), "lower");
    for (const bool remember : {false, true}) {
        CaseResolver resolver(remember);
        EXPECT_EQ(resolver.Resolve(t / "DIR/a.txt"), t / "dir/a.txt");
        EXPECT_EQ(resolver.Resolve(t / "DIR/A.TXT"), t / "dir/A.txt");  // the smallest twin
    }
}

// Each way of finding another case of a name (asking for each of its cases,
// reading the folder at each name, reading it once) finds the smallest entry
// alike, in a folder of many names with twins among them, of few letters and
// of many, and after files written through the resolver itself.
TEST(ResolveCase, EveryWayFindsTheSmallestEntryAlike) {
    TempDir t;
    const std::string dir = t / "images";
    std::filesystem::create_directories(dir);
    std::vector<std::string> asked;
    for (int k = 0; k < 600; ++k) {
        // "7.JPG" and "A-7.gif" have few letters, "Photo-7.jpg" many
        const std::string name = k % 3 == 0   ? std::to_string(k) + ".JPG"
                                 : k % 3 == 1 ? "A-" + std::to_string(k) + ".gif"
                                              : "Photo-" + std::to_string(k) + ".Png";
        PutFile(dir + "/" + name, "x");
        if (k % 7 == 0) PutFile(dir + "/" + ToLowerAscii(name), "twin");
        asked.push_back(name);
        asked.push_back(ToLowerAscii(name));
        asked.push_back(ToUpperAscii(name));
        asked.push_back(ToLowerAscii(name) + "x");  // none
    }
    // the entry as named, else the smallest alike, from a reading here
    std::map<std::string, std::string> smallest;  // in lower case -> the smallest
    auto alike = [&](const std::string& name) {
        if (std::filesystem::exists(dir + "/" + name)) return dir + "/" + name;
        const auto it = smallest.find(ToLowerAscii(name));
        return dir + "/" + (it == smallest.end() ? name : it->second);
    };
    CaseResolver remembering(true);
    auto agree = [&] {
        smallest.clear();
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            auto [it, fresh] = smallest.emplace(ToLowerAscii(n), n);
            if (!fresh && n < it->second) it->second = n;
        }
        for (const std::string& name : asked) {
            const std::string want = alike(name);
            bool exists = false, remembered = false;
            ASSERT_EQ(CaseResolver().Resolve(dir + "/" + name, exists), want) << name;
            ASSERT_EQ(remembering.Resolve(dir + "/" + name, remembered), want) << name;
            ASSERT_EQ(exists, std::filesystem::exists(want)) << name;
            ASSERT_EQ(remembered, exists) << name;
        }
    };
    agree();
    // new names, and a name there in another case, which is the file there
    for (const char* name : {"New-1.jpg", "NEW-2.PNG", "PHOTO-5.png", "3.jpg"}) {
        WriteTextFile(dir + "/" + name, "new", remembering);
        asked.push_back(ToLowerAscii(name));
    }
    agree();
    EXPECT_EQ(remembering.Resolve(dir + "/NEW-1.JPG"), dir + "/New-1.jpg");
    EXPECT_EQ(GetFile(dir + "/Photo-5.Png"), "new");
    EXPECT_EQ(GetFile(dir + "/3.JPG"), "new");
}

// The program's own files taken as named: another case of a name is
// another file, read and written as such.
TEST(ResolveCase, AsNamedTakesEachPathAsItIsNamed) {
    TempDir t;
    PutFile(t / "kept/ABC", "other case");
    CaseResolver asNamed = CaseResolver::AsNamed();
    bool exists = true;
    EXPECT_EQ(asNamed.Resolve(t / "kept/abc", exists), t / "kept/abc");
    EXPECT_FALSE(exists);
    std::string text;
    EXPECT_THROW(ReadTextFile(t / "kept/abc", text, asNamed), FileError);
    WriteTextFile(t / "kept/abc", "as named", asNamed);
    EXPECT_EQ(GetFile(t / "kept/abc"), "as named");
    EXPECT_EQ(GetFile(t / "kept/ABC"), "other case");
    EXPECT_EQ(ReadTextFile(t / "kept/ABC", text, asNamed), "other case");
}

TEST(WholeFiles, TextAndBytesRoundTripExactly) {
    TempDir t;
    WriteTextFile(t / "three.txt", "abc");
    EXPECT_EQ(std::filesystem::file_size(t / "three.txt"), 3u);
    std::string text;
    EXPECT_EQ(ReadTextFile(t / "three.txt", text), "abc");
    EXPECT_EQ(text, "abc");

    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    all += "\r\n\n";
    WriteTextFile(t / "all.bin", all);
    EXPECT_EQ(GetFile(t / "all.bin"), all);

    PutFile(t / "long.bin", std::string(1000, 'x'));
    Bytes b = {1, 2, 3};
    WriteFileBytes(t / "long.bin", b);
    EXPECT_EQ(GetFile(t / "long.bin"), std::string("\x01\x02\x03"));

    PutFile(t / "empty.bin", "");
    Bytes out{9};
    EXPECT_TRUE(ReadFileBytes(t / "empty.bin", out).empty());
    EXPECT_TRUE(out.empty());
    WriteFileBytes(t / "empty2.bin", out);
    EXPECT_EQ(std::filesystem::file_size(t / "empty2.bin"), 0u);
    EXPECT_EQ(Names(t.path()).count("empty2.bin"), 1u);
}

TEST(WholeFiles, NewFileGetsUmaskModeAndKeepsExistingMode) {
    TempDir t;
    WriteTextFile(t / "new.txt", "x");
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(t / "new.txt").permissions(),
              static_cast<std::filesystem::perms>(0666 & ~mask));
    PutFile(t / "ro.txt", "x");
    ::chmod((t / "ro.txt").c_str(), 0640);
    WriteTextFile(t / "ro.txt", "y");
    EXPECT_EQ(std::filesystem::status(t / "ro.txt").permissions(),
              static_cast<std::filesystem::perms>(0640));
}

TEST(WholeFiles, AWriteCutShortKeepsTheOldFileAndSaysWhy) {
    TempDir t;
    PutFile(t / "page.html", "old content");
    PutFile(t / "from.bin", std::string(1 << 16, 'x'));
    // the disk fills up at 4 KB: every write beyond fails as on a full disk
    struct rlimit before;
    ::getrlimit(RLIMIT_FSIZE, &before);
    auto* handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string whyText, whyCopy;
    try {
        WriteTextFile(t / "page.html", std::string(1 << 16, 'n'));
    } catch (const FileError& e) {
        whyText = e.what();
    }
    try {
        CaseResolver resolver;
        CopyFileBytes(t / "from.bin", t / "page.html", resolver);
    } catch (const FileError& e) {
        whyCopy = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, handler);
    for (const std::string& why : {whyText, whyCopy}) {
        EXPECT_NE(why.find(t / "page.html"), std::string::npos) << why;
        EXPECT_NE(why.find("too large"), std::string::npos) << why;
    }
    EXPECT_EQ(GetFile(t / "page.html"), "old content");
    EXPECT_EQ(Names(t.path()), (std::set<std::string>{"from.bin", "page.html"}));
}

TEST(WholeFiles, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
    TempDir t;
    PutFile(t / "ro/page.html", "old content");
    if (::geteuid() != 0) {
        ::chmod((t / "ro").c_str(), 0555);
        try {
            WriteTextFile(t / "ro/page.html", "new");
            FAIL() << "write into a read-only folder succeeded";
        } catch (const FileError& e) {
            EXPECT_EQ(e.path(), t / "ro/page.html");
            EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos);
        }
        ::chmod((t / "ro").c_str(), 0755);
        EXPECT_EQ(GetFile(t / "ro/page.html"), "old content");
        EXPECT_EQ(Names(t / "ro"), std::set<std::string>{"page.html"});
    }
    // Root ignores modes; a target that is a folder fails for everyone.
    std::filesystem::create_directories(t / "ro/sub.html");
    EXPECT_THROW(WriteTextFile(t / "ro/sub.html", "x"), FileError);
    EXPECT_EQ(Names(t / "ro"), (std::set<std::string>{"page.html", "sub.html"}));
    // folder removed under the target
    EXPECT_THROW(WriteFileBytes(t / "gone/x.bin", Bytes{1}), FileError);
    Bytes none;
    EXPECT_THROW(ReadFileBytes(t / "gone/x.bin", none), FileError);
}

TEST(WholeFiles, WriteCutShortByFullDiskKeepsOldFile) {
    // A file size limit fails the write part way, as a full disk does, and
    // holds for root too.
    TempDir t;
    PutFile(t / "page.html", "old");
    struct rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(WriteTextFile(t / "page.html", std::string(100000, 'x')), FileError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(GetFile(t / "page.html"), "old");
    EXPECT_EQ(Names(t.path()), std::set<std::string>{"page.html"});
}

TEST(CopyFiles, ImagesTakeEveryOrdinaryFileScriptsKeepNameTest) {
    TempDir t;
    for (const char* n : {"a.jpg", "b.jpeg", "c.GIF", "d.gif", "e.html", "f.htm", "g.css",
                          "h.woff2", "menu.js", "tool.vbs", "x.png", ".hidden"})
        PutFile(t / "src/" + n, n);
    std::filesystem::create_directories(t / "src/sub");
    PutFile(t / "src/sub/inner.gif", "inner");
    std::filesystem::create_directories(t / "img");
    std::filesystem::create_directories(t / "js");
    PutFile(t / "img/d.gif", "older and longer");

    int yields = 0;
    SetYieldHook([&] { ++yields; });
    CopyImageFiles(t / "src/", t / "img/");
    SetYieldHook(nullptr);
    EXPECT_EQ(Names(t / "img"),
              (std::set<std::string>{"a.jpg", "b.jpeg", "c.GIF", "d.gif", "e.html", "f.htm",
                                     "g.css", "h.woff2", "menu.js", "tool.vbs", "x.png"}));
    EXPECT_EQ(GetFile(t / "img/d.gif"), "d.gif");
    EXPECT_EQ(yields, 11 * 4);

    CopyScriptFiles(t / "src/", t / "JS/");  // the existing "js" folder
    EXPECT_EQ(Names(t / "js"), (std::set<std::string>{"menu.js", "tool.vbs"}));

    EXPECT_THROW(CopyImageFiles(t / "nosuch/", t / "img/"), FileError);
    EXPECT_THROW(CopyImageFiles(t / "src/", t / "nosuch/"), FileError);
}

TEST(CopyFiles, TargetHoldingTheSameBytesIsLeftAlone) {
    TempDir t;
    PutFile(t / "src/logo.gif", "GIF89a same");
    PutFile(t / "src/new.gif", "GIF89a new");
    PutFile(t / "img/logo.gif", "GIF89a same");
    PutFile(t / "img/new.gif", "GIF89a old");  // same size, other bytes
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(t / "img/logo.gif", old);
    std::filesystem::last_write_time(t / "img/new.gif", old);
    CopyImageFiles(t / "src/", t / "img/");
    EXPECT_EQ(std::filesystem::last_write_time(t / "img/logo.gif"), old);
    EXPECT_EQ(GetFile(t / "img/new.gif"), "GIF89a new");
    EXPECT_NE(std::filesystem::last_write_time(t / "img/new.gif"), old);
}

TEST(FirstSubfolder, Table) {
    TempDir t;
    PutFile(t / "files/only.txt", "x");
    std::filesystem::create_directories(t / "two/IMAGES");
    std::filesystem::create_directories(t / "two/my pics");
    std::filesystem::create_directories(t / "one/my pics");
    EXPECT_EQ(FirstSubfolder(""), "");
    EXPECT_EQ(FirstSubfolder(t / "files"), "");
    EXPECT_EQ(FirstSubfolder(t / "missing"), "");
    EXPECT_EQ(FirstSubfolder(t / "one"), "My Pics");
    std::string two = FirstSubfolder(t / "two/");
    EXPECT_TRUE(two == "Images" || two == "My Pics") << two;
    // a link to a folder elsewhere is none of its own
    std::filesystem::create_directories(t / "elsewhere/pics");
    std::filesystem::create_directories(t / "linked");
    std::filesystem::create_directory_symlink(t / "elsewhere", t / "linked/outside");
    EXPECT_EQ(FirstSubfolder(t / "linked"), "");
    std::filesystem::create_directories(t / "linked/own");
    EXPECT_EQ(FirstSubfolder(t / "linked"), "Own");
}

TEST(CreateFolder, UsesExistingFolderOfAnotherCase) {
    TempDir t;
    std::filesystem::create_directories(t / "site/images");
    CreateFolder(t / "site/IMAGES");
    EXPECT_EQ(Names(t / "site"), std::set<std::string>{"images"});
    CreateFolder(t / "site/NEWS");
    EXPECT_TRUE(std::filesystem::is_directory(t / "site/NEWS"));
    EXPECT_THROW(CreateFolder(t / "none/deeper"), FileError);
}

TEST(CreateFolders, EveryMissingLevelInTheCaseThereIs) {
    TempDir t;
    std::filesystem::create_directories(t / "Site");
    CaseResolver resolver;
    CreateFolders(t / "SITE/News/2004/", &resolver);
    EXPECT_EQ(Names(t.path()), std::set<std::string>{"Site"});
    EXPECT_TRUE(std::filesystem::is_directory(t / "Site/News/2004"));
    CreateFolders(t / "site/news/2004");  // all there: nothing to do
    EXPECT_EQ(Names(t / "Site"), std::set<std::string>{"News"});
    PutFile(t / "file", "x");
    EXPECT_THROW(CreateFolders(t / "file/below"), FileError);
}

}  // namespace
}  // namespace vorlan
