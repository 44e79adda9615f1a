// The registry's model (numbered roots, "\"-separated key paths, named typed
// values) kept in one SQLite file. Key and value names ignore ASCII letter
// case. Every operation opens the store, runs one transaction and closes it,
// so a second program or a crash never sees a half-written value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/files/Module1.h"
#include "platform/store/Sqlite.h"

namespace vorlan {

constexpr std::uint32_t HKEY_CLASSES_ROOT = 0x80000000u;
constexpr std::uint32_t HKEY_CURRENT_USER = 0x80000001u;
constexpr std::uint32_t HKEY_LOCAL_MACHINE = 0x80000002u;

enum : std::int32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
};

// A byte array with its lower bound: written arrays start at 0, arrays read
// back start at 1.
struct RegBytes {
    Bytes data;
    int lowerBound = 0;
    bool operator==(const RegBytes&) const = default;
};

using RegVariant = std::variant<std::monostate, std::string, std::int16_t, std::int32_t, RegBytes>;

class RegistryError : public std::runtime_error {
  public:
    RegistryError(std::int64_t number, std::string source, const std::string& description);
    std::int64_t Number;
    std::string Source;
    std::string Description;
};

constexpr std::int64_t kErrRegistry = 26001;
constexpr std::int64_t kErrSetValue = 0x800469A9;
constexpr std::int64_t kErrEnumSections = 0x800469AA;
constexpr std::int64_t kErrAssocParams = 0x800469AC;
constexpr std::int64_t kErrAssocNoClass = 0x800469AD;

class cRegistry {
  public:
    // storePath: the SQLite file; created with its folder on first use.
    // busyWaitMs: how long a write waits for another program's hold on it.
    explicit cRegistry(std::string storePath = DefaultStorePath(),
                       int busyWaitMs = Waits{}.storeMs);

    // $XDG_CONFIG_HOME/webvorlan/registry.sqlite3, or under ~/.config.
    static std::string DefaultStorePath();
    // A store that cannot be used (not a database, damaged, tables not of
    // this program) is renamed "<store>.damaged" so that a fresh one starts;
    // returns what was done, or "" when the store is sound or absent.
    static std::string SetAsideIfUnusable(const std::string& storePath);
    const std::string& StorePath() const { return store_; }

    std::uint32_t ClassKey = 0;
    std::string SectionKey;
    std::string ValueKey;
    std::int32_t ValueType = 0;
    RegVariant Default;
    // SetValue survives a power cut as well as a crash; a value written
    // again for every page may do without (it costs a sync of the disk).
    bool Durable = true;
    // Text kept as it is: stored as REG_SZ whatever "%" it holds, and read
    // without expanding (a path must never name another place when read).
    bool Plain = false;

    RegVariant Value();
    void SetValue(const RegVariant& value);
    bool KeyExists();

    bool CreateKey();
    bool DeleteKey();  // refused while the key has sub-keys
    bool DeleteValue();
    bool EnumerateValues(std::vector<std::string>& sKeyNames, std::int32_t& iKeyCount);
    bool EnumerateSections(std::vector<std::string>& sSect, std::int32_t& iSectCount);

    void CreateEXEAssociation(const std::string& sExePath, const std::string& sClassName,
                              const std::string& sClassDescription, const std::string& sAssociation,
                              const std::string& sOpenMenuText, bool bSupportPrint,
                              const std::string& sPrintMenuText, bool bSupportNew,
                              const std::string& sNewMenuText, bool bSupportInstall,
                              const std::string& sInstallMenuText, std::int32_t lDefaultIconIndex);
    // vItems: triples of verb name, menu text and command.
    void CreateAdditionalEXEAssociations(const std::string& sClassName,
                                         const std::vector<std::string>& vItems);

    static std::uint32_t SwapEndian(std::uint32_t v);
    static std::string ExpandEnvStr(const std::string& s);

  private:
    void SetClassValue(const RegVariant& text);
    [[noreturn]] void Raise(std::int64_t number, const std::string& description) const;
    std::string WriteFailureMessage(const RegVariant& value) const;
    sql::Db& Store();
    // The store opened and the key found, when both can be.
    std::optional<std::int64_t> OpenExisting(sql::Db*& db);

    std::string store_;
    sql::KeptOpen db_;
};

// The program's own settings key, under HKEY_CURRENT_USER.
inline constexpr const char* kSettingsKey = "Software\\Morvane\\Internet WebVorlan\\Main";
// The browser component's key holding "Save Directory" and "Start Page".
inline constexpr const char* kBrowserKey = "Software\\Microsoft\\Internet Explorer\\Main";

// A text value under HKEY_CURRENT_USER, or fallback when it is missing or
// not text.
std::string ReadUserText(const std::string& store, const std::string& section,
                         const std::string& name, const std::string& fallback);

// $XDG_<kind>_HOME/webvorlan/leaf, else ~/<homeSub>/webvorlan/leaf.
std::string UserDataPath(const char* xdgVariable, const char* homeSub, const char* leaf);

// The text of a value as the registry's messages show it; an address with a
// user name or password shows neither.
std::string RegValueText(const RegVariant& v);
std::string RedactCredentials(const std::string& text);

}  // namespace vorlan
