#include "shell/qt/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace vorlan {

QRect FittedFrame(const QRect& frame, const QRect& available) {
    if (available.isEmpty()) return frame;
    QRect r(frame.topLeft(), frame.size().boundedTo(available.size()));
    r.moveLeft(std::clamp(r.left(), available.left(), available.right() - r.width() + 1));
    r.moveTop(std::clamp(r.top(), available.top(), available.bottom() - r.height() + 1));
    return r;
}

void FitOnScreen(QWidget* w) {
    if (!w || !w->isWindow()) return;
    QScreen* screen = w->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect frame = w->frameGeometry();
    const QRect fitted = FittedFrame(frame, screen->availableGeometry());
    if (fitted == frame) return;
    // what the frame adds around the window, as far as it is known yet
    const QRect inner = w->geometry();
    const QMargins m(inner.left() - frame.left(), inner.top() - frame.top(),
                     frame.right() - inner.right(), frame.bottom() - inner.bottom());
    const QSize size = (fitted.size().shrunkBy(m)).expandedTo(w->minimumSize());
    if (size != w->size()) w->resize(size);
    if (fitted.topLeft() != frame.topLeft()) w->move(fitted.topLeft());
}

ScreenFit::ScreenFit(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

bool ScreenFit::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    const Qt::WindowType type = w->windowType();
    if (!w->isWindow() || (type != Qt::Window && type != Qt::Dialog)) return false;
    FitOnScreen(w);
    // a window manager frames the window once it is on the screen
    QTimer::singleShot(0, this, [w = QPointer<QWidget>(w)] {
        if (w && w->isVisible()) FitOnScreen(w);
    });
    return false;
}

}  // namespace vorlan
