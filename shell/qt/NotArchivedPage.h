// What the window shows in place of a page that an offline copy links to but
// that was never archived: a page of the program's own, over the browser, with
// the page's web address and the two ways to reach it. Being no web content,
// it reads no file, and the browser's history stays as it was.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>

namespace vorlan {

class NotArchivedPage : public QWidget {
    Q_OBJECT
  public:
    // Lies over `browser` (in its parent), following its place and size.
    explicit NotArchivedPage(QWidget* browser);

    void Show(const std::string& address);
    void Hide() { hide(); }
    const std::string& address() const { return address_; }

    QPushButton* openOnlineButton() const { return online_; }
    QPushButton* openAndArchiveButton() const { return archive_; }
    // Each with the page's address.
    std::function<void(const std::string&)> onOpenOnline, onOpenAndArchive;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void Follow();

    QWidget* browser_;
    QLabel* addressLabel_;
    QPushButton* online_;
    QPushButton* archive_;
    std::string address_;
};

}  // namespace vorlan
