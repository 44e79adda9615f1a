#include "shell/qt/WindowHabits.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QStatusBar>
#include <QWebEngineView>

#include "platform/qt/QtText.h"
#include "platform/qt/QtWebBrowser.h"
#include "shell/qt/FindBar.h"
#include "shell/qt/MainWindow.h"
#include "shell/qt/ScreenFit.h"

namespace vorlan {

namespace {

// An Alt+letter for each item that has none, unique among its neighbours:
// the first letter of a word when it is free, else any free letter.
void GiveMnemonics(const QList<QAction*>& actions) {
    QSet<QChar> used;
    auto label = [](const QAction* a) { return a->text().section('\t', 0, 0); };
    for (const QAction* a : actions) {
        const QString text = label(a);
        if (const qsizetype i = text.indexOf('&'); i >= 0 && i + 1 < text.size())
            used.insert(text.at(i + 1).toLower());
    }
    for (QAction* a : actions) {
        const QString text = label(a);
        if (a->isSeparator() || text.isEmpty() || text.contains('&')) continue;
        qsizetype at = -1;
        for (int pass = 0; pass < 2 && at < 0; ++pass)
            for (qsizetype i = 0; i < text.size() && at < 0; ++i) {
                const bool wordStart = i == 0 || text.at(i - 1).isSpace();
                if (text.at(i).isLetter() && (pass == 1 || wordStart) &&
                    !used.contains(text.at(i).toLower()))
                    at = i;
            }
        if (at < 0) continue;
        used.insert(text.at(at).toLower());
        a->setText(text.left(at) + '&' + a->text().mid(at));
    }
}

bool IsWebAddress(const QUrl& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

}  // namespace

std::string WindowHabits::NoAddressNote(const std::string& typed) {
    if (TypedAddress(typed).isValid()) return {};
    const QString text = ToQ(typed).trimmed();
    if (text.isEmpty()) return "Type a web address first";
    return FromQ(QString::fromUtf8("\u201C") + text + QString::fromUtf8("\u201D")) +
           " is no web address";
}

WindowHabits::WindowHabits(MainWindow* window)
    : QObject(window), window_(window), address_(window->addressBox()) {
    findBar_ = new FindBar(window->webBrowser1(), window->centralWidget(), window);
    fit_ = new ScreenFit(this);

    reason_ = new QLabel(window);
    reason_->setObjectName("StatusReason");
    reason_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    reason_->hide();
    // on a narrow bar it yields to panel 1 (which copy is shown, and from
    // when) rather than lie over it; its tooltip holds it whole
    reason_->setMinimumWidth(1);
    window->statusBar()->insertWidget(1, reason_, 1);

    // The page's address: what the window last put in the box, or the
    // address of a web page shown since.
    connect(address_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!address_->isModified()) shown_ = text;
    });
    connect(window->webBrowser1(), &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        if (IsWebAddress(url)) shown_ = url.toDisplayString();
    });
    address_->installEventFilter(this);
    if (auto* go = window->findChild<QPushButton*>("cmdRefresh"))
        connect(go, &QPushButton::clicked, this, &WindowHabits::Opening);

    QMenuBar* bar = window->menuBar();
    QMenu* last = bar->findChild<QMenu*>("mnuArchive");
    if (!last && !bar->actions().isEmpty()) last = bar->actions().constLast()->menu();
    if (last) {
        last->addSeparator();
        // the key is the window's own (Ctrl+Q); the item only shows it
        QAction* quit = last->addAction("&Quit\tCtrl+Q");
        quit->setObjectName("mnuQuit");
        connect(quit, &QAction::triggered, window, &QWidget::close);
    }
    GiveMenusKeys();
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), window);
    menuKey->setObjectName("keyMenu");
    connect(menuKey, &QShortcut::activated, this, [bar] {
        for (QAction* a : bar->actions())
            if (a->isVisible() && a->isEnabled()) return bar->setActiveAction(a);
    });
}

void WindowHabits::GiveMenusKeys() {
    QMenuBar* bar = window_->menuBar();
    GiveMnemonics(bar->actions());
    for (QAction* a : bar->actions())
        if (a->menu()) GiveMnemonics(a->menu()->actions());
}

void WindowHabits::FollowLoads(QtWebBrowser& browser) {
    browser.onLoadBegun = [this](const std::string& url) {
        // an archived copy opened in the failed page's place keeps the reason
        if (IsWebAddress(QUrl(ToQ(url)))) SetReason("");
        if (pending_) following_ = true;
        pending_ = false;
    };
    browser.onLoadEnded = [this](bool ok, const std::string& failure) {
        if (!failure.empty()) SetReason("Not loaded: " + failure);
        if (!following_) return;
        following_ = false;
        if (!ok) return;  // the address stays at hand, to be mended
        QWidget* f = QApplication::focusWidget();
        if (!f || f == address_ || f == window_ || f == window_->findChild<QWidget*>("cmdRefresh"))
            window_->webBrowser1()->setFocus(Qt::OtherFocusReason);
    };
}

QString WindowHabits::reason() const {
    return reason_->text();
}

void WindowHabits::SetReason(const std::string& text) {
    reason_->setText(ToQ(text));
    reason_->setToolTip(ToQ(text));  // whole, when the bar is too narrow for it
    reason_->setVisible(!text.empty());
}

void WindowHabits::Opening() {
    const std::string note = NoAddressNote(FromQ(address_->text()));
    SetReason(note);
    pending_ = note.empty();
    following_ = false;
    if (!note.empty()) {
        address_->setFocus(Qt::OtherFocusReason);
        address_->selectAll();
    }
}

bool WindowHabits::eventFilter(QObject* o, QEvent* e) {
    if (o == address_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Opening();  // the window's own handling follows: the key is not consumed
        } else if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
            address_->setText(shown_);
            address_->selectAll();
            return true;
        }
    }
    return QObject::eventFilter(o, e);
}

}  // namespace vorlan
