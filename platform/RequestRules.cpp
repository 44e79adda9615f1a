#include "platform/RequestRules.h"

#include <filesystem>

#include "platform/Module1.h"

namespace vorlan {

RequestDecision DecideRequest(const std::string& url, const std::string& localPath,
                              const std::string& archiveRoot) {
    RequestDecision d;
    const std::string lower = ToLowerAscii(url.substr(0, 8));
    d.record = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    std::error_code ec;
    // exactly as named: the program's own file operations would resolve it
    if (!localPath.empty() && !std::filesystem::exists(localPath, ec)) {
        std::string resolved = ResolveCase(localPath);
        if (resolved != localPath && PathExists(resolved)) d.redirectPath = resolved;
    }
    const std::string target = d.redirectPath.empty() ? localPath : d.redirectPath;
    if (!archiveRoot.empty() && target.size() > archiveRoot.size() &&
        target.compare(0, archiveRoot.size(), archiveRoot) == 0 &&
        target.find("/../") == std::string::npos && IsFolder(target)) {
        const std::string index =
            ResolveCase(target + (target.back() == '/' ? "" : "/") + "Index.html");
        if (FileExists(index)) d.redirectPath = index;
    }
    return d;
}

}  // namespace vorlan
