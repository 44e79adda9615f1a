// How one save run of the window ended, for whoever drives it (the headless
// run, the benchmark); the status line is made from it in one place.
#pragma once

#include <string>

namespace vorlan {

struct SaveOutcome {
    enum class Kind {
        kSaved,              // path: the offline copy written
        kAlreadyArchived,    // path: the offline copy there already
        kNotWebAddress,      // a local file or a browser page
        kRefused,            // an address that cannot be archived; reason
        kOnlineSaveFailed,   // the browser's save gave no copy; reason
        kOfflineSaveFailed,  // the offline copy could not be made; reason
    };
    Kind kind = Kind::kOnlineSaveFailed;
    std::string path;
    std::string reason;
    std::string address = {};  // the page's own, as the window archives it

    bool Archived() const { return kind == Kind::kSaved || kind == Kind::kAlreadyArchived; }
};

// The status texts of a run before its last, as the window shows them.
inline constexpr const char* kGettingText = " Gettting document via HTTP ";
inline constexpr const char* kReadyText = " Document ready.";
inline constexpr const char* kSavingText = " Saving.";
inline std::string OnlineStatusText(bool saved) {
    return saved ? " Online Document Saved." : " Online Document NOT Saved.";
}

// The run's last status text, as the window has always shown it.
inline std::string StatusText(const SaveOutcome& o) {
    switch (o.kind) {
        case SaveOutcome::Kind::kSaved:
            return " Offline Document Saved.";
        case SaveOutcome::Kind::kAlreadyArchived:
        case SaveOutcome::Kind::kOfflineSaveFailed:
            return " Offline Document NOT Saved.";
        default:
            return " Online Document NOT Saved.";
    }
}

// One plain line: "saved PATH", "already archived PATH", "not saved: REASON".
inline std::string OutcomeLine(const SaveOutcome& o) {
    switch (o.kind) {
        case SaveOutcome::Kind::kSaved:
            return "saved " + o.path;
        case SaveOutcome::Kind::kAlreadyArchived:
            return "already archived " + o.path;
        case SaveOutcome::Kind::kNotWebAddress:
            return "not saved: not a web address";
        default:
            return "not saved: " + (o.reason.empty() ? std::string("no reason given") : o.reason);
    }
}

}  // namespace vorlan
