#pragma once

#include "platform/files/Module1.h"

namespace vorlan {

template <typename Test>
std::map<std::string, std::string> StoreFolder(const std::string& src, const std::string& dst,
                                               Test test,
                                               const std::map<std::string, std::string>& replaced) {
    std::map<std::string, std::string> renamed;
    // The listing is taken whole first: the yields below may run other copies.
    std::vector<std::string> names;
    for (const FolderEntry& e : ListFolder(src))
        if (!e.isFolder && test(e.name)) names.push_back(e.name);
    // one reading of the shared folder's names for the whole page
    CaseResolver resolver(true);
    for (const std::string& name : names) {
        Yield();
        std::string bytes;
        if (auto r = replaced.find(name); r != replaced.end())
            bytes = r->second;
        else
            ReadTextFile(src + name, bytes);
        const std::string stored = StoreShared(dst, name, bytes, resolver);
        if (stored != name) renamed[name] = stored;
        Yield();
    }
    return renamed;
}

}  // namespace vorlan
