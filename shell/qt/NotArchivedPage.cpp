/*
 * Covers the browser with a plain widget that names a page missing from the archive and offers to
 * fetch it. It is a sibling of the browser, and an event filter on the browser keeps the two at
 * the same place and size. Show() stores the address, and the buttons pass it to whichever
 * callback is set; the widget neither loads anything nor hides itself on a click.
 */
#include "shell/qt/NotArchivedPage.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/qt/QtText.h"

namespace vorlan {

NotArchivedPage::NotArchivedPage(QWidget* browser)
    : QWidget(browser->parentWidget()), browser_(browser) {
    setObjectName("NotArchivedPage");
    // Child widgets are transparent by default; without the fill the browser would show through.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    setPalette(p);

    auto* heading = new QLabel("Not archived yet", this);
    heading->setObjectName("lblNotArchived");
    QFont big = heading->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    heading->setFont(big);
    auto* said = new QLabel("This page is not in the archive. Its address on the site:", this);
    said->setWordWrap(true);
    addressLabel_ = new QLabel(this);
    addressLabel_->setObjectName("lblNotArchivedAddress");
    // the address as it is, never read as markup
    addressLabel_->setTextFormat(Qt::PlainText);
    addressLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    addressLabel_->setWordWrap(true);
    QFont mono("Lucida Console");
    mono.setStyleHint(QFont::Monospace);
    addressLabel_->setFont(mono);
    online_ = new QPushButton("Open Online", this);
    online_->setObjectName("cmdOpenOnline");
    online_->setToolTip("Open the page from the site, as the Go button does");
    archive_ = new QPushButton("Open and Archive", this);
    archive_->setObjectName("cmdOpenAndArchive");
    archive_->setToolTip(
        "Open the page from the site and archive it, as Enter in the address box does");
    auto* back = new QLabel("The Back button (<) returns to the archived page.", this);
    back->setWordWrap(true);

    auto* actions = new QHBoxLayout;
    actions->addWidget(archive_);
    actions->addWidget(online_);
    actions->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(said);
    layout->addWidget(addressLabel_);
    layout->addLayout(actions);
    layout->addWidget(back);
    layout->addStretch(1);

    connect(online_, &QPushButton::clicked, this, [this] {
        // The address is read at the click, so the callback gets the one from the latest Show().
        if (onOpenOnline) onOpenOnline(address_);
    });
    connect(archive_, &QPushButton::clicked, this, [this] {
        if (onOpenAndArchive) onOpenAndArchive(address_);
    });
    // Needs the browser to outlive this widget's use of it: browser_ is a plain pointer.
    browser_->installEventFilter(this);
    hide();
}

void NotArchivedPage::Show(const std::string& address) {
    address_ = address;
    addressLabel_->setText(ToQ(address));
    // Geometry is set before show(), so the page does not appear at an old place; raise() then
    // puts it above its siblings.
    Follow();
    show();
    raise();
    // the keys that went to the page go to this one; the address box keeps its own
    QWidget* focus = QApplication::focusWidget();
    // Focus moves when nothing has it, or when the browser or a widget inside it does. A user
    // typing in the address box is left alone.
    if (!focus || focus == browser_ || browser_->isAncestorOf(focus))
        archive_->setFocus(Qt::OtherFocusReason);
}

// Only watches: the event still goes on to the browser.
bool NotArchivedPage::eventFilter(QObject* o, QEvent* e) {
    if (o == browser_ && (e->type() == QEvent::Move || e->type() == QEvent::Resize)) Follow();
    return QWidget::eventFilter(o, e);
}

void NotArchivedPage::Follow() {
    // Both widgets have the same parent, so the coordinates need no mapping.
    setGeometry(browser_->geometry());
}

}  // namespace vorlan
