// Ctrl+C or a TERM signal, taken by the event loop: a run that is stopped
// says what it did and did not do before it ends.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace vorlan {

// While one lives, the first SIGINT or SIGTERM calls onInterrupt from the
// event loop; a second one ends the process at once, as it would without.
// One at a time.
class Interruption {
  public:
    explicit Interruption(std::function<void(int signal)> onInterrupt);
    ~Interruption();  // the default handlers again
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // the signal that came, 0 while none did
    static int Signal();
    // "SIGINT" or "SIGTERM"
    static const char* SignalName(int signal);

  private:
    std::function<void(int)> onInterrupt_;
    QObject context_;
    std::unique_ptr<QSocketNotifier> wake_;
};

}  // namespace vorlan
