#include "platform/store/cRegistry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <tuple>

#include "platform/store/Sqlite.h"
#include "tests/support/TempDir.h"

namespace vorlan {
namespace {

using test::TempDir;

class Registry : public ::testing::Test {
  protected:
    TempDir dir;
    std::string store = dir / "cfg/webvorlan/registry.sqlite3";
    cRegistry reg{store};

    void At(std::uint32_t root, const std::string& section, const std::string& value,
            std::int32_t type = REG_SZ) {
        reg.ClassKey = root;
        reg.SectionKey = section;
        reg.ValueKey = value;
        reg.ValueType = type;
    }
    // type and data as the store holds them, under the key `section` of the
    // root in reg.ClassKey; type -1 when there is none
    std::pair<int, std::string> Raw(const std::string& section, const std::string& value) {
        sqlite3* db;
        sqlite3_open(store.c_str(), &db);
        std::pair<int, std::string> out{-1, ""};
        auto one = [&](const char* sql, auto bind, auto read) {
            sqlite3_stmt* st;
            sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
            bind(st);
            const bool row = sqlite3_step(st) == SQLITE_ROW;
            if (row) read(st);
            sqlite3_finalize(st);
            return row;
        };
        std::vector<std::string> pieces{""};
        for (std::size_t p = 0; p <= section.size();) {
            const std::size_t n = std::min(section.find('\\', p), section.size());
            if (n > p) pieces.push_back(section.substr(p, n - p));
            p = n + 1;
        }
        sqlite3_int64 key = 0;
        bool found = true;
        for (const std::string& piece : pieces) {
            found = one(
                "SELECT id FROM keys WHERE root=?1 AND parent=?2 AND name=?3",
                [&](sqlite3_stmt* st) {
                    sqlite3_bind_int64(st, 1, reg.ClassKey);
                    sqlite3_bind_int64(st, 2, key);
                    sqlite3_bind_text(st, 3, piece.c_str(), -1, SQLITE_TRANSIENT);
                },
                [&](sqlite3_stmt* st) { key = sqlite3_column_int64(st, 0); });
            if (!found) break;
        }
        if (found)
            one(
                "SELECT type, data FROM vals WHERE key=?1 AND name=?2",
                [&](sqlite3_stmt* st) {
                    sqlite3_bind_int64(st, 1, key);
                    sqlite3_bind_text(st, 2, value.c_str(), -1, SQLITE_TRANSIENT);
                },
                [&](sqlite3_stmt* st) {
                    out = {sqlite3_column_int(st, 0),
                           std::string(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(st, 1)))};
                });
        sqlite3_close(db);
        return out;
    }
};

TEST_F(Registry, TextValueCreatesKeyPathAndStoresTextWithNul) {
    At(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\Main", "Save Directory");
    EXPECT_FALSE(reg.KeyExists());
    reg.SetValue(std::string("C:\\ARC\\site\\news"));
    EXPECT_TRUE(reg.KeyExists());
    auto [type, data] = Raw(reg.SectionKey, reg.ValueKey);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, std::string("C:\\ARC\\site\\news\0", 17));
    // names ignore letter case, and a second object on the file sees the write
    cRegistry other(store);
    other.ClassKey = HKEY_CURRENT_USER;
    other.SectionKey = "SOFTWARE\\microsoft\\INTERNET EXPLORER\\main";
    other.ValueKey = "save directory";
    EXPECT_EQ(other.Value(), RegVariant(std::string("C:\\ARC\\site\\news")));
    EXPECT_EQ(other.ValueType, REG_SZ);
    // other roots are other trees
    other.ClassKey = HKEY_LOCAL_MACHINE;
    other.Default = std::string("none");
    EXPECT_EQ(other.Value(), RegVariant(std::string("none")));
}

TEST_F(Registry, OneValueNamePerKeyAndRoot) {
    const std::tuple<std::uint32_t, const char*, const char*> values[] = {
        {HKEY_CURRENT_USER, "Software\\A", "a"},
        {HKEY_CURRENT_USER, "Software\\B", "b"},
        {HKEY_LOCAL_MACHINE, "Software\\A", "m"}};
    for (const auto& [root, section, text] : values) {
        At(root, section, "Same");
        reg.SetValue(std::string(text));
    }
    for (const auto& [root, section, text] : values) {
        At(root, section, "Same");
        EXPECT_EQ(reg.Value(), RegVariant(std::string(text))) << section;
        EXPECT_EQ(Raw(section, "Same").second, std::string(text) + '\0') << section;
    }
    At(HKEY_CURRENT_USER, "Software\\C", "Same");
    EXPECT_EQ(Raw("Software\\C", "Same").first, -1);
}

TEST_F(Registry, StoredTextTypeFollowsPercentRule) {
    struct C {
        const char* text;
        std::int32_t asked;
        std::int32_t stored;
    } cases[] = {{"%HOME%\\x", REG_SZ, REG_EXPAND_SZ},
                 {"a%b%", REG_SZ, REG_EXPAND_SZ},
                 {"50%", REG_EXPAND_SZ, REG_SZ},
                 {"a%%b", REG_EXPAND_SZ, REG_SZ},
                 {"plain", REG_SZ, REG_SZ}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        At(HKEY_CURRENT_USER, "Software\\T", "v", c.asked);
        reg.SetValue(std::string(c.text));
        EXPECT_EQ(Raw("Software\\T", "v").first, c.stored);
    }
}

TEST(RegistryStore, AnUnusableStoreIsSetAsideAndASoundOneKept) {
    test::TempDir t;
    const std::string store = t / "registry.sqlite3";
    EXPECT_EQ(cRegistry::SetAsideIfUnusable(store), "");  // none yet
    struct C {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"garbage", [&] { test::PutFile(store, std::string(5000, 'x')); }},
        {"foreign tables", [&] { sql::Db other(store, "CREATE TABLE vals(x TEXT);"); }},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(store);
        std::filesystem::remove(store + ".damaged");
        c.make();
        const std::string before = test::GetFile(store);
        const std::string said = cRegistry::SetAsideIfUnusable(store);
        EXPECT_NE(said.find("set aside as " + store + ".damaged"), std::string::npos) << said;
        EXPECT_EQ(test::GetFile(store + ".damaged"), before);
        EXPECT_FALSE(std::filesystem::exists(store));
        cRegistry reg(store);  // a fresh one works
        reg.ClassKey = HKEY_CURRENT_USER;
        reg.SectionKey = "Software\\T";
        reg.ValueKey = "v";
        reg.ValueType = REG_SZ;
        reg.SetValue(std::string("fine"));
        EXPECT_EQ(reg.Value(), RegVariant(std::string("fine")));
        EXPECT_EQ(cRegistry::SetAsideIfUnusable(store), "");  // sound: kept
        EXPECT_TRUE(std::filesystem::exists(store));
    }
}

TEST_F(Registry, PlainTextIsStoredAndReadAsItIs) {
    ::setenv("VORLAN_TEST_DIR", "/elsewhere", 1);
    At(HKEY_CURRENT_USER, "Software\\T", "p");
    reg.Plain = true;
    reg.SetValue(std::string("/arc/%VORLAN_TEST_DIR%/x"));
    EXPECT_EQ(Raw("Software\\T", "p").first, REG_SZ);
    EXPECT_EQ(reg.Value(), RegVariant(std::string("/arc/%VORLAN_TEST_DIR%/x")));
    // an expandable value stored before is read unexpanded too
    reg.Plain = false;
    reg.SetValue(std::string("/arc/%VORLAN_TEST_DIR%/y"));
    EXPECT_EQ(ReadUserText(store, "Software\\T", "p", ""), "/arc/%VORLAN_TEST_DIR%/y");
}

TEST_F(Registry, ExpandedTextReadsThroughEnvironment) {
    ::setenv("VORLAN_TEST_DIR", "/home/ann", 1);
    ::unsetenv("VORLAN_NOT_SET");
    At(HKEY_CURRENT_USER, "Software\\T", "v");
    reg.SetValue(std::string("%VORLAN_TEST_DIR%/ARC/%VORLAN_NOT_SET%/x"));
    EXPECT_EQ(reg.Value(), RegVariant(std::string("/home/ann/ARC/%VORLAN_NOT_SET%/x")));
    EXPECT_EQ(reg.ValueType, REG_EXPAND_SZ);
    EXPECT_EQ(cRegistry::ExpandEnvStr("100%"), "100%");
}

TEST_F(Registry, NumbersAndBytes) {
    At(HKEY_CURRENT_USER, "Software\\T", "n", REG_DWORD_BIG_ENDIAN);
    reg.SetValue(std::int32_t{0x01020304});
    auto raw = Raw("Software\\T", "n");
    EXPECT_EQ(raw.first, REG_DWORD);
    EXPECT_EQ(raw.second, std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(reg.Value(), RegVariant(std::int32_t{0x01020304}));

    At(HKEY_CURRENT_USER, "Software\\T", "s", REG_DWORD);
    reg.SetValue(std::int16_t{-2});
    EXPECT_EQ(reg.Value(), RegVariant(std::int32_t{-2}));

    // a text given as a number is silently not written
    At(HKEY_CURRENT_USER, "Software\\T", "t", REG_DWORD);
    EXPECT_NO_THROW(reg.SetValue(std::string("12")));
    reg.Default = std::string("absent");
    EXPECT_EQ(reg.Value(), RegVariant(std::string("absent")));
    EXPECT_EQ(reg.ValueType, REG_DWORD);  // unchanged by a read that found nothing

    At(HKEY_CURRENT_USER, "Software\\T", "b", REG_BINARY);
    reg.SetValue(RegBytes{{1, 2, 3, 4}, 0});
    EXPECT_EQ(reg.Value(), RegVariant(RegBytes{{1, 2, 3, 4}, 1}));
    EXPECT_EQ(reg.ValueType, REG_BINARY);
    EXPECT_EQ(cRegistry::SwapEndian(0x11223344u), 0x44332211u);
}

TEST_F(Registry, BigEndianValueReadsReversed) {
    At(HKEY_CURRENT_USER, "Software\\T", "be");
    reg.SetValue(std::string("x"));
    sqlite3* db;
    sqlite3_open(store.c_str(), &db);
    sqlite3_exec(db, "UPDATE vals SET type=5, data=x'01020304' WHERE name='be'", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    EXPECT_EQ(reg.Value(), RegVariant(std::int32_t{0x01020304}));
    EXPECT_EQ(reg.ValueType, REG_DWORD_BIG_ENDIAN);
}

TEST_F(Registry, WriteErrorsCarryNumberSourceAndMessage) {
    At(HKEY_CURRENT_USER, "Software\\T", "b", REG_BINARY);
    try {
        reg.SetValue(std::string("not bytes"));
        FAIL();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.Number, kErrRegistry);
        EXPECT_EQ(e.Description, "");
        EXPECT_EQ(e.Source, "registry_tests.cRegistry");
    }
    EXPECT_THROW(reg.SetValue(RegBytes{{1}, 1}), RegistryError);

    At(HKEY_CURRENT_USER, "Software\\T", "x", REG_MULTI_SZ);
    try {
        reg.SetValue(std::string("v"));
        FAIL();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.Number, kErrSetValue);
        EXPECT_EQ(e.Description,
                  "Failed to set registry value Key: '-2147483647',Section: 'Software\\T',Key: "
                  "'x' to value: 'v'");
    }

    // an unusable store: the key cannot be created
    cRegistry broken(dir / "file-not-folder/x.sqlite3");
    test::PutFile(dir / "file-not-folder", "x");
    broken.ClassKey = HKEY_CURRENT_USER;
    broken.SectionKey = "Software\\Morvane\\Internet WebVorlan\\Main";
    broken.ValueKey = "Proxy";
    broken.ValueType = REG_SZ;
    try {
        broken.SetValue(std::string("http://ann:secret@127.0.0.1:3128"));
        FAIL();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.Number, kErrRegistry);
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("ann"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:3128"), std::string::npos);
    }
    EXPECT_FALSE(broken.KeyExists());
    broken.Default = std::int32_t{7};
    EXPECT_EQ(broken.Value(), RegVariant(std::int32_t{7}));
}

TEST_F(Registry, StoreIsPrivateToUser) {
    At(HKEY_CURRENT_USER, "Software\\T", "v");
    reg.SetValue(std::string("x"));
    for (const char* file : {"", "-wal", "-shm"}) {  // the log beside it too
        if (std::filesystem::exists(store + file)) {
            EXPECT_EQ(std::filesystem::status(store + file).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
                << file;
        }
    }
}

TEST_F(Registry, OpenStoreFollowsOtherWritersAndAReplacedFile) {
    At(HKEY_CURRENT_USER, "Software\\T", "v");
    reg.SetValue(std::string("one"));
    cRegistry other(store);
    other.ClassKey = HKEY_CURRENT_USER;
    other.SectionKey = "Software\\T";
    other.ValueKey = "v";
    EXPECT_EQ(other.Value(), RegVariant(std::string("one")));
    other.ValueType = REG_SZ;
    other.SetValue(std::string("two"));
    EXPECT_EQ(reg.Value(), RegVariant(std::string("two")));

    // settings reset by removing the store: the next write makes a new one
    for (const char* file : {"", "-wal", "-shm"}) std::filesystem::remove(store + file);
    reg.ValueType = REG_SZ;
    reg.SetValue(std::string("three"));
    ASSERT_TRUE(std::filesystem::exists(store));
    EXPECT_EQ(other.Value(), RegVariant(std::string("three")));
    cRegistry fresh(store);
    fresh.ClassKey = HKEY_CURRENT_USER;
    fresh.SectionKey = "Software\\T";
    fresh.ValueKey = "v";
    EXPECT_EQ(fresh.Value(), RegVariant(std::string("three")));
}

TEST_F(Registry, KeysValuesAndEnumerationInInsertionOrder) {
    At(HKEY_CURRENT_USER, "Software\\App\\Zeta", "");
    EXPECT_TRUE(reg.CreateKey());
    reg.SectionKey = "Software\\App\\Alpha";
    reg.CreateKey();
    reg.SectionKey = "Software\\App";
    for (const char* name : {"b", "a", "", "c"}) {
        reg.ValueKey = name;
        reg.SetValue(std::string(name) + "!");
    }
    reg.ValueKey = "A";  // replaces "a" in place
    reg.SetValue(std::string("again"));

    std::vector<std::string> names;
    std::int32_t count = -1;
    EXPECT_TRUE(reg.EnumerateValues(names, count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "", "c"}));
    std::vector<std::string> sections;
    EXPECT_TRUE(reg.EnumerateSections(sections, count));
    EXPECT_EQ(sections, (std::vector<std::string>{"Zeta", "Alpha"}));
    EXPECT_EQ(count, 2);

    // the default value lives under the empty name
    reg.ValueKey = "";
    EXPECT_EQ(reg.Value(), RegVariant(std::string("!")));

    reg.SectionKey = "Software\\Nothing";
    EXPECT_TRUE(reg.EnumerateValues(names, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(reg.EnumerateSections(sections, count));
    EXPECT_EQ(count, 0);
}

TEST_F(Registry, DeleteKeyRefusesSubKeysAndDeleteValueErrors) {
    At(HKEY_CURRENT_USER, "Software\\App\\Child", "");
    reg.CreateKey();
    reg.SectionKey = "Software\\App";
    reg.ValueKey = "v";
    reg.SetValue(std::string("x"));
    try {
        reg.DeleteKey();
        FAIL() << "a key with sub-keys was deleted";
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.Number, kErrRegistry);
        EXPECT_EQ(e.Description,
                  "Failed to delete registry Key: '-2147483647',Section: 'Software\\App");
    }
    reg.SectionKey = "Software\\App\\Child";
    EXPECT_TRUE(reg.KeyExists());
    EXPECT_TRUE(reg.DeleteKey());
    EXPECT_FALSE(reg.KeyExists());
    reg.SectionKey = "Software\\App";
    EXPECT_TRUE(reg.KeyExists());

    reg.ValueKey = "v";
    EXPECT_TRUE(reg.DeleteValue());
    try {
        reg.DeleteValue();
        FAIL();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.Description,
                  "Failed to delete registry Key: '-2147483647',Section: 'Software\\App',Key: 'v");
    }
    reg.SectionKey = "Software\\Missing";
    try {
        reg.DeleteValue();
        FAIL();
    } catch (const RegistryError& e) {
        EXPECT_EQ(
            e.Description,
            "Failed to open key '-2147483647',Section: 'Software\\Missing' for delete access");
    }
}

TEST_F(Registry, ExeAssociationWritesBothRoots) {
    At(HKEY_CURRENT_USER, "", "");
    reg.CreateEXEAssociation("  /usr/bin/webvorlan ", "Vorlan.Page", "Archived page", "vpg", "",
                             false, "", false, "", false, "", -1);
    EXPECT_EQ(reg.ClassKey, HKEY_LOCAL_MACHINE);
    struct Want {
        const char* section;
        const char* text;
    } want[] = {{".vpg", "Vorlan.Page"},
                {"Vorlan.Page", "Archived page"},
                {"Vorlan.Page\\shell\\open", "&Open"},
                {"Vorlan.Page\\shell\\open\\command", "\"/usr/bin/webvorlan\" \"%1\""}};
    for (auto& w : want) {
        SCOPED_TRACE(w.section);
        for (auto [root, prefix] : {std::pair{HKEY_CLASSES_ROOT, ""},
                                    std::pair{HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\"}}) {
            cRegistry r(store);
            r.ClassKey = root;
            r.SectionKey = std::string(prefix) + w.section;
            EXPECT_EQ(r.Value(), RegVariant(std::string(w.text)));
        }
    }
    std::vector<std::string> names;
    std::int32_t n;
    reg.ClassKey = HKEY_CLASSES_ROOT;
    reg.SectionKey = "Vorlan.Page\\shell";
    reg.EnumerateSections(names, n);
    EXPECT_EQ(names, std::vector<std::string>{"open"});  // nothing but the four keys

    reg.CreateEXEAssociation("\"/opt/v\"", "C2", "d", "c2", "Read", true, "", true, "Make", true,
                             "", 3);
    cRegistry r(store);
    r.ClassKey = HKEY_CLASSES_ROOT;
    for (auto [section, text] :
         {std::pair{"C2\\shell\\print\\command", "\"/opt/v\" /p \"%1\""},
          std::pair{"C2\\shell\\add", "&Install c2"}, std::pair{"C2\\shell\\new", "Make"},
          std::pair{"C2\\shell\\open", "Read"}, std::pair{"C2\\DefaultIcon", "\"/opt/v\",3"}}) {
        r.SectionKey = section;
        EXPECT_EQ(r.Value(), RegVariant(std::string(text))) << section;
    }
}

TEST_F(Registry, AdditionalAssociations) {
    reg.ClassKey = HKEY_CLASSES_ROOT;
    try {
        reg.CreateAdditionalEXEAssociations("Vorlan.Page", {"a", "b", "c", "d", "e"});
        FAIL();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.Number, kErrAssocParams);
        EXPECT_EQ(e.Description,
                  "Invalid parameter list passed to CreateAdditionalEXEAssociations - expected "
                  "Name/Text/Command");
    }
    EXPECT_FALSE(std::filesystem::exists(store) && reg.KeyExists());
    try {
        reg.CreateAdditionalEXEAssociations("Vorlan.Page", {"edit", "&Edit", "ed %1"});
        FAIL();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.Number, kErrAssocNoClass);
        EXPECT_EQ(e.Description,
                  "Error - attempt to create additional associations before class defined.");
    }
    reg.SectionKey = "Vorlan.Page";
    reg.CreateKey();
    reg.CreateAdditionalEXEAssociations("Vorlan.Page", {"edit", "&Edit", "ed %1"});
    cRegistry r(store);
    r.ClassKey = HKEY_LOCAL_MACHINE;
    r.SectionKey = "SOFTWARE\\Classes\\Vorlan.Page\\shell\\edit\\command";
    EXPECT_EQ(r.Value(), RegVariant(std::string("ed %1")));
}

// Another program holding the store: a write gives up after the wait it was
// given and says what it could not write; the value before stays readable,
// and the write goes through once the hold has ended.
TEST_F(Registry, AWriteToAHeldStoreGivesUpAfterItsWait) {
    At(HKEY_CURRENT_USER, "Software\\Held", "v");
    reg.SetValue(std::string("before"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    cRegistry w(store, 50);
    w.ClassKey = HKEY_CURRENT_USER;
    w.SectionKey = "Software\\Held";
    w.ValueKey = "v";
    w.ValueType = REG_SZ;
    try {
        w.SetValue(std::string("after"));
        FAIL();
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.Number, kErrRegistry);
        EXPECT_EQ(e.Description,
                  "Failed to set registry value Key: '-2147483647',Section: 'Software\\Held',Key: "
                  "'v' to value: 'after'");
    }
    EXPECT_EQ(w.Value(), RegVariant(std::string("before")));  // a read is not held up
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    w.SetValue(std::string("after"));
    EXPECT_EQ(reg.Value(), RegVariant(std::string("after")));
}

TEST_F(Registry, KilledWriterLeavesOldOrNewValue) {
    At(HKEY_CURRENT_USER, "Software\\Crash", "v");
    reg.SetValue(std::string("start"));
    for (int round = 0; round < 5; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cRegistry w(store);
            w.ClassKey = HKEY_CURRENT_USER;
            w.SectionKey = "Software\\Crash";
            w.ValueKey = "v";
            w.ValueType = REG_SZ;
            for (int i = 0;; ++i) w.SetValue("value-" + std::to_string(i) + std::string(4000, 'x'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 37 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        RegVariant v = reg.Value();
        auto* text = std::get_if<std::string>(&v);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(*text == "start" ||
                    (text->rfind("value-", 0) == 0 && text->size() > 4000 &&
                     text->substr(text->size() - 4000) == std::string(4000, 'x')))
            << text->substr(0, 40);
        reg.SetValue(std::string("start"));  // still writable
    }
}

}  // namespace
}  // namespace vorlan
