#include "shell/Form1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>

#include "platform/files/Module1.h"
#include "platform/files/SaveFolderLock.h"
#include "site/cIE.h"
#include "tests/support/FakeWebBrowser.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

namespace fs = std::filesystem;
using test::Exists;
using test::GetFile;
using test::TempDir;
using test::Tree;

class RecordingView : public IForm1View {
  public:
    std::string url, status, caption, panel1 = "Done";
    std::vector<std::string> statuses, messages;
    bool saveEnabled = true;
    double max = 100, value = 0;
    std::function<void()> onMessage;

    std::string txtURL() const override { return url; }
    void setTxtURL(const std::string& t) override { url = t; }
    std::string lblStatus() const override { return status; }
    void setLblStatus(const std::string& t) override {
        status = t;
        statuses.push_back(t);
    }
    void setCaption(const std::string& t) override { caption = t; }
    void setStatusPanel1(const std::string& t) override { panel1 = t; }
    bool cmdSaveEnabled() const override { return saveEnabled; }
    void setCmdSaveEnabled(bool e) override { saveEnabled = e; }
    void setProgress(double m, double v) override {
        if (v < 0 || v > m) return;
        max = m;
        value = v;
    }
    void setProgressValue(double v) override { value = v; }
    void MsgBox(const std::string& text) override {
        messages.push_back(text);
        if (onMessage) onMessage();
    }
};

// The clock is the real one moved by an offset, so the fake engine's files
// carry real times.
class ShiftedClock : public IClock {
  public:
    std::chrono::seconds offset{0};
    TimePoint Now() const override { return std::chrono::system_clock::now() + offset; }
    std::optional<TimePoint> ModifiedTime(const std::string& path) const override {
        return SystemClock().ModifiedTime(path);
    }
};

class Road : public ::testing::Test {
  protected:
    Road() {
        wb1.site["http://www.example.com/news/2004/story.html"] = {
            "Bridge approved",
            "<p><img src=\"./STORY_files/photo.jpeg\"> The council voted.</p>\r\n"
            "<p><a href=\"http://www.example.com/news/2004/other.html\">other</a> "
            "<a href=\"http://www.example.com/find?q=1\">search</a></p>",
            {{"photo.jpeg", "JPEG"}}};
        wb1.site["http://www.example.com/news/2004/other.html"] = {
            "Other", "<p>no links here</p>", {}};
        wb1.site["http://www.example.com/find?x=1"] = {"Find", "<p>results</p>", {}};
        wb1.site["http://www.example.com/cgi/find?x=1/2"] = {"Cgi", "<p>cgi</p>", {}};
        form.Form_Load();
    }
    ~Road() override { RemoveScriptsFilter = 0; }

    void Enter(const std::string& address) {
        view.url = address;
        form.txtURL_KeyPress(13);
    }
    std::string SaveDirectory() { return ReadUserText(store, kBrowserKey, "Save Directory", ""); }
    std::vector<std::string> StatusesSince(std::size_t from) {
        return std::vector<std::string>(view.statuses.begin() + static_cast<long>(from),
                                        view.statuses.end());
    }

    TempDir t;
    std::string root = t / "ARC/";
    std::string store = t / "cfg/registry.sqlite3";
    std::string site = root + "EXAMPLE.COM";
    RecordingView view;
    test::FakeWebBrowser wb1{"WebBrowser1", store}, wb2{"WebBrowser2", store};
    ShiftedClock clock;
    Form1 form{view, wb1, wb2, clock, {root, store, "www.example.com/", {}}};
};

TEST_F(Road, StartUp) {
    EXPECT_EQ(view.url, "www.example.com/");
    EXPECT_EQ(SaveDirectory(), root);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(wb1.navigated, std::vector<std::string>{"GoHome"});
    EXPECT_TRUE(wb2.silent());
    EXPECT_EQ(RemoveScriptsFilter, 0);
    // the home page loading now is not archived
    wb1.site["http://www.example.com/"] = {"Home", "<p>home</p>", {}};
    wb1.Load("http://www.example.com/");
    EXPECT_EQ(Tree(root), std::set<std::string>{});
    EXPECT_EQ(wb1.saves, 0);
}

TEST_F(Road, FirstVisitOfTheRunningExample) {
    Enter("http://www.example.com/news/2004/story.html");
    EXPECT_EQ(form.ArchiveArmed, kTrue);
    EXPECT_EQ(wb1.navigated.back(), "Navigate http://www.example.com/news/2004/story.html");
    std::size_t mark = view.statuses.size();
    wb1.Load("http://www.example.com/news/2004/story.html");

    EXPECT_EQ(StatusesSince(mark),
              (std::vector<std::string>{" Gettting document via HTTP ", " ", " ", "  .",
                                        " Document ready.", " Saving.", " Online Document Saved.",
                                        " Offline Document Saved."}));
    EXPECT_EQ(view.caption, "Bridge approved-http://www.example.com/news/2004/story.html");
    EXPECT_EQ(view.panel1, "Ready.");
    EXPECT_EQ(view.url, "http://www.example.com/news/2004/story.html");
    EXPECT_EQ(wb1.live().titleWrites, std::vector<std::string>{"STORY"});
    EXPECT_EQ(SaveDirectory(), site + "/NEWS/2004");
    EXPECT_EQ(form.ARCRoot, site);
    EXPECT_EQ(form.PTRPath, site + "/NEWS/2004");
    EXPECT_EQ(form.Page, "STORY");
    EXPECT_EQ(Tree(site),
              (std::set<std::string>{"images/", "images/photo.jpeg", "scripts/", "NEWS/",
                                     "NEWS/2004/", "NEWS/2004/STORY.htm", "NEWS/2004/STORY_files/",
                                     "NEWS/2004/STORY_files/photo.jpeg", "NEWS/2004/STORY.html"}));
    const std::string offline = GetFile(site + "/NEWS/2004/STORY.html");
    EXPECT_NE(offline.find("<head><BASE href=\"" + site + "/\">"), std::string::npos);
    EXPECT_NE(offline.find("<a href=\"news/2004/other.html\">other</a> <a >search</a>"),
              std::string::npos);
    EXPECT_EQ(wb2.navigated,
              std::vector<std::string>{"Navigate2 " + site + "/NEWS/2004/STORY.htm"});
    EXPECT_EQ(form.PageLinks,
              (std::vector<std::string>{"http://www.example.com/news/2004/other.html", ""}));
    EXPECT_EQ(form.Indeces, (std::vector<std::string>{"", "", "OTHER|", ""}));
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(Road, EachOfflineCopyEntersTheCatalogue) {
    Enter("http://www.example.com/news/2004/story.html");
    wb1.Load("http://www.example.com/news/2004/story.html");
    ArchiveCatalogue* c = form.Catalogue();
    ASSERT_NE(c, nullptr);
    const auto e = c->Find("http://www.example.com/news/2004/story.html");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->title, "Bridge approved");
    EXPECT_EQ(e->site, "EXAMPLE.COM");
    EXPECT_EQ(e->path, "EXAMPLE.COM/NEWS/2004/STORY.html");
    EXPECT_EQ(e->size, static_cast<std::int64_t>(fs::file_size(site + "/NEWS/2004/STORY.html")));
    EXPECT_EQ(c->Search("council").size(), 1u);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(Road, PagesNamedAlikeUpToTheFirstDotKeepTheirOwnCopies) {
    const std::string a4 = "http://www.example.com/news/2004/report.2004.html",
                      a5 = "http://www.example.com/news/2004/report.2005.html";
    wb1.site[a4] = {"Harvest of 2004", "<p>Wheat in 2004.</p>", {}};
    wb1.site[a5] = {"Harvest of 2005",
                    "<p><img src=\"./REPORT.2005_files/field.gif\"> Rye.</p>",
                    {{"field.gif", "GIF"}}};
    std::optional<SaveOutcome> outcome;
    form.onOutcome = [&](const SaveOutcome& o) { outcome = o; };
    const std::string folder = site + "/NEWS/2004/";
    Enter(a4);
    wb1.Load(a4);
    ASSERT_EQ(view.status, " Offline Document Saved.");
    Enter(a5);
    wb1.Load(a5);
    EXPECT_EQ(view.status, " Offline Document Saved.");
    EXPECT_EQ(form.Page, "REPORT.2005");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->path, folder + "REPORT.2005.html");
    EXPECT_NE(GetFile(folder + "REPORT.html").find("Wheat in 2004."), std::string::npos);
    const std::string second = GetFile(folder + "REPORT.2005.html");
    EXPECT_NE(second.find("Rye."), std::string::npos);
    // the resource folder is the copy's own, named alike
    EXPECT_NE(second.find("IMAGES\\field.gif"), std::string::npos) << second;
    EXPECT_EQ(second.find("_files"), std::string::npos) << second;
    EXPECT_TRUE(Exists(site + "/images/field.gif"));

    ArchiveCatalogue* c = form.Catalogue();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->Find(a4));
    ASSERT_TRUE(c->Find(a5));
    EXPECT_EQ(c->Find(a4)->path, "EXAMPLE.COM/NEWS/2004/REPORT.html");
    EXPECT_EQ(c->Find(a5)->path, "EXAMPLE.COM/NEWS/2004/REPORT.2005.html");
    EXPECT_EQ(form.IE()->OfflineCopy(a4), folder + "REPORT.html");
    EXPECT_EQ(form.IE()->OfflineCopy(a5), folder + "REPORT.2005.html");

    // each archived already; the Save button saves into the page's own copy
    for (const std::string& again : {a4, a5}) {
        wb1.Load(again);
        EXPECT_EQ(view.status, " Offline Document NOT Saved.") << again;
        EXPECT_EQ(outcome->kind, SaveOutcome::Kind::kAlreadyArchived);
    }
    EXPECT_EQ(wb1.saves, 2);
    form.cmdSave_Click();
    EXPECT_EQ(outcome->path, folder + "REPORT.2005.html");
    EXPECT_NE(GetFile(folder + "REPORT.html").find("Wheat in 2004."), std::string::npos);

    // with the first page's saved copy gone, the catalogue tells whose its name is
    fs::remove(folder + "REPORT.htm");
    wb1.Load(a5);
    EXPECT_EQ(outcome->kind, SaveOutcome::Kind::kAlreadyArchived);
    EXPECT_EQ(outcome->path, folder + "REPORT.2005.html");
    EXPECT_EQ(form.IE()->OfflineCopy(a5), folder + "REPORT.2005.html");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(Road, ACatalogueThatCannotBeWrittenNeverFailsTheSave) {
    // no file can go there
    test::PutFile(root + ArchiveCatalogue::kFileName + "/held", "x");
    Enter("http://www.example.com/news/2004/story.html");
    wb1.Load("http://www.example.com/news/2004/story.html");
    EXPECT_EQ(view.status, " Offline Document Saved.");
    EXPECT_TRUE(fs::exists(site + "/NEWS/2004/STORY.html"));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find("archived, but the catalogue could not record it"),
              std::string::npos)
        << view.messages[0];
}

TEST_F(Road, SecondVisitIsSkippedAndSaveButtonSavesAgain) {
    Enter("http://www.example.com/news/2004/story.html");
    wb1.Load("http://www.example.com/news/2004/story.html");
    ASSERT_EQ(view.status, " Offline Document Saved.");
    wb1.Load("http://www.example.com/news/2004/story.html");
    EXPECT_EQ(view.status, " Offline Document NOT Saved.");
    EXPECT_EQ(wb1.saves, 1);

    bool disabledDuringSave = false;
    wb1.duringSave = [&] { disabledDuringSave = !view.saveEnabled; };
    form.cmdSave_Click();
    EXPECT_TRUE(disabledDuringSave);
    EXPECT_TRUE(view.saveEnabled);
    EXPECT_EQ(wb1.saves, 2);
    EXPECT_EQ(view.status, " Offline Document Saved.");
}

TEST_F(Road, QueryPageIsNeverSkipped) {
    Enter("http://www.example.com/find?x=1");
    wb1.Load("http://www.example.com/find?x=1");
    EXPECT_EQ(form.Page, "FIND?X=1");
    EXPECT_EQ(view.status, " Offline Document Saved.");
    EXPECT_TRUE(Exists(site + "/FIND?X=1.html"));
    wb1.Load("http://www.example.com/find?x=1");
    EXPECT_EQ(wb1.saves, 2);
    EXPECT_EQ(view.status, " Offline Document Saved.");
}

TEST_F(Road, QueryInAFolderShowsMessageAndIsNotSaved) {
    Enter("http://www.example.com/cgi/find?x=1/2");
    wb1.Load("http://www.example.com/cgi/find?x=1/2");
    EXPECT_EQ(view.messages, std::vector<std::string>{"Sorry. CGI queries are not processed."});
    EXPECT_EQ(view.status, " Online Document NOT Saved.");
    EXPECT_EQ(form.OnlineSaveFailed, kFalse);
    EXPECT_FALSE(Exists(site + "/CGI"));
    EXPECT_EQ(form.PTRPath, "");
}

TEST_F(Road, StaleOnlineCopyIsNotSaved) {
    using std::chrono::seconds;
    for (seconds offset : {seconds(20), seconds(-21), seconds(12 * 3600), seconds(24 * 3600)}) {
        SCOPED_TRACE(offset.count());
        clock.offset = offset;
        fs::remove_all(site);
        Enter("http://www.example.com/news/2004/story.html");
        wb1.Load("http://www.example.com/news/2004/story.html");
        EXPECT_EQ(view.status, " Online Document NOT Saved.");
        EXPECT_FALSE(Exists(site + "/NEWS/2004/STORY.html"));
    }
    clock.offset = std::chrono::seconds(19);
    fs::remove_all(site);
    wb1.Load("http://www.example.com/news/2004/story.html");
    EXPECT_EQ(view.status, " Offline Document Saved.");
}

// Another instance on the same store is saving as this one starts: the save
// folder it set stays until its save has ended, and only then is the root.
TEST(StartUp, TheRootIsTheSaveFolderOnlyOnceAnotherInstancesSaveHasEnded) {
    TempDir t;
    const std::string root = t / "ARC/", store = t / "cfg/registry.sqlite3";
    const std::string theirs = root + "EXAMPLE.COM/NEWS";
    fs::create_directories(theirs);
    cIE(root, store).setPTR(theirs);
    SaveFolderLock theirSave(store);
    ASSERT_EQ(theirSave.Acquire(std::chrono::milliseconds(0)), "");

    RecordingView view;
    test::FakeWebBrowser wb1{"WebBrowser1", store}, wb2{"WebBrowser2", store};
    ShiftedClock clock;
    Form1 form{view, wb1, wb2, clock, {root, store, "www.example.com/", {}}};
    // the start goes on: the write is tried again between events, not waited for
    form.Form_Load();
    EXPECT_EQ(view.url, "www.example.com/");
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(wb1.pending.size(), 1u);
        ASSERT_TRUE(wb1.RunNext());
        EXPECT_EQ(ReadUserText(store, kBrowserKey, "Save Directory", ""), theirs);
    }
    theirSave.Release();
    ASSERT_TRUE(wb1.RunNext());
    EXPECT_EQ(ReadUserText(store, kBrowserKey, "Save Directory", ""), root);
    EXPECT_TRUE(wb1.pending.empty());
}

// A run that begins while the start still waits for another instance's
// save drops the start's write: its own save writes the folder under the lock.
TEST(StartUp, ARunBeganMeanwhileTakesTheSaveFolderOver) {
    TempDir t;
    const std::string root = t / "ARC/", store = t / "cfg/registry.sqlite3";
    const std::string theirs = root + "EXAMPLE.COM/NEWS";
    fs::create_directories(theirs);
    cIE(root, store).setPTR(theirs);
    auto theirSave = std::make_unique<SaveFolderLock>(store);
    ASSERT_EQ(theirSave->Acquire(std::chrono::milliseconds(0)), "");
    RecordingView view;
    test::FakeWebBrowser wb1{"WebBrowser1", store}, wb2{"WebBrowser2", store};
    ShiftedClock clock;
    Form1 form{view, wb1, wb2, clock, {root, store, "www.example.com/", {}}};
    form.Form_Load();
    ASSERT_EQ(wb1.pending.size(), 1u);
    theirSave.reset();
    form.txtURL_KeyPress(13);
    wb1.Load("http://www.example.com/news/2004/story.html");
    EXPECT_TRUE(Exists(root + "EXAMPLE.COM/NEWS/2004/STORY.html"));
    const std::string own = ReadUserText(store, kBrowserKey, "Save Directory", "");
    EXPECT_EQ(own, root + "EXAMPLE.COM/NEWS/2004");
    while (wb1.RunNext()) {
    }
    EXPECT_EQ(ReadUserText(store, kBrowserKey, "Save Directory", ""), own);
}

TEST_F(Road, OnlyThisRunsOwnWholeSaveIntoThePagesFolderCounts) {
    std::optional<SaveOutcome> outcome;
    form.onOutcome = [&](const SaveOutcome& o) { outcome = o; };
    const std::string story = "http://www.example.com/news/2004/story.html";
    const std::string offline = site + "/NEWS/2004/STORY.html";
    Enter(story);
    wb1.Load(story);
    ASSERT_TRUE(Exists(offline));

    // a fresh online copy of an earlier save is there, and this save fails
    fs::remove(offline);
    wb1.saveFailure = "No space left on device";
    wb1.Load(story);
    EXPECT_EQ(view.status, " Online Document NOT Saved.");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->reason, "No space left on device");
    EXPECT_FALSE(Exists(offline));

    // another instance on the same store points the save folder elsewhere
    wb1.saveFailure.clear();
    wb1.duringPause = [&] { cIE(root, store).setPTR(site); };
    wb1.Load(story);
    EXPECT_EQ(view.status, " Online Document NOT Saved.");
    EXPECT_NE(outcome->reason.find("not as " + site + "/NEWS/2004/STORY.htm"), std::string::npos)
        << outcome->reason;
    EXPECT_FALSE(Exists(offline));

    // and a load that failed names its reason
    wb1.duringPause = nullptr;
    wb1.saveEnabled = false;
    wb1.loadFailure = "the server answered 404";
    wb1.Load(story);
    EXPECT_EQ(outcome->reason, "the server answered 404");
}

TEST_F(Road, CopyVanishingBeforeTheRewrite) {
    wb2.onNavigate2 = [](const std::string& path) { fs::remove(path); };
    Enter("http://www.example.com/news/2004/story.html");
    wb1.Load("http://www.example.com/news/2004/story.html");
    EXPECT_EQ(view.messages,
              std::vector<std::string>{"Error reading:" + site +
                                       "/NEWS/2004/STORY.htm\r\nTry reloading the page."});
    EXPECT_EQ(view.status, " Offline Document NOT Saved.");
    EXPECT_EQ(form.OfflineSaveFailed, kFalse);
    EXPECT_FALSE(Exists(site + "/NEWS/2004/STORY.html"));
}

TEST_F(Road, PageWithoutLinks) {
    Enter("http://www.example.com/news/2004/other.html");
    wb1.Load("http://www.example.com/news/2004/other.html");
    EXPECT_EQ(form.PageLinks, std::vector<std::string>{""});
    EXPECT_EQ(form.Indeces, (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(view.status, " Offline Document Saved.");
}

TEST_F(Road, NothingIsArchivedBeforeArming) {
    wb1.Load("http://www.example.com/news/2004/story.html");
    EXPECT_EQ(Tree(root), std::set<std::string>{});
    EXPECT_EQ(form.SavePending, kFalse);
    // Go loads the address but arms nothing
    view.url = "http://www.example.com/news/2004/story.html";
    form.cmdRefresh_Click();
    wb1.Load("http://www.example.com/news/2004/story.html");
    EXPECT_EQ(form.ArchiveArmed, kFalse);
    EXPECT_EQ(Tree(root), std::set<std::string>{});
}

TEST_F(Road, BeforeNavigateRules) {
    BrowserObject main{"WebBrowser1"}, frame{"WebBrowser1/frame"};
    form.CurrentURL = "unchanged";
    form.BeforeNavigate2(main, "http://www.example.com/news/a.html?x=1");
    EXPECT_EQ(form.CurrentURL, "unchanged");
    EXPECT_EQ(form.SavePending, kFalse);

    Enter("www.example.com/");
    form.BeforeNavigate2(main, "  http://www.example.com/news/a.html?x=1 ");
    EXPECT_EQ(form.CurrentURL, "HTTP://WWW.EXAMPLE.COM/NEWS/A.HTML");
    EXPECT_EQ(form.SavePending, kTrue);
    EXPECT_EQ(view.status, " Gettting document via HTTP ");
    form.SavePending = kFalse;
    form.BeforeNavigate2(main, "http://www.example.org/index.html");
    EXPECT_EQ(form.CurrentURL, "HTTP://WWW.EXAMPLE.COM/NEWS/A.HTML");
    EXPECT_EQ(form.SavePending, kTrue);
    form.BeforeNavigate2(frame, "http://www.example.com/ads/frame.html");
    EXPECT_EQ(form.CurrentURL, "HTTP://WWW.EXAMPLE.COM/NEWS/A.HTML");
    EXPECT_EQ(view.url, "www.example.com/");
}

TEST_F(Road, ProgressMarksHalfLoaded) {
    struct C {
        int progress, max;
        bool pending, half;
    } cases[] = {{600, 1000, true, true}, {500, 1000, true, false}, {600, 1000, false, false},
                 {0, 0, false, true},     {5, 0, true, true},       {-1, 10, true, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.progress) + "/" + std::to_string(c.max));
        form.HalfLoaded = kFalse;
        form.SavePending = c.pending ? kTrue : kFalse;
        form.ProgressChange(c.progress, c.max);
        EXPECT_EQ(form.HalfLoaded, c.half ? kTrue : kFalse);
    }
    form.ProgressChange(600, 1000);
    EXPECT_EQ(view.value, 600);
    form.ProgressChange(-5, 1000);  // refused by the bar
    EXPECT_EQ(view.value, 600);
}

TEST_F(Road, SecondSaveRequestedInsideARunningOneWaitsForIt) {
    Enter("http://www.example.com/news/2004/story.html");
    // the engine's save yields; meanwhile the user follows a link
    wb1.duringSave = [&] { wb1.Load("http://www.example.com/news/2004/other.html"); };
    wb1.Load("http://www.example.com/news/2004/story.html");
    EXPECT_EQ(wb1.saves, 2);
    std::vector<std::string> order;
    for (const std::string& s : view.statuses)
        if (s == " Saving." || s == " Offline Document Saved." || s == " Online Document Saved." ||
            s == " Online Document NOT Saved.")
            order.push_back(s);
    EXPECT_EQ(order, (std::vector<std::string>{
                         " Saving.", " Online Document Saved.", " Offline Document Saved.",
                         " Saving.", " Online Document Saved.", " Offline Document Saved."}));
    EXPECT_TRUE(Exists(site + "/NEWS/2004/OTHER.html"));
    EXPECT_FALSE(form.Saving());
}

// With the engine answering from the event loop: a page completed and the
// Save button pressed while a run goes on each wait for its end, and only
// the latest of them runs then.
TEST_F(Road, RequestsDuringARunWaitForItAndOnlyTheLatestRuns) {
    Enter("http://www.example.com/news/2004/story.html");
    wb1.queue = true;
    wb1.Load("http://www.example.com/news/2004/story.html");
    EXPECT_TRUE(form.Saving());
    EXPECT_EQ(view.status, " Document ready.");  // the run waits for the engine
    const std::size_t mark = view.statuses.size();
    ASSERT_TRUE(wb1.RunNext());
    ASSERT_EQ(view.status, " Saving.");
    wb1.Load("http://www.example.com/news/2004/other.html");
    form.cmdSave_Click();
    EXPECT_TRUE(view.saveEnabled);  // its run has not begun
    EXPECT_EQ(wb1.saves, 1);
    bool disabledDuringItsRun = false;
    for (int steps = 0; steps < 100 && wb1.RunNext(); ++steps)
        if (wb1.saves == 2 && form.Saving()) disabledDuringItsRun |= !view.saveEnabled;
    EXPECT_FALSE(form.Saving());
    EXPECT_EQ(wb1.saves, 2);
    EXPECT_TRUE(disabledDuringItsRun);
    EXPECT_TRUE(view.saveEnabled);
    std::vector<std::string> order;
    for (const std::string& s : StatusesSince(mark))
        if (s != " " && s != "  ." && s != " Gettting document via HTTP ") order.push_back(s);
    EXPECT_EQ(order,
              (std::vector<std::string>{" Saving.", " Document ready.", " Online Document Saved.",
                                        " Offline Document Saved.", " Saving.",
                                        " Online Document Saved.", " Offline Document Saved."}));
    EXPECT_TRUE(Exists(site + "/NEWS/2004/STORY.html"));
    EXPECT_TRUE(Exists(site + "/NEWS/2004/OTHER.html"));
}

TEST_F(Road, AddressesThatAreNoWebAddressesAreNotArchived) {
    Enter("www.example.com/");
    for (const char* address : {"about:blank", "file:///tmp/x/INDEX.html", "data:text/html,x"}) {
        SCOPED_TRACE(address);
        wb1.Load(address);
        EXPECT_EQ(view.status, " Online Document NOT Saved.");
    }
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(Tree(root), std::set<std::string>{});
    EXPECT_EQ(wb1.saves, 0);
}

TEST_F(Road, HostileAddressesWriteNothingOutsideTheRoot) {
    const std::string longFolder(300, 'a');
    struct C {
        std::string address;
        bool refused;
    } cases[] = {
        {"http://www.example.com/../../x.html", true},
        {"http://www.example.com/news/../../../x.html", true},
        {"http://www.example.com/" + longFolder + "/x.html", true},
        {"http://www.example.com/news/" + std::string(260, 'p') + ".html", true},
        {"http://../", true},
        {"http://../x.html", true},
        {"http://www.example.com/a\\..\\..\\b/x.html", true},
        {"http://www.example.com//x.html", true},
        {"http://www.example.com/a/..", true},
        {"http://www.example.com/%2e%2e/%2e%2e/x.html", false},  // plain names here
    };
    Enter("www.example.com/");
    const std::set<std::string> outside = Tree(t.path());
    for (const C& c : cases) {
        SCOPED_TRACE(c.address);
        view.messages.clear();
        wb1.site[c.address] = {"Hostile", "<p>x</p>", {{"x.gif", "GIF"}}};
        wb1.Load(c.address);
        if (c.refused) {
            EXPECT_EQ(view.messages,
                      std::vector<std::string>{"Sorry. This address cannot be archived."});
            EXPECT_EQ(view.status, " Online Document NOT Saved.");
        } else {
            EXPECT_EQ(view.status, " Offline Document Saved.");
        }
    }
    // the only new entries lie below the archive root, or beside the settings
    for (const std::string& e : Tree(t.path())) {
        if (!outside.count(e) && e.rfind("cfg/", 0) != 0) {
            EXPECT_EQ(e.rfind("ARC/", 0), 0u) << e;
        }
    }
    EXPECT_TRUE(Exists(site + "/%2E%2E/%2E%2E/X.html"));
    EXPECT_EQ(SaveDirectory(), site + "/%2E%2E/%2E%2E");
}

TEST_F(Road, SaveButtonBeforeAnyAddressArchivesNothing) {
    form.cmdSave_Click();
    EXPECT_EQ(view.url, "");
    EXPECT_EQ(view.status, " Online Document NOT Saved.");
    EXPECT_EQ(Tree(root), std::set<std::string>{});
}

}  // namespace
}  // namespace vorlan
