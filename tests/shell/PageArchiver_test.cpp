// The page archiver's runs on the scripted engine, one answer or step at a
// time: the states each run passes through, its status texts, its outcome
// and what it leaves in the archive.
#include "shell/PageArchiver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "platform/files/Module1.h"
#include "tests/support/FakeWebBrowser.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using State = PageArchiver::State;
using Kind = SaveOutcome::Kind;

const std::string kStory = "http://www.example.com/news/2004/story.html";

class Archiver : public ::testing::Test {
  public:  // the cases' preparations reach in
    Archiver() {
        engine.site[kStory] = {
            "Bridge approved",
            "<p><img src=\"./STORY_files/photo.jpeg\"> The council voted.</p>\r\n"
            "<p><a href=\"http://www.example.com/news/2004/other.html\">other</a></p>",
            {{"photo.jpeg", "JPEG"}}};
        engine.site["http://www.example.com/cgi/find?x=1/2"] = {"Cgi", "<p>cgi</p>", {}};
        ArchiverEvents events;
        events.status = [this](const std::string& s) { statuses.push_back(s); };
        events.saveError = [this](const std::string& m) { errors.push_back("SaveError " + m); };
        events.loadError = [this](const std::string& m) { errors.push_back("LoadError " + m); };
        events.message = [this](const std::string& m) { errors.push_back("message " + m); };
        events.done = [this](const SaveOutcome& o) { outcome = o; };
        archiver = std::make_unique<PageArchiver>(
            engine, nullptr, clock, ArchiverSettings{root, store, {}, true, {}}, std::move(events));
        archiver->IE()->setPTR(root);  // as a front end starts: the store made
        CreateFolders(root);
    }

    // Runs what the engine was handed, one at a time, until the run has
    // ended; beforeEach runs before each. Returns the states passed through.
    std::vector<State> RunToTheEnd(const std::function<void()>& beforeEach = {}) {
        std::vector<State> states{archiver->state()};
        for (int steps = 0; archiver->Busy() && steps < 50; ++steps) {
            if (beforeEach) beforeEach();
            if (!engine.RunNext()) break;
            if (states.back() != archiver->state()) states.push_back(archiver->state());
        }
        return states;
    }

    test::TempDir t;
    std::string root = t / "ARC/";
    std::string store = t / "cfg/registry.sqlite3";
    std::string folder = root + "EXAMPLE.COM/NEWS/2004/";
    test::FakeWebBrowser engine{"WebBrowser1", store};
    SystemClock clock;
    std::unique_ptr<PageArchiver> archiver;
    std::vector<std::string> statuses, errors;
    std::optional<SaveOutcome> outcome;
};

TEST_F(Archiver, EachRunEndsInItsOutcomeAfterItsStates) {
    const std::vector<State> saved = {State::kLoading, State::kSaving, State::kRewriting,
                                      State::kCataloguing, State::kDone};
    struct Case {
        const char* name;
        std::string address;
        std::function<void(Archiver&)> prepare;
        Kind kind;
        std::string reason;                         // a part of it
        std::vector<std::string> statuses, errors;  // errors: how each begins
        std::vector<State> states;
        int saves;  // of the engine
    } cases[] = {
        {"Saved",
         kStory,
         nullptr,
         Kind::kSaved,
         "",
         {" Document ready.", " Saving.", " Online Document Saved.", " Offline Document Saved."},
         {},
         saved,
         1},
        {"AlreadyArchived",
         kStory,
         [](Archiver& a) {
             test::PutFile(a.folder + "STORY.html", "<html>the copy before</html>");
         },
         Kind::kAlreadyArchived,
         "",
         {" Document ready.", " Offline Document NOT Saved."},
         {},
         {State::kLoading, State::kDone},
         0},
        {"RefusedQueryInAFolder",
         "http://www.example.com/cgi/find?x=1/2",
         nullptr,
         Kind::kRefused,
         kCgiMessage,
         {" Document ready.", " Online Document NOT Saved."},
         {std::string("SaveError ") + kCgiMessage},
         {State::kLoading, State::kDone},
         0},
        {"RefusedAddressOutsideTheArchive",
         "http://www.example.com/../../x.html",
         nullptr,
         Kind::kRefused,
         kCannotArchiveMessage,
         {" Document ready.", " Online Document NOT Saved."},
         {std::string("SaveError ") + kCannotArchiveMessage},
         {State::kLoading, State::kDone},
         0},
        {"OriginsCannotBeRecorded",
         kStory,
         [](Archiver& a) { fs::create_directories(a.root + Provenance::kFileName); },
         Kind::kSaved,
         "",
         {" Document ready.", " Saving.", " Online Document Saved.", " Offline Document Saved."},
         {"message The page is archived, but not where its files came from."},
         saved,
         1},
        {"OnlineSaveFailed",
         kStory,
         [](Archiver& a) { a.engine.saveFailure = "No space left on device"; },
         Kind::kOnlineSaveFailed,
         "No space left on device",
         {" Document ready.", " Saving.", " Online Document NOT Saved."},
         {},
         {State::kLoading, State::kSaving, State::kDone},
         1},
        {"OfflineFailed",
         kStory,
         nullptr,  // the online copy goes while the rewrite waits for the page
         Kind::kOfflineSaveFailed,
         "Error reading:",
         {" Document ready.", " Saving.", " Online Document Saved.",
          " Offline Document NOT Saved."},
         {"LoadError Error reading:"},
         saved,
         1},
        {"LoadFailed",
         kStory,
         [](Archiver& a) { a.engine.loadFailure = "the server answered 404"; },
         Kind::kOnlineSaveFailed,
         "the server answered 404",
         {" Document ready.", " Online Document NOT Saved."},
         {},
         {State::kLoading, State::kDone},
         0},
        {"NotAWebAddress",
         "about:blank",
         nullptr,
         Kind::kNotWebAddress,
         "",
         {" Document ready.", " Online Document NOT Saved."},
         {},
         {State::kLoading, State::kDone},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root + "EXAMPLE.COM");
        fs::remove_all(root + Provenance::kFileName);
        engine.saveFailure.clear();
        engine.loadFailure.clear();
        engine.queue = true;
        statuses.clear();
        errors.clear();
        outcome.reset();
        if (c.prepare) c.prepare(*this);
        const int saves = engine.saves;

        archiver->Archive(c.address, true);
        // nothing is answered inside the call: the run waits for the engine
        EXPECT_EQ(archiver->state(), State::kLoading);
        EXPECT_FALSE(outcome);
        const std::vector<State> states = RunToTheEnd([&] {
            if (std::string(c.name) == "OfflineFailed" && archiver->state() == State::kRewriting)
                fs::remove(folder + "STORY.htm");
        });

        EXPECT_EQ(states, c.states);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, c.kind);
        EXPECT_NE(outcome->reason.find(c.reason), std::string::npos) << outcome->reason;
        EXPECT_EQ(statuses, c.statuses);
        ASSERT_EQ(errors.size(), c.errors.size());
        for (std::size_t i = 0; i < errors.size(); ++i)
            EXPECT_EQ(errors[i].rfind(c.errors[i], 0), 0u) << errors[i];
        // an offline copy of this run's own
        EXPECT_EQ(test::Exists(folder + "STORY.html") &&
                      test::GetFile(folder + "STORY.html").find("council") != std::string::npos,
                  c.kind == Kind::kSaved);
        EXPECT_EQ(engine.saves - saves, c.saves);
        EXPECT_FALSE(archiver->Busy());
        EXPECT_TRUE(engine.pending.empty());
        if (c.kind == Kind::kAlreadyArchived) {
            EXPECT_EQ(outcome->path, folder + "STORY.html");
            EXPECT_EQ(test::GetFile(folder + "STORY.html"), "<html>the copy before</html>");
        }
    }
}

TEST_F(Archiver, TheResultsOfARunAreKeptForTheFrontEnd) {
    archiver->Archive(kStory, true);
    RunToTheEnd();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::kSaved);
    EXPECT_EQ(outcome->address, kStory);
    EXPECT_EQ(outcome->path, folder + "STORY.html");
    EXPECT_EQ(archiver->PTRPath, root + "EXAMPLE.COM/NEWS/2004");
    EXPECT_EQ(archiver->Page, "STORY");
    EXPECT_TRUE(archiver->OnlineSaved);
    EXPECT_EQ(archiver->PageLinks,
              (std::vector<std::string>{"http://www.example.com/news/2004/other.html", ""}));
    EXPECT_EQ(archiver->Indeces, (std::vector<std::string>{"", "", "OTHER|", ""}));
    // the offline copy carries the page's own title, the online one the page name
    EXPECT_NE(test::GetFile(folder + "STORY.html").find("Bridge approved"), std::string::npos);
    EXPECT_EQ(engine.live().titleWrites, std::vector<std::string>{"STORY"});
    ArchiveCatalogue* c = archiver->Catalogue();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Find(kStory));
}

// A rewrite that fails leaves no links: the index made beside it from the
// saved copy's links is not taken, and nothing is recorded of the page.
TEST_F(Archiver, ARewriteThatFailsLeavesAnEmptyIndex) {
    fs::create_directories(folder + "STORY.html");  // where the offline copy goes
    archiver->Archive(kStory, false);
    RunToTheEnd();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::kOfflineSaveFailed);
    EXPECT_EQ(archiver->PageLinks, std::vector<std::string>{""});
    EXPECT_EQ(archiver->Indeces, (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(archiver->IndexQueries, "");
    ArchiveCatalogue* c = archiver->Catalogue();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->Find(kStory));
    // the record may be open already, as it is made while the engine saves
    std::string why;
    if (auto record = Provenance::OpenExisting(root, &why)) {
        EXPECT_TRUE(record->Pages().empty());
        EXPECT_TRUE(record->Resources().empty());
    }
    EXPECT_EQ(why, "");
}

// A site folder without its shared folders (made by hand, or emptied of
// them) gets them again as files are stored: every save failed on the first.
TEST_F(Archiver, ASiteFolderWithoutItsSharedFoldersGetsThemAgain) {
    engine.resources = {"http://www.example.com/img/photo.jpeg"};
    fs::create_directories(folder);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        outcome.reset();
        archiver->Archive(kStory, false);
        RunToTheEnd();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, Kind::kSaved) << outcome->reason;
        // made again where it is needed, in the archive's own letter case
        EXPECT_EQ(test::GetFile(root + "EXAMPLE.COM/images/photo.jpeg"), "JPEG");
        fs::remove_all(root + "EXAMPLE.COM/images");
        fs::remove_all(root + "EXAMPLE.COM/scripts");
    }
}

// Where the page and the files its save brought came from: the saved file
// known by the live page's address of that name.
TEST_F(Archiver, WhereThePageAndItsFilesCameFromIsRecorded) {
    engine.resources = {"http://www.example.com/img/photo.jpeg", "http://www.example.com/x.js"};
    archiver->Archive(kStory, true);
    RunToTheEnd();
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->kind, Kind::kSaved);
    const std::unique_ptr<Provenance> p = Provenance::OpenExisting(root);
    ASSERT_TRUE(p);
    const auto pages = p->Pages();
    ASSERT_EQ(pages.count("EXAMPLE.COM/NEWS/2004/STORY.html"), 1u);
    EXPECT_EQ(pages.at("EXAMPLE.COM/NEWS/2004/STORY.html").address, kStory);
    EXPECT_GT(pages.at("EXAMPLE.COM/NEWS/2004/STORY.html").when, 0);
    const auto resources = p->Resources();
    ASSERT_EQ(resources.size(), 1u);
    const auto& [path, origins] = *resources.begin();
    EXPECT_EQ(ToLowerAscii(path), "example.com/images/photo.jpeg");
    ASSERT_EQ(origins.size(), 1u);
    EXPECT_EQ(origins[0].address, "http://www.example.com/img/photo.jpeg");
}

// An answer the engine gives after its run was given up, or after the
// archiver is gone, is dropped: it neither ends the next run nor writes.
TEST_F(Archiver, AnswersOfARunGivenUpAreDropped) {
    engine.queue = true;
    archiver->Archive(kStory, true);
    ASSERT_TRUE(engine.RunNext());  // the load's answer: the page is located
    ASSERT_TRUE(engine.RunNext());  // the save starts
    ASSERT_EQ(archiver->state(), State::kSaving);
    archiver->Abandon();
    EXPECT_FALSE(archiver->Busy());
    while (engine.RunNext()) {
    }
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(test::Exists(folder + "STORY.html"));

    // the save lock was let go: the next run saves
    engine.queue = false;
    archiver->Archive(kStory, true);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::kSaved);

    engine.queue = true;
    fs::remove(folder + "STORY.html");
    outcome.reset();
    archiver->Archive(kStory, true);
    ASSERT_TRUE(engine.RunNext());
    archiver.reset();
    while (engine.RunNext()) {
    }
    EXPECT_FALSE(outcome);
}

// Another instance holding the save lock is waited for between steps, as
// long as the patience lasts; then the run says why it gave up.
TEST_F(Archiver, ASaveLockHeldElsewhereIsWaitedForBetweenSteps) {
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "held on");
        fs::remove_all(root + "EXAMPLE.COM");
        outcome.reset();
        auto other = std::make_unique<SaveFolderLock>(store);
        ASSERT_EQ(other->Acquire(std::chrono::milliseconds(0)), "");
        archiver->Archive(kStory, true);  // the engine answers at once
        EXPECT_EQ(archiver->state(), State::kSaving);
        EXPECT_FALSE(outcome);
        ASSERT_EQ(engine.pending.size(), 1u);  // a try again later, nothing more
        ASSERT_TRUE(engine.RunNext());
        EXPECT_FALSE(outcome);
        if (released) {
            other.reset();
            while (engine.RunNext()) {
            }
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->kind, Kind::kSaved);
        } else {
            // the patience used up: the next try gives up
            archiver = nullptr;
            ArchiverEvents events;
            events.done = [this](const SaveOutcome& o) { outcome = o; };
            ArchiverSettings impatient{root, store, {}, true, {}};
            impatient.waits.saveLockMs = 0;
            archiver = std::make_unique<PageArchiver>(engine, nullptr, clock, impatient,
                                                      std::move(events));
            engine.pending.clear();
            archiver->Archive(kStory, true);
            ASSERT_TRUE(outcome);
            EXPECT_EQ(outcome->kind, Kind::kOnlineSaveFailed);
            EXPECT_EQ(outcome->reason, SaveFolderLock::kBusyMessage);
            EXPECT_FALSE(test::Exists(root + "EXAMPLE.COM"));
        }
    }
}

// Another instance's save in the page's folder (its name lock held) is
// waited for between steps too, not inside one.
TEST_F(Archiver, APageFolderHeldElsewhereIsWaitedForBetweenSteps) {
    for (const char* shared : {"images", "scripts"})
        fs::create_directories(root + "EXAMPLE.COM/" + shared);
    fs::create_directories(folder);
    const int theirs = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(::flock(theirs, LOCK_EX | LOCK_NB), 0);
    archiver->Archive(kStory, true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(outcome);
        EXPECT_EQ(archiver->state(), State::kSaving);
        ASSERT_EQ(engine.pending.size(), 1u);  // a try again later, nothing more
        EXPECT_FALSE(test::Exists(folder + "STORY.htm"));
        ASSERT_TRUE(engine.RunNext());
    }
    ::close(theirs);
    while (engine.RunNext()) {
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::kSaved) << outcome->reason;
    EXPECT_TRUE(test::Exists(folder + "STORY.html"));
}

}  // namespace
}  // namespace vorlan
