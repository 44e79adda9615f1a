/*
 * Searches the engine page through findText and shows the result in a small bar laid over the
 * view. Typing, Enter, the two arrows and the F3 keys all end in Find, which opens the bar first
 * when it is hidden. Answers come back later through a callback, so asked_ numbers the requests: a
 * new find, a page load or Close raises it, and only an answer carrying the current number may
 * change the label. The bar sits in no layout, so it watches the view's move and resize events to
 * place itself again.
 */
#include "shell/qt/FindBar.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>

namespace vorlan {

FindBar::FindBar(QWebEngineView* view, QWidget* parent, QWidget* window)
    : QFrame(parent), view_(view) {
    setObjectName("FindBar");
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(2);
    text_ = new QLineEdit(this);
    text_->setObjectName("txtFind");
    text_->setPlaceholderText("Find in page");
    text_->setToolTip(
        "Text to find in the page: Enter for the next match, Shift+Enter for the "
        "one before, Esc to close");
    text_->setClearButtonEnabled(true);
    text_->setMinimumWidth(160);
    previous_ = new QToolButton(this);
    previous_->setObjectName("cmdFindPrevious");
    previous_->setArrowType(Qt::UpArrow);
    previous_->setToolTip("The match before (Shift+F3)");
    next_ = new QToolButton(this);
    next_->setObjectName("cmdFindNext");
    next_->setArrowType(Qt::DownArrow);
    next_->setToolTip("The next match (F3)");
    count_ = new QLabel(this);
    count_->setObjectName("lblFindCount");
    // Room for three-digit counts is kept from the start, so the row does not shift as the label
    // goes from empty to "12 of 345".
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance("999 of 999") + 8);
    auto* close = new QToolButton(this);
    close->setObjectName("cmdFindClose");
    close->setText(QString::fromUtf8("\u00D7"));
    close->setAutoRaise(true);
    close->setToolTip("Close (Esc)");
    row->addWidget(text_, 1);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(count_);
    row->addWidget(close);
    hide();

    connect(text_, &QLineEdit::textEdited, this, [this] { Find(true); });
    // returnPressed carries no modifiers, so Shift is read from the keyboard state when the signal
    // arrives.
    connect(text_, &QLineEdit::returnPressed, this,
            [this] { Find(!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)); });
    connect(previous_, &QToolButton::clicked, this, &FindBar::Previous);
    connect(next_, &QToolButton::clicked, this, &FindBar::Next);
    connect(close, &QToolButton::clicked, this, &FindBar::Close);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName("keyFindClose");
    // Esc acts only while the focus is inside the bar; elsewhere in the window the key is left
    // alone.
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, &FindBar::Close);
    // These shortcuts belong to the window, so they work while the bar is hidden and without
    // focus.
    auto key = [this, window](const QKeySequence& k, const char* name, void (FindBar::*run)()) {
        auto* s = new QShortcut(k, window);
        s->setObjectName(name);
        connect(s, &QShortcut::activated, this, run);
    };
    key(QKeySequence(Qt::Key_F3), "keyFindNext", &FindBar::Next);
    key(QKeySequence(Qt::SHIFT | Qt::Key_F3), "keyFindPrevious", &FindBar::Previous);
    // a new page: its matches are counted anew
    connect(view_, &QWebEngineView::loadStarted, this, [this] {
        ++asked_;
        count_->clear();
    });
    // Runs after a failed load too, as the signal's success flag is not looked at.
    connect(view_, &QWebEngineView::loadFinished, this, [this] {
        if (isVisible() && !text_->text().isEmpty()) Find(true);
    });
    view_->installEventFilter(this);
}

QString FindBar::countText() const {
    return count_->text();
}

void FindBar::Open() {
    const bool wasOpen = isVisible();
    // Placed before it is shown, since the event filter ignores the view's changes while the bar
    // is hidden.
    Place();
    show();
    raise();
    text_->setFocus(Qt::ShortcutFocusReason);
    text_->selectAll();
    // open already, the match shown stays
    if (!wasOpen && !text_->text().isEmpty()) Find(true);
}

void FindBar::Close() {
    ++asked_;  // an answer still on its way is of no use now
    view_->page()->findText(QString());
    count_->clear();
    // Asked before hide(), which itself moves the focus out of the bar.
    const bool had = isAncestorOf(QApplication::focusWidget());
    hide();
    if (had) view_->setFocus(Qt::OtherFocusReason);
}

void FindBar::Find(bool forward) {
    if (!isVisible() || text_->text().isEmpty()) {
        // Open does the search itself when text is left from before, always forward: Shift+F3 on a
        // hidden bar therefore starts with a forward find.
        if (!isVisible()) Open();
        if (text_->text().isEmpty()) count_->clear();
        return;
    }
    const int asked = ++asked_;
    QWebEnginePage::FindFlags flags;
    if (!forward) flags |= QWebEnginePage::FindBackward;
    view_->page()->findText(
        text_->text(), flags,
        [bar = QPointer<FindBar>(this), asked](const QWebEngineFindTextResult& r) {
            if (!bar) return;
            ++bar->answers_;
            if (asked != bar->asked_) return;
            bar->count_->setText(
                r.numberOfMatches() == 0
                    ? QString("No matches")
                    : QString("%1 of %2").arg(r.activeMatch()).arg(r.numberOfMatches()));
        });
}

void FindBar::Place() {
    const QRect page = view_->geometry();
    // At least 320 wide, unless the page is narrower.
    const int width = std::min(page.width(), std::max(sizeHint().width(), 320));
    // clear of the page's scroll bar
    const int right = page.right() - std::min(16, std::max(0, page.width() - width));
    // QRect::right() is the last pixel inside, hence the + 1. For a page 1000 wide at x 0 and a
    // hint of 300, width is 320, right is 999 - 16 = 983 and the bar starts at 664. At page width
    // 330 only 10 pixels are spare, so it starts at 0.
    setGeometry(right - width + 1, page.top(), width, sizeHint().height());
}

bool FindBar::eventFilter(QObject* o, QEvent* e) {
    if (o == view_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move) && isVisible())
        Place();
    // The view's events are only observed: the base class's answer is passed on, so the view still
    // handles them.
    return QFrame::eventFilter(o, e);
}

}  // namespace vorlan
