// Waiting for the engine without spinning: the message loop sleeps until an
// event comes (a tick at least every few milliseconds), so the engine's own
// processes keep the processor while the window waits for them.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace vorlan {

// Runs the message loop until done() holds or timeoutMs has passed; true
// when done() held.
template <typename Done>
bool WaitFor(Done done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace vorlan
