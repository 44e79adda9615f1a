// What a reader's hands expect of a browser window, beside its own controls:
// the page takes the keys once an address has loaded, Esc in the address box
// puts back the page's address, Ctrl+F finds in the page, the menus answer
// Alt and F10, a Quit item, every window inside the screen, and a status bar
// that says why a page did not load or why a text is no address.
#pragma once

#include <QObject>
#include <QString>
#include <string>

class QLabel;
class QLineEdit;

namespace vorlan {

class FindBar;
class MainWindow;
class QtWebBrowser;
class ScreenFit;

class WindowHabits : public QObject {
    Q_OBJECT
  public:
    // After the window's controls and menus are made.
    explicit WindowHabits(MainWindow* window);

    // The main browser's loads: where the keys go after one, and why one failed.
    void FollowLoads(QtWebBrowser& browser);

    // The address box's text is about to be opened: Enter and Go tell it
    // themselves; whatever else opens the box's text (a completion chosen
    // with Enter) calls it, so the page takes the keys once it has loaded.
    void Opening();

    FindBar* findBar() const { return findBar_; }
    // Why the last page did not load, or the typed text is no address;
    // empty when there is nothing to say.
    QString reason() const;

    // "“two words” is no web address", as the status bar says it; empty
    // for a text the browser opens.
    static std::string NoAddressNote(const std::string& typed);

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void SetReason(const std::string& text);
    void GiveMenusKeys();

    MainWindow* window_;
    QLineEdit* address_;
    FindBar* findBar_;
    QLabel* reason_;
    ScreenFit* fit_;
    QString shown_;           // the page's address, as the box last showed it
    bool pending_ = false;    // a load from the address box is asked for
    bool following_ = false;  // and has begun
};

}  // namespace vorlan
