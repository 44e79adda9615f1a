// How long the program waits for what another process or the engine holds
// before it gives up and says so. A real run keeps these; the tests shorten
// them through hidden options of the same names, so that no test sits out a
// real run's patience.
#pragma once

#include <string>

namespace vorlan {

struct Waits {
    int storeMs = 10000;       // --store-wait: a write to the settings store another program holds
    int saveLockMs = 120000;   // --save-lock-wait: another instance's save
    int pageMs = 90000;        // --page-wait: one page's road in a run without a window
    int engineSaveMs = 60000;  // --engine-save-wait: the engine writing the page it saves
    // --load-begin-wait: the engine beginning a load it was asked for; it
    // says nothing of an address it refuses
    int loadBeginMs = 3000;

    bool operator==(const Waits&) const = default;
};

// "90 s" for a wait of whole seconds, else "250 ms".
inline std::string WaitText(int ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace vorlan
