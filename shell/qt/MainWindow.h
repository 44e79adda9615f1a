// The main window on Qt Widgets: the controls of the design table, placed
// in twips, the toolbar and status bar docked at the bottom, the
// Preferences menu. It shows the state Form1 sets and hands it the user's
// actions.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <vector>

#include "shell/FormView.h"
#include "shell/Layout.h"

class QWebEngineView;

namespace vorlan {

class Form1;
class WindowHabits;

class MainWindow : public QMainWindow, public IForm1View {
    Q_OBJECT
  public:
    MainWindow();

    QWebEngineView* webBrowser1() const { return webBrowser1_; }
    QWebEngineView* webBrowser2() const { return webBrowser2_; }
    void attach(Form1* form) { form_ = form; }

    // IForm1View
    std::string txtURL() const override;
    void setTxtURL(const std::string& text) override;
    std::string lblStatus() const override;
    void setLblStatus(const std::string& text) override;
    void setCaption(const std::string& text) override;
    void setStatusPanel1(const std::string& text) override;
    bool cmdSaveEnabled() const override;
    void setCmdSaveEnabled(bool enabled) override;
    void setProgress(double max, double value) override;
    void setProgressValue(double value) override;
    void MsgBox(const std::string& text) override;

    const Form1Layout& layoutTwips() const { return layout_; }
    int TwipsToPixels(int twips) const;
    int PixelsToTwips(int pixels) const;
    // Lays the window out for an outer size in twips, as a resize does.
    void ApplyLayout(int widthTwips, int heightTwips);

    // Every status line text, as it is set.
    std::function<void(const std::string&)> onStatus;
    // Told of every message box; answerMessage, when set, answers each in
    // the user's place (nobody at the window), and no box is shown.
    std::function<void(const std::string&)> onMessage, answerMessage;
    QPushButton* saveButton() const { return cmdSave_; }
    QLineEdit* addressBox() const { return txtURL_; }
    QLabel* statusPanel(int i) const { return panels_.at(static_cast<std::size_t>(i - 1)); }

    void showFilters();
    void showAbout();

    // The Archive menu's items.
    std::function<void()> onReadOffline, onArchivedPages, onOpenArchiveFolder, onSettings;
    // F5, before the page is loaded again: true when it has taken the key.
    std::function<bool()> onReload;
    QWidget* toolbarSurface() const { return toolbarSurface_; }
    // The find bar, the keys, the screen's bounds and the load's reasons.
    WindowHabits* habits() const { return habits_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void Place(QWidget* w, const TwipRect& r);
    void LayoutNow();

    Form1* form_ = nullptr;
    Form1Layout layout_;
    QWebEngineView* webBrowser1_;
    QWebEngineView* webBrowser2_;
    QWidget* toolbarSurface_;
    QLineEdit* lblStatus_;
    QProgressBar* progressBar1_;
    QLineEdit* txtURL_;
    QPushButton* cmdSave_;
    QPushButton* cmdBack_;
    QPushButton* cmdRefresh_;
    std::vector<QLabel*> panels_;
    WindowHabits* habits_ = nullptr;
};

}  // namespace vorlan
