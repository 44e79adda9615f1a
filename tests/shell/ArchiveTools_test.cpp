// The archive tools of the real program (--reindex, --export, --export-warc,
// --copy-tree), run as a user runs them: pages in folders named like the
// archive's own, links out of the archive, and WARC targets inside it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "tests/support/HostileServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/Warc.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::GetFile;
using test::HostileServer;
using test::PutFile;
using test::RunResult;
using test::Sandbox;

const std::string kProgram = VORLAN_PROGRAM;

// An offline copy as the rewriter writes it, its BASE at the site folder.
std::string Copy(const std::string& siteFolder, const std::string& body) {
    return "<!DOCTYPE html>\r\n<!-- saved from url=(1) -->\r\n<html><head><BASE href=\"" +
           siteFolder + "\"><title>t</title></head><body>" + body + "</body></html>";
}

// Every file below dir holding needle, relative to dir.
std::set<std::string> Holding(const std::string& dir, const std::string& needle) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && GetFile(it->path()).find(needle) != std::string::npos)
            out.insert(fs::relative(it->path(), dir).string());
    return out;
}

// The offline copies below dir, told by their second line.
std::set<std::string> OfflineCopies(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().extension() != ".html") continue;
        if (GetFile(e.path()).find("\r\n<!-- saved from url=(1) -->\r\n") != std::string::npos)
            out.insert(fs::relative(e.path(), dir).string());
    }
    return out;
}

// The bytes of every file below dir, links not followed.
std::map<std::string, std::string> Contents(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out[fs::relative(e.path(), dir).string()] =
            e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
            : e.is_regular_file() ? GetFile(e.path())
                                  : "";
    return out;
}

std::string Page(const std::string& title, const std::string& body) {
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" + body +
           "</body></html>";
}

// Pages whose addresses hold folders named like the archive's own, archived
// by the real program, then catalogued and exported: every offline copy is
// catalogued, exported rewritten and written into the WARC, and a link to a
// page never archived leads online in the export.
TEST(ArchiveTools, PagesInFoldersNamedLikeTheArchivesOwn) {
    HostileServer server;
    const std::string site = "http://www.tools.test";
    const std::vector<std::string> paths = {"/.well-known/security.html", "/x_files/truth.html",
                                            "/images/gallery.html", "/scripts/tools.html",
                                            "/news/story.html"};
    for (const std::string& p : paths)
        server.On("www.tools.test" + p,
                  HostileServer::Page(
                      200, Page("Page " + p, "<p>Words of " + p +
                                                 "</p><a href=\"/x_files/truth.html\">truth</a>"
                                                 "<a href=\"/news/never.html\">never</a>")));
    Sandbox box;
    std::vector<std::string> args = {"--archive", "--proxy",
                                     "http://127.0.0.1:" + std::to_string(server.port())};
    for (const std::string& p : paths) args.push_back(site + p);
    const RunResult a = box.Run(kProgram, args, {"QT_QPA_PLATFORM=offscreen"}, 150);
    ASSERT_EQ(a.status, 0) << a.out << a.err.substr(0, 3000);
    const std::set<std::string> copies = OfflineCopies(box.archive());
    ASSERT_EQ(copies.size(), paths.size()) << a.out;

    // the catalogue holds every one
    fs::remove(box.archive() + "catalogue.sqlite3");
    const RunResult r = box.Run(kProgram, {"--reindex"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("catalogue: " + std::to_string(copies.size()) + " pages"),
              std::string::npos)
        << r.err;
    for (const std::string& p : paths) {
        const RunResult s = box.Run(kProgram, {"--search", "Words of " + p});
        EXPECT_EQ(s.status, 0) << p;
        EXPECT_NE(s.out.find(site + p), std::string::npos) << s.out;
    }

    // the export and the WARC hold every one, rewritten
    const std::string out = box.root() + "exported/", warc = box.root() + "archive.warc.gz";
    const auto before = Contents(box.archive());
    const RunResult e = box.Run(kProgram, {"--export", out, "--export-warc", warc});
    ASSERT_EQ(e.status, 0) << e.out << e.err;
    EXPECT_EQ(Contents(box.archive()), before);
    EXPECT_EQ(OfflineCopies(out), copies);
    EXPECT_EQ(Holding(out, "<BASE"), std::set<std::string>{});
    EXPECT_EQ(Holding(out, box.archive()), std::set<std::string>{});
    for (const auto& f : fs::recursive_directory_iterator(out))
        EXPECT_NE(f.path().extension(), ".htm") << f.path();
    const std::string story = GetFile(out + "TOOLS.TEST/NEWS/STORY.html");
    EXPECT_NE(story.find("href=\"../X_FILES/TRUTH.html\""), std::string::npos) << story;
    EXPECT_NE(story.find("href=\"http://www.tools.test/news/never.html\""), std::string::npos)
        << story;
    const std::string gallery = GetFile(out + "TOOLS.TEST/images/GALLERY.html");
    EXPECT_NE(gallery.find("href=\"../X_FILES/TRUTH.html\""), std::string::npos) << gallery;
    std::set<std::string> pages;
    for (const test::WarcRecord& w : test::ReadWarc(GetFile(warc)))
        if (w.fields.at("WARC-Type") == "resource" &&
            w.block.find("<!-- saved from url=(1) -->") != std::string::npos) {
            EXPECT_EQ(w.block.find("<BASE"), std::string::npos);
            pages.insert(w.fields.at("WARC-Target-URI"));
        }
    EXPECT_EQ(pages.size(), copies.size());
}

// An archive with links out of it, the secret behind them never read:
// each tool names every such link on stderr and still succeeds, the archive
// reached through a link of its own as well.
// --search as a user types it: words, phrases, word*, OR, -word after the
// end of the options, and --limit; what the index's own syntax means is
// only ever a word; a search cut short says how many pages it found.
TEST(ArchiveTools, SearchTakesWhatASearchBoxTakes) {
    Sandbox box;
    const std::string site = box.archive() + "FIND.TEST/";
    const char* bodies[] = {"harbour pier at dawn", "harbour quay at noon", "harbour ferry",
                            "old pier of the town", "the quay by the harbour"};
    for (int k = 0; k < 5; ++k)
        PutFile(site + "P" + std::to_string(k) + ".html",
                Copy(site, "<p>" + std::string(bodies[k]) + "</p>"));
    ASSERT_EQ(box.Run(kProgram, {"--reindex"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> pages;  // of those found, P0...P4
        std::string says;                // on standard output or error
    } cases[] = {
        {{"--search", "harbour"}, 0, {"P0", "P1", "P2", "P4"}, ""},
        {{"--search", "harbour", "--limit", "2"}, 0, {}, "2 of 4 pages (--limit N shows more)"},
        {{"--search", "harbour", "--limit", "4"}, 0, {"P0", "P1", "P2", "P4"}, ""},
        {{"--search", "\"old pier\""}, 0, {"P3"}, "[old pier] of the town"},
        {{"--search", "pier", "OR", "ferry"}, 0, {"P0", "P2", "P3"}, ""},
        {{"--search", "har*"}, 0, {"P0", "P1", "P2", "P4"}, ""},
        {{"--search", "harbour", "--", "-quay", "-ferry"}, 0, {"P0"}, ""},
        {{"--search", "--", "-harbour"}, 1, {}, "nothing to look for"},
        {{"--search", "*"}, 1, {}, "nothing to look for"},
        {{"--search", "NEAR(harbour", "pier)"}, 1, {}, "no archived page holds"},
        {{"--search", "body:harbour"}, 1, {}, "no archived page holds"},
        {{"--search", "^harbour", "\"unclosed"}, 1, {}, "no archived page holds"},
        {{"--search", "harbour", "--limit", "0"}, 2, {}, "--limit takes a number from 1"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const RunResult r = box.Run(kProgram, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (!c.says.empty()) {
            EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        }
        if (c.says.find("pages (--limit") != std::string::npos) {
            EXPECT_NE(r.out.find("\n2. "), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("\n3. "), std::string::npos) << r.out;
            continue;
        }
        if (c.status != 0) continue;
        EXPECT_EQ(r.out.find("pages (--limit"), std::string::npos) << r.out;
        for (int k = 0; k < 5; ++k) {
            const std::string page = "P" + std::to_string(k);
            const bool found = r.out.find(site + page + ".html") != std::string::npos;
            EXPECT_EQ(found, std::count(c.pages.begin(), c.pages.end(), page) == 1)
                << page << r.out;
        }
    }
}

TEST(ArchiveTools, LinksOutOfTheArchiveAreNeverFollowed) {
    struct Tool {
        const char* name;
        std::function<std::vector<std::string>(const Sandbox&)> args;
        std::function<std::string(const Sandbox&)> written;  // where the tool's output is
    };
    const Tool tools[] = {
        {"export",
         [](const Sandbox& b) {
             return std::vector<std::string>{"--export", b.root() + "out"};
         },
         [](const Sandbox& b) { return b.root() + "out"; }},
        {"export-warc",
         [](const Sandbox& b) {
             return std::vector<std::string>{"--export-warc", b.root() + "out.warc.gz"};
         },
         [](const Sandbox& b) { return b.root() + "out.warc.gz"; }},
        {"export-wacz",
         [](const Sandbox& b) {
             return std::vector<std::string>{"--export-wacz", b.root() + "out.wacz"};
         },
         [](const Sandbox& b) { return b.root() + "out.wacz"; }},
        {"reindex", [](const Sandbox&) { return std::vector<std::string>{"--reindex"}; },
         [](const Sandbox& b) { return b.archive() + "catalogue.sqlite3"; }},
        {"copy-tree",
         [](const Sandbox& b) {
             return std::vector<std::string>{"--copy-tree", b.archive() + "LINK.TEST",
                                             b.archive() + "LINK.TEST", b.root() + "copy/LINK.TEST",
                                             "/media/backup/LINK.TEST"};
         },
         [](const Sandbox& b) { return b.root() + "copy"; }},
    };
    for (const bool linkedRoot : {false, true})
        for (const Tool& tool : tools) {
            SCOPED_TRACE(std::string(tool.name) + (linkedRoot ? ", the archive a link" : ""));
            Sandbox box;
            // the archive itself, where the home folder's ARC leads
            const std::string real = linkedRoot ? box.root() + "disk/ARC/" : box.archive();
            if (linkedRoot) {
                fs::create_directories(real);
                fs::create_directory_symlink(real, box.home() + "/ARC");
            }
            const std::string siteFolder = box.archive() + "LINK.TEST/";
            PutFile(real + "LINK.TEST/Index.html", Copy(siteFolder, "<p>front page</p>"));
            PutFile(real + "LINK.TEST/NEWS/STORY.html", Copy(siteFolder, "<p>story</p>"));
            PutFile(real + "LINK.TEST/images/logo.gif", "GIF89a");
            const std::string secret = box.root() + "private/";
            PutFile(secret + "key.html", Copy(siteFolder, "<p>secretword</p>"));
            PutFile(secret + "pages/MORE.html", Copy(siteFolder, "<p>secretword</p>"));
            fs::create_symlink(secret + "key.html", real + "LINK.TEST/NEWS/KEY.html");
            fs::create_symlink(secret + "key.html", real + "LINK.TEST/images/key.gif");
            fs::create_directory_symlink(secret + "pages", real + "LINK.TEST/MORE");
            // a link that stays inside is followed
            fs::create_symlink(real + "LINK.TEST/NEWS/STORY.html", real + "LINK.TEST/SAME.html");
            const auto before = Contents(real);
            const auto secrets = Contents(secret);

            const RunResult r = box.Run(kProgram, tool.args(box));
            SCOPED_TRACE(r.out + r.err);
            EXPECT_EQ(r.status, 0);
            for (const char* link : {"NEWS/KEY.html", "images/key.gif", "MORE"})
                EXPECT_TRUE(std::regex_search(
                    r.err, std::regex(std::string("webvorlan: .*LINK\\.TEST/") + link +
                                      " is a link that leads outside .*: left out\n")))
                    << link;
            const std::string written = tool.written(box);
            ASSERT_TRUE(fs::exists(written));
            std::string all;
            if (fs::is_directory(written))
                for (const auto& [path, bytes] : Contents(written)) all += bytes;
            else if (std::string(tool.name) == "export-warc")
                for (const test::WarcRecord& w : test::ReadWarc(GetFile(written))) all += w.block;
            else if (std::string(tool.name) ==
                     "export-wacz")  // its WARC, as another reader unpacks it
                for (const test::WarcRecord& w : test::ReadWarc(
                         box.Run("/usr/bin/unzip", {"-p", written, "archive/data.warc.gz"}).out))
                    all += w.block;
            else
                all = GetFile(written);
            EXPECT_EQ(all.find("secretword"), std::string::npos);
            EXPECT_NE(all.find("story"), std::string::npos);
            if (std::string(tool.name) == "reindex") {
                EXPECT_NE(r.err.find("catalogue: 3 pages"), std::string::npos);
                EXPECT_EQ(box.Run(kProgram, {"--search", "secretword"}).status, 1);
            }
            auto after = Contents(real);
            for (const char* file : {"", "-wal", "-shm"})
                after.erase(std::string("catalogue.sqlite3") + file);
            EXPECT_EQ(after, before);
            EXPECT_EQ(Contents(secret), secrets);
        }
}

// --export-warc onto anything inside the archive is refused before a byte is
// written, whatever the name or link that leads there; elsewhere it works.
TEST(ArchiveTools, TheWarcNeverGoesIntoTheArchive) {
    Sandbox box;
    const std::string site = box.archive() + "WARC.TEST/";
    PutFile(site + "Index.html", Copy(site, "<p>front</p>"));
    PutFile(box.archive() + "catalogue.sqlite3", "the catalogue's bytes");
    fs::create_symlink(site + "Index.html", box.root() + "to-page.warc");
    fs::create_directory_symlink(box.archive(), box.root() + "arc-link");
    fs::create_symlink(box.archive() + "new.warc", box.root() + "to-new.warc");
    const struct {
        const char* name;
        std::string target;
    } cases[] = {
        {"a page", site + "Index.html"},
        {"the catalogue", box.archive() + "catalogue.sqlite3"},
        {"a new file there", box.archive() + "new.warc"},
        {"another letter case", box.home() + "/arc/warc.test/INDEX.HTML"},
        {"a link to a page", box.root() + "to-page.warc"},
        {"through a folder link", box.root() + "arc-link/new.warc"},
        {"a link to a file not yet there", box.root() + "to-new.warc"},
    };
    const auto before = Contents(box.archive());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r =
            box.Run(kProgram, {"--export-warc", c.target, "--export", box.root() + "exported"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("webvorlan: "), std::string::npos);
        EXPECT_NE(r.err.find("inside the archive"), std::string::npos) << r.err;
        EXPECT_EQ(Contents(box.archive()), before);
        EXPECT_FALSE(fs::exists(box.root() + "exported")) << "refused before writing anything";
    }
    const RunResult fine = box.Run(kProgram, {"--export-warc", box.root() + "fine.warc.gz"});
    EXPECT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(test::ReadWarc(GetFile(box.root() + "fine.warc.gz")).size(), 2u);
    EXPECT_EQ(Contents(box.archive()), before);
}

// --export into a folder that holds files already, or onto a file, is
// refused before anything is written (the WARC asked for beside it too),
// unless --force says to write into the folder all the same.
TEST(ArchiveTools, TheExportWritesBesideOthersFilesOnlyWhenTold) {
    Sandbox box;
    const std::string site = box.archive() + "OUT.TEST/";
    PutFile(site + "Index.html", Copy(site, "<p>front</p>"));
    const std::string full = box.root() + "full", file = box.root() + "a-file";
    const std::string warc = box.root() + "beside.warc.gz";
    const struct {
        const char* name;
        std::string folder;
        bool force;
        int exit;
        std::string err;  // the whole of standard error
    } cases[] = {
        {"AFolderThatHoldsFiles", full, false, 2,
         "webvorlan: The export folder " + full +
             "/ is not empty. Give --force to write the export into it all the same (files of "
             "the same name are replaced), or name a new folder.\n"},
        {"AFile", file, false, 2,
         "webvorlan: The export folder " + file + " is a file, not a folder.\n"},
        {"AFileForced", file, true, 2,
         "webvorlan: The export folder " + file + " is a file, not a folder.\n"},
        {"BelowAFile", file + "/OUT", true, 2,
         "webvorlan: The export folder " + file + "/OUT/ cannot be made: " + file +
             " is a file, not a folder.\n"},
        {"AFolderThatHoldsFilesForced", full, true, 0, ""},
        {"AnEmptyFolder", box.root() + "empty", false, 0, ""},
    };
    fs::create_directories(box.root() + "empty");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutFile(full + "/mine.txt", "the reader's own");
        PutFile(file, "a file of the reader's");
        fs::remove(warc);
        std::vector<std::string> args = {"--export", c.folder, "--export-warc", warc};
        if (c.force) args.push_back("--force");
        const RunResult r = box.Run(kProgram, args);
        EXPECT_EQ(r.status, c.exit) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(GetFile(file), "a file of the reader's");
        EXPECT_EQ(GetFile(full + "/mine.txt"), "the reader's own");
        EXPECT_EQ(fs::exists(warc), c.exit == 0);
        const bool exported = fs::exists(c.folder + "/OUT.TEST/Index.html");
        EXPECT_EQ(exported, c.exit == 0);
        if (c.exit != 0) {
            EXPECT_EQ(r.out, "");
        }
    }
    std::set<std::string> names;
    for (const auto& [path, bytes] : Contents(full)) names.insert(path);
    EXPECT_EQ(names, (std::set<std::string>{"OUT.TEST", "OUT.TEST/Index.html", "mine.txt"}));
}

// The rebuild writes no catalogue through a link that leads out of the
// archive: it stops with the reason, the file behind the link untouched.
TEST(ArchiveTools, TheRebuildWritesNoCatalogueThroughALinkOut) {
    Sandbox box;
    const std::string site = box.archive() + "CAT.TEST/";
    PutFile(site + "Index.html", Copy(site, "<p>front</p>"));
    PutFile(box.root() + "mine.db", "a file of the user's own");
    for (const std::string& to : {box.root() + "mine.db", box.root() + "not-there.db"}) {
        SCOPED_TRACE(to);
        fs::create_symlink(to, box.archive() + "catalogue.sqlite3");
        const RunResult r = box.Run(kProgram, {"--reindex"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("catalogue.sqlite3: a link that leads outside the archive"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(GetFile(box.root() + "mine.db"), "a file of the user's own");
        EXPECT_FALSE(fs::exists(box.root() + "not-there.db"));
        fs::remove(box.archive() + "catalogue.sqlite3");
    }
}

// A catalogue of the earlier form on media that cannot be written (the
// archive's folder mounted read-only, or its modes without write for
// others than root) is searched as it is, nothing written, with what the
// catalogue carried over finds at the first run that can write it.
TEST(ArchiveTools, AnEarlierCatalogueOnReadOnlyMediaIsSearchedAsItIs) {
    const bool root = ::geteuid() == 0;
    if (root && std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace here";
    Sandbox box;
    const std::string site = box.archive() + "FIND.TEST/",
                      file = box.archive() + "catalogue.sqlite3";
    const char* bodies[] = {"harbour pier at dawn", "harbour quay at noon", "harbour ferry",
                            "old pier of the town", "the quay by the harbour"};
    std::string rows;
    for (int k = 0; k < 5; ++k) {
        const std::string n = std::to_string(k);
        PutFile(site + "P" + n + ".html", Copy(site, "<p>" + std::string(bodies[k]) + "</p>"));
        rows += "INSERT INTO pages VALUES(" + n + ", 'FIND.TEST/P" + n +
                ".html', 'http://find.test/p" + n + ".html', 't', 'FIND.TEST', 100" + n +
                ", 90);\nINSERT INTO pages_text(rowid, title, body) VALUES(" + n + ", 't', '" +
                bodies[k] + "');\n";
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const std::string earlier = R"(PRAGMA journal_mode=WAL;
CREATE TABLE pages(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, address TEXT NOT NULL,
  title TEXT NOT NULL, site TEXT NOT NULL, archived INTEGER NOT NULL, size INTEGER NOT NULL);
CREATE INDEX pages_by_site ON pages(site, archived);
CREATE INDEX pages_by_address ON pages(address, archived);
CREATE VIRTUAL TABLE pages_text USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO meta VALUES('rebuilt', '1');
PRAGMA user_version=1;
)" + rows;
    ASSERT_EQ(sqlite3_exec(db, earlier.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::map<std::string, std::string> before = Contents(box.archive());

    auto readOnlyRun = [&](const std::vector<std::string>& args) {
        if (!root) {
            ::chmod(file.c_str(), 0444);
            ::chmod(box.archive().c_str(), 0555);
            const RunResult r = box.Run(kProgram, args);
            ::chmod(box.archive().c_str(), 0755);
            ::chmod(file.c_str(), 0644);
            return r;
        }
        std::vector<std::string> all = {
            "-m", "/bin/sh", "-c",
            "mount --bind \"$ARC\" \"$ARC\" && mount -o remount,bind,ro \"$ARC\" && "
            "exec \"$0\" \"$@\"",
            kProgram};
        all.insert(all.end(), args.begin(), args.end());
        return box.Run("/usr/bin/unshare", all, {"ARC=" + box.archive()});
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;  // on standard output
    } cases[] = {
        {{"--search", "harbour"}, 0, "[harbour] pier at dawn"},
        {{"--search", "harbour", "--limit", "2"}, 0, "2 of 4 pages (--limit N shows more)"},
        {{"--search", "\"old pier\""}, 0, "[old pier] of the town"},
        {{"--search", "quay", "--", "-noon"}, 0, "http://find.test/p4.html"},
        {{"--search", "lighthouse"}, 1, "no archived page holds lighthouse"},
    };
    std::vector<std::string> asItIs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const RunResult r = readOnlyRun(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        asItIs.push_back(r.out);
    }
    // a rebuild cannot write it, and says so
    const RunResult rebuild = readOnlyRun({"--reindex"});
    EXPECT_EQ(rebuild.status, 2) << rebuild.out << rebuild.err;
    EXPECT_NE(rebuild.err.find("readonly"), std::string::npos) << rebuild.err;
    EXPECT_EQ(Contents(box.archive()), before);

    // writable again: carried over, and found alike
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].args[1]);
        const RunResult r = box.Run(kProgram, cases[k].args);
        EXPECT_EQ(r.status, cases[k].status) << r.err;
        EXPECT_EQ(r.out, asItIs[k]);
    }
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace
}  // namespace vorlan
