#include "platform/store/cRegistry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/files/Module1.h"
#include "platform/files/TextPieces.h"
#include "platform/store/Sqlite.h"

namespace vorlan {

namespace {

constexpr std::string_view kSchema = R"(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  root INTEGER NOT NULL,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(root, parent, name));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, name));
)";

std::vector<std::string> KeyPieces(const std::string& path) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t next = path.find('\\', pos);
        if (next == std::string::npos) next = path.size();
        if (next > pos) out.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return out;
}

// The id of a key; the root itself is the row with parent 0 and no name.
std::optional<std::int64_t> FindKey(sql::Db& db, std::uint32_t root, const std::string& path,
                                    bool create) {
    std::int64_t id = 0;
    std::vector<std::string> pieces = KeyPieces(path);
    pieces.insert(pieces.begin(), "");
    for (const std::string& piece : pieces) {
        sql::Stmt find(db, "SELECT id FROM keys WHERE root=?1 AND parent=?2 AND name=?3");
        find.Bind(1, std::int64_t{root}).Bind(2, id).Bind(3, piece);
        if (find.Step()) {
            id = find.Int(0);
            continue;
        }
        if (!create) return std::nullopt;
        sql::Stmt add(db, "INSERT INTO keys(root, parent, name) VALUES(?1, ?2, ?3)");
        add.Bind(1, std::int64_t{root}).Bind(2, id).Bind(3, piece).Run();
        id = sqlite3_last_insert_rowid(db.get());
    }
    return id;
}

std::string ProgramName() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "webvorlan";
    std::string name = path.substr(path.rfind('/') + 1);
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ClassKeyText(std::uint32_t key) {
    return std::to_string(static_cast<std::int32_t>(key));
}

// "%" at p followed by another "%" at p + 2 or later.
bool HoldsEnvReference(const std::string& text) {
    auto p = text.find('%');
    return p != std::string::npos && text.find('%', p + 2) != std::string::npos;
}

}  // namespace

RegistryError::RegistryError(std::int64_t number, std::string source,
                             const std::string& description)
    : std::runtime_error(description.empty() ? source + ": error " + std::to_string(number)
                                             : description),
      Number(number),
      Source(std::move(source)),
      Description(description) {}

std::string RedactCredentials(const std::string& text) {
    std::string out = text;
    for (std::size_t scheme = out.find("://"); scheme != std::string::npos;
         scheme = out.find("://", scheme + 3)) {
        const std::size_t at = UserInfoEnd(out, scheme);
        if (at != std::string::npos) out.replace(scheme + 3, at - scheme - 3, "***");
    }
    return out;
}

std::string RegValueText(const RegVariant& v) {
    struct {
        std::string operator()(std::monostate) const { return ""; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int16_t i) const { return std::to_string(i); }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        std::string operator()(const RegBytes& b) const {
            return std::string(b.data.begin(), b.data.end());
        }
    } visit;
    return RedactCredentials(std::visit(visit, v));
}

cRegistry::cRegistry(std::string storePath, int busyWaitMs)
    : store_(std::move(storePath)), db_(store_, kSchema, busyWaitMs) {}

sql::Db& cRegistry::Store() {
    return db_.Get();
}

std::optional<std::int64_t> cRegistry::OpenExisting(sql::Db*& db) {
    try {
        db = &Store();
        return FindKey(*db, ClassKey, SectionKey, false);
    } catch (const sql::Error&) {
        return std::nullopt;
    }
}

std::string UserDataPath(const char* xdgVariable, const char* homeSub, const char* leaf) {
    const char* xdg = std::getenv(xdgVariable);
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) throw std::runtime_error("No home folder to keep the settings in.");
        base = home + "/" + homeSub;
    }
    return base + "/webvorlan/" + leaf;
}

std::string cRegistry::SetAsideIfUnusable(const std::string& storePath) {
    if (!PathExists(storePath)) return {};
    std::string why;
    try {
        sql::Db db(storePath, kSchema);
        sql::Stmt(db.get(), "SELECT id, root, parent, name FROM keys LIMIT 1").Run();
        sql::Stmt(db.get(), "SELECT id, key, name, type, data FROM vals LIMIT 1").Run();
        sql::Stmt check(db.get(), "PRAGMA quick_check");
        if (check.Step() && check.Text(0) != "ok") why = check.Text(0);
    } catch (const sql::Error& e) {
        why = e.what();
    }
    if (why.empty()) return {};
    const std::string aside = storePath + ".damaged";
    if (std::rename(storePath.c_str(), aside.c_str()) != 0)
        return "The settings store " + storePath + " cannot be used (" + why +
               ") nor set aside: " + ErrorText(errno);
    for (const char* log : {"-wal", "-shm"}) std::remove((storePath + log).c_str());
    return "The settings store " + storePath + " could not be used (" + why +
           "). It was set aside as " + aside + ", and a fresh one started.";
}

std::string cRegistry::DefaultStorePath() {
    return UserDataPath("XDG_CONFIG_HOME", ".config", "registry.sqlite3");
}

std::string ReadUserText(const std::string& store, const std::string& section,
                         const std::string& name, const std::string& fallback) {
    cRegistry reg(store);
    reg.ClassKey = HKEY_CURRENT_USER;
    reg.SectionKey = section;
    reg.ValueKey = name;
    reg.Default = fallback;
    reg.Plain = true;
    RegVariant v = reg.Value();
    auto* s = std::get_if<std::string>(&v);
    return s ? *s : fallback;
}

void cRegistry::Raise(std::int64_t number, const std::string& description) const {
    throw RegistryError(number, ProgramName() + ".cRegistry", description);
}

std::string cRegistry::WriteFailureMessage(const RegVariant& value) const {
    return "Failed to set registry value Key: '" + ClassKeyText(ClassKey) + "',Section: '" +
           SectionKey + "',Key: '" + ValueKey + "' to value: '" + RegValueText(value) + "'";
}

void cRegistry::SetValue(const RegVariant& value) {
    sql::Db* db = nullptr;
    std::optional<sql::Transaction> tx;
    std::int64_t key = 0;
    try {
        db = &Store();
        // a durable write has its log synced at the commit
        db->Exec(Durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        tx.emplace(*db);
        key = *FindKey(*db, ClassKey, SectionKey, true);
    } catch (const sql::Error&) {
        Raise(kErrRegistry, WriteFailureMessage(value));
    }

    std::int32_t type = 0;
    std::string data;
    switch (ValueType) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            std::string text = std::visit(
                [](const auto& v) -> std::string {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::string>) return v;
                    if constexpr (std::is_same_v<T, std::int16_t> ||
                                  std::is_same_v<T, std::int32_t>)
                        return std::to_string(v);
                    if constexpr (std::is_same_v<T, RegBytes>)
                        return std::string(v.data.begin(), v.data.end());
                    return "";
                },
                value);
            type = !Plain && HoldsEnvReference(text) ? REG_EXPAND_SZ : REG_SZ;
            data = text + '\0';
            break;
        }
        case REG_BINARY: {
            auto* bytes = std::get_if<RegBytes>(&value);
            if (!bytes || bytes->lowerBound != 0) Raise(kErrRegistry, "");
            type = REG_BINARY;
            data.assign(bytes->data.begin(), bytes->data.end());
            break;
        }
        case REG_DWORD:
        case REG_DWORD_BIG_ENDIAN: {
            std::uint32_t n;
            if (auto* i16 = std::get_if<std::int16_t>(&value)) {
                n = static_cast<std::uint32_t>(static_cast<std::int32_t>(*i16));
            } else if (auto* i32 = std::get_if<std::int32_t>(&value)) {
                n = static_cast<std::uint32_t>(*i32);
            } else {
                return;  // not a number: nothing is written
            }
            type = REG_DWORD;
            for (int i = 0; i < 4; ++i) data += static_cast<char>((n >> (8 * i)) & 0xFF);
            break;
        }
        default:
            Raise(kErrSetValue, WriteFailureMessage(value));
    }

    try {
        sql::Stmt put(
            *db,
            "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
            "ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
        put.Bind(1, key).Bind(2, ValueKey).Bind(3, std::int64_t{type});
        put.BindBlob(4, data.data(), data.size());
        put.Run();
        tx->Commit();
    } catch (const sql::Error&) {
        Raise(kErrSetValue, WriteFailureMessage(value));
    }
}

RegVariant cRegistry::Value() {
    std::int32_t type;
    std::string data;
    try {
        sql::Db& db = Store();
        sql::Transaction tx(db, sql::Transaction::kRead);
        auto key = FindKey(db, ClassKey, SectionKey, false);
        if (!key) return Default;
        sql::Stmt get(db, "SELECT type, data FROM vals WHERE key=?1 AND name=?2");
        get.Bind(1, *key).Bind(2, ValueKey);
        if (!get.Step()) return Default;
        type = static_cast<std::int32_t>(get.Int(0));
        data = get.Blob(1);
    } catch (const sql::Error&) {
        return Default;
    }
    ValueType = type;
    switch (type) {
        case REG_SZ:
        case REG_MULTI_SZ:
            return data.empty() ? std::string() : data.substr(0, data.size() - 1);
        case REG_EXPAND_SZ: {
            const std::string text = data.empty() ? std::string() : data.substr(0, data.size() - 1);
            return Plain ? text : ExpandEnvStr(text);
        }
        case REG_DWORD:
        case REG_DWORD_BIG_ENDIAN: {
            std::uint32_t n = 0;
            for (std::size_t i = 0; i < 4 && i < data.size(); ++i)
                n |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
            if (type == REG_DWORD_BIG_ENDIAN) n = SwapEndian(n);
            return static_cast<std::int32_t>(n);
        }
        default:
            return RegBytes{Bytes(data.begin(), data.end()), 1};
    }
}

bool cRegistry::KeyExists() {
    try {
        sql::Db& db = Store();
        sql::Transaction tx(db, sql::Transaction::kRead);
        return FindKey(db, ClassKey, SectionKey, false).has_value();
    } catch (const sql::Error&) {
        return false;
    }
}

bool cRegistry::CreateKey() {
    try {
        sql::Db& db = Store();
        sql::Transaction tx(db);
        FindKey(db, ClassKey, SectionKey, true);
        tx.Commit();
        return true;
    } catch (const sql::Error&) {
        Raise(kErrRegistry, "Failed to create registry Key: '" + SectionKey);
    }
}

bool cRegistry::DeleteKey() {
    const std::string message =
        "Failed to delete registry Key: '" + ClassKeyText(ClassKey) + "',Section: '" + SectionKey;
    try {
        sql::Db& db = Store();
        sql::Transaction tx(db);
        auto key = FindKey(db, ClassKey, SectionKey, false);
        // A root cannot be deleted, nor a key that still has sub-keys.
        if (!key || KeyPieces(SectionKey).empty()) Raise(kErrRegistry, message);
        sql::Stmt kids(db.get(), "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
        kids.Bind(1, *key);
        if (kids.Step()) Raise(kErrRegistry, message);
        sql::Stmt(db.get(), "DELETE FROM vals WHERE key=?1").Bind(1, *key).Run();
        sql::Stmt(db.get(), "DELETE FROM keys WHERE id=?1").Bind(1, *key).Run();
        tx.Commit();
        return true;
    } catch (const sql::Error&) {
        Raise(kErrRegistry, message);
    }
}

bool cRegistry::DeleteValue() {
    sql::Db* db = nullptr;
    std::optional<std::int64_t> key = OpenExisting(db);
    if (!key)
        Raise(kErrRegistry, "Failed to open key '" + ClassKeyText(ClassKey) + "',Section: '" +
                                SectionKey + "' for delete access");
    const std::string message = "Failed to delete registry Key: '" + ClassKeyText(ClassKey) +
                                "',Section: '" + SectionKey + "',Key: '" + ValueKey;
    try {
        sql::Transaction tx(*db);
        sql::Stmt del(db->get(), "DELETE FROM vals WHERE key=?1 AND name=?2");
        del.Bind(1, *key).Bind(2, ValueKey).Run();
        bool deleted = sqlite3_changes(db->get()) > 0;
        tx.Commit();
        if (!deleted) Raise(kErrRegistry, message);
        return true;
    } catch (const sql::Error&) {
        Raise(kErrRegistry, message);
    }
}

bool cRegistry::EnumerateValues(std::vector<std::string>& sKeyNames, std::int32_t& iKeyCount) {
    iKeyCount = 0;
    sKeyNames.clear();
    try {
        sql::Db& db = Store();
        auto key = FindKey(db, ClassKey, SectionKey, false);
        if (!key) return true;
        sql::Stmt list(db.get(), "SELECT name FROM vals WHERE key=?1 ORDER BY id");
        list.Bind(1, *key);
        while (list.Step()) {
            sKeyNames.push_back(list.Text(0));
            ++iKeyCount;
        }
    } catch (const sql::Error&) {
        // the names read so far stand, as when the platform's enumeration stops
    }
    return true;
}

bool cRegistry::EnumerateSections(std::vector<std::string>& sSect, std::int32_t& iSectCount) {
    iSectCount = 0;
    sSect.clear();
    sql::Db* db = nullptr;
    std::optional<std::int64_t> key = OpenExisting(db);
    if (!key) return true;
    try {
        sql::Stmt list(db->get(), "SELECT name FROM keys WHERE parent=?1 ORDER BY id");
        list.Bind(1, *key);
        while (list.Step()) {
            sSect.push_back(TrimAtNull(list.Text(0)).substr(0, 255));
            ++iSectCount;
        }
    } catch (const sql::Error& e) {
        Raise(kErrEnumSections, e.what());
    }
    return true;
}

void cRegistry::SetClassValue(const RegVariant& text) {
    ClassKey = HKEY_CLASSES_ROOT;
    SetValue(text);
    const std::string section = SectionKey;
    ClassKey = HKEY_LOCAL_MACHINE;
    SectionKey = "SOFTWARE\\Classes\\" + section;
    try {
        SetValue(text);
    } catch (...) {
        SectionKey = section;
        throw;
    }
    SectionKey = section;
}

void cRegistry::CreateEXEAssociation(const std::string& sExePath, const std::string& sClassName,
                                     const std::string& sClassDescription,
                                     const std::string& sAssociation,
                                     const std::string& sOpenMenuText, bool bSupportPrint,
                                     const std::string& sPrintMenuText, bool bSupportNew,
                                     const std::string& sNewMenuText, bool bSupportInstall,
                                     const std::string& sInstallMenuText,
                                     std::int32_t lDefaultIconIndex) {
    std::string cmd = Trim(sExePath);
    if (cmd.empty() || cmd.front() != '"') cmd.insert(cmd.begin(), '"');
    if (cmd.size() < 2 || cmd.back() != '"') cmd += '"';
    const std::string arg = " \"%1\"";

    ValueType = REG_SZ;
    auto write = [&](const std::string& section, const std::string& text) {
        SectionKey = section;
        ValueKey.clear();
        SetClassValue(text);
    };
    write("." + sAssociation, sClassName);
    write(sClassName, sClassDescription);
    write(sClassName + "\\shell\\open", sOpenMenuText.empty() ? "&Open" : sOpenMenuText);
    write(sClassName + "\\shell\\open\\command", cmd + arg);
    if (bSupportPrint) {
        write(sClassName + "\\shell\\print", sPrintMenuText.empty() ? "&Print" : sPrintMenuText);
        write(sClassName + "\\shell\\print\\command", cmd + " /p" + arg);
    }
    if (bSupportInstall) {
        write(sClassName + "\\shell\\add",
              sInstallMenuText.empty() ? "&Install " + sAssociation : sInstallMenuText);
        write(sClassName + "\\shell\\add\\command", cmd + " /a" + arg);
    }
    if (bSupportNew) {
        write(sClassName + "\\shell\\new", sNewMenuText.empty() ? "&New" : sNewMenuText);
        write(sClassName + "\\shell\\new\\command", cmd + " /n" + arg);
    }
    if (lDefaultIconIndex >= 0)
        write(sClassName + "\\DefaultIcon", cmd + "," + std::to_string(lDefaultIconIndex));
}

void cRegistry::CreateAdditionalEXEAssociations(const std::string& sClassName,
                                                const std::vector<std::string>& vItems) {
    if (vItems.size() % 3 != 0)
        Raise(kErrAssocParams,
              "Invalid parameter list passed to CreateAdditionalEXEAssociations - expected "
              "Name/Text/Command");
    SectionKey = sClassName;
    if (!KeyExists())
        Raise(kErrAssocNoClass,
              "Error - attempt to create additional associations before class defined.");
    for (std::size_t i = 0; i < vItems.size(); i += 3) {
        try {
            ValueType = REG_SZ;
            SectionKey = sClassName + "\\shell\\" + vItems[i];
            ValueKey.clear();
            SetClassValue(vItems[i + 1]);
        } catch (const RegistryError&) {
        }
        try {
            SectionKey = sClassName + "\\shell\\" + vItems[i] + "\\command";
            ValueKey.clear();
            SetClassValue(vItems[i + 2]);
        } catch (const RegistryError&) {
        }
    }
}

std::uint32_t cRegistry::SwapEndian(std::uint32_t v) {
    return ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
}

std::string cRegistry::ExpandEnvStr(const std::string& s) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t open = s.find('%', pos);
        if (open == std::string::npos) break;
        std::size_t close = s.find('%', open + 1);
        if (close == std::string::npos) break;
        out.append(s, pos, open - pos);
        std::string name = s.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out += value;
            pos = close + 1;
        } else {
            // an unknown name stays as written; its closing "%" may open the next
            out += '%';
            pos = open + 1;
        }
    }
    out.append(s, pos, std::string::npos);
    return out;
}

}  // namespace vorlan
