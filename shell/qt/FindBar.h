// Finding text in the page shown, as a reader's browser does it: a bar over
// the page's top right corner (no dialog in the way), the next and previous
// match, how many there are and which one is shown ("2 of 7"), F3 and
// Shift+F3 from anywhere in the window, Esc to close.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QToolButton;
class QWebEngineView;

namespace vorlan {

class FindBar : public QFrame {
    Q_OBJECT
  public:
    // Lies over view, a sibling of it in parent; window holds the keys.
    FindBar(QWebEngineView* view, QWidget* parent, QWidget* window);

    // Shows the bar with the text to find selected, and finds it again.
    void Open();
    // The match after the shown one, or before it; with nothing to find yet,
    // the bar opens.
    void Next() { Find(true); }
    void Previous() { Find(false); }
    // Hides the bar and the marks of the matches; the page takes the keys.
    void Close();

    QLineEdit* textBox() const { return text_; }
    // "2 of 7", "No matches", or nothing when there is nothing to find.
    QString countText() const;
    // How many finds were answered so far.
    int answers() const { return answers_; }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void Find(bool forward);
    void Place();

    QWebEngineView* view_;
    QLineEdit* text_;
    QToolButton* previous_;
    QToolButton* next_;
    QLabel* count_;
    int asked_ = 0;  // the find whose answer counts
    int answers_ = 0;
};

}  // namespace vorlan
