/*
 * Turns SIGINT and SIGTERM into a call made from the Qt event loop. The handler records the signal
 * number and writes a byte to a pipe; the notifier on its read end wakes the loop, drains it and
 * runs the callback. The flag and the pipe are process-wide, so a second live object would
 * overwrite the first one's.
 */
#include "shell/qt/Interruption.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace vorlan {

namespace {

// A handler may only set a flag and write to a pipe: the event loop reads it.
volatile std::sig_atomic_t gSignal = 0;
int gWake[2] = {-1, -1};

void OnSignal(int signal) {
    if (gSignal != 0) {  // asked twice: at once
        // The signal is blocked while its handler runs, so the raised one takes effect as the
        // handler returns.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gSignal = signal;
    const char c = 1;
    (void)!::write(gWake[1], &c, 1);
}

}  // namespace

Interruption::Interruption(std::function<void(int)> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
    gSignal = 0;
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default handlers stay
    wake_ = std::make_unique<QSocketNotifier>(gWake[0], QSocketNotifier::Read);
    QObject::connect(wake_.get(), &QSocketNotifier::activated, &context_, [this] {
        char drain[64];
        // Ends because the pipe is non-blocking: an empty one fails the read.
        while (::read(gWake[0], drain, sizeof drain) > 0) {
        }
        wake_->setEnabled(false);
        if (onInterrupt_) onInterrupt_(gSignal);
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

Interruption::~Interruption() {
    // The handlers go before the pipe closes, so none writes to a closed descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    wake_.reset();
    for (int& fd : gWake)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

int Interruption::Signal() {
    return gSignal;
}

const char* Interruption::SignalName(int signal) {
    return signal == SIGTERM ? "SIGTERM" : "SIGINT";
}

}  // namespace vorlan
