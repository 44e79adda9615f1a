#include "platform/RequestRules.h"

#include <filesystem>

#include "platform/Module1.h"

namespace vorlan {

RequestDecision DecideRequest(const std::string& url, const std::string& localPath) {
    RequestDecision d;
    const std::string lower = ToLowerAscii(url.substr(0, 8));
    d.record = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
    std::error_code ec;
    // exactly as named: the program's own file operations would resolve it
    if (!localPath.empty() && !std::filesystem::exists(localPath, ec)) {
        std::string resolved = ResolveCase(localPath);
        if (resolved != localPath && PathExists(resolved)) d.redirectPath = resolved;
    }
    return d;
}

}  // namespace vorlan
