/*
 * Builds the browser window and converts between the twips its layout is computed in and the
 * pixels Qt wants. The toolbar buttons, Enter in the address box and some shortcuts call the
 * attached form; the Archive menu and F5 go to std::function members set from outside. State comes
 * back through the setters, which write to the widgets and, for status lines, also tell onStatus.
 * A resize turns the outer frame size into twips, recomputes the layout and places the controls
 * again. Until attach() is called form_ is null, and actions meant for the form do nothing.
 */
#include "shell/qt/MainWindow.h"

#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QWebEngineView>
#include <limits>

#include "platform/qt/QtText.h"
#include "shell/Form1.h"
#include "shell/qt/Dialogs.h"
#include "shell/qt/FindBar.h"
#include "shell/qt/WindowHabits.h"

namespace vorlan {

namespace {
QFont Lucida825() {
    QFont f("Lucida Console");
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(8.25);
    return f;
}
}  // namespace

MainWindow::MainWindow() {
    setWindowTitle("Tessel Vorlan");

    // The widgets get a Qt parent as they are made, so the window's destruction deletes them and
    // the raw pointers kept here own nothing.
    auto* central = new QWidget(this);
    setCentralWidget(central);
    webBrowser1_ = new QWebEngineView(central);
    webBrowser1_->setObjectName("WebBrowser1");

    auto* toolbar = new QToolBar("Toolbar1", this);
    toolbar->setObjectName("Toolbar1");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    addToolBar(Qt::BottomToolBarArea, toolbar);
    toolbarSurface_ = new QWidget(toolbar);
    toolbarSurface_->setFixedHeight(TwipsToPixels(layout_.Toolbar1.height));
    // the bar spans the window, so the controls the resize rules place from
    // the window's width stay on it
    toolbarSurface_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolbar->setContentsMargins(0, 0, 0, 0);
    toolbar->addWidget(toolbarSurface_);

    lblStatus_ = new QLineEdit(".", toolbarSurface_);
    lblStatus_->setObjectName("lblStatus");
    lblStatus_->setReadOnly(true);
    lblStatus_->setFrame(false);
    lblStatus_->setFont(Lucida825());
    {
        QPalette p = lblStatus_->palette();
        // A line edit paints its background with Base; giving it the Button colour makes the
        // read-only status line look like part of the bar, not like an input.
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        lblStatus_->setPalette(p);
    }
    progressBar1_ = new QProgressBar(toolbarSurface_);
    progressBar1_->setObjectName("ProgressBar1");
    progressBar1_->setTextVisible(false);
    progressBar1_->setRange(0, 100);
    progressBar1_->setValue(0);
    webBrowser2_ = new QWebEngineView(toolbarSurface_);
    webBrowser2_->setObjectName("WebBrowser2");
    txtURL_ = new QLineEdit(toolbarSurface_);
    txtURL_->setObjectName("txtURL");
    txtURL_->setFont(Lucida825());
    // The filter sees the key before the line edit does, which is how eventFilter() can tell the
    // form about Enter.
    txtURL_->installEventFilter(this);
    cmdSave_ = new QPushButton("Save", toolbarSurface_);
    cmdSave_->setObjectName("cmdSave");
    cmdSave_->setFont(Lucida825());
    cmdBack_ = new QPushButton("<", toolbarSurface_);
    cmdBack_->setObjectName("cmdBack");
    cmdRefresh_ = new QPushButton(">", toolbarSurface_);
    cmdRefresh_->setObjectName("cmdRefresh");
    cmdRefresh_->setStyleSheet("background-color: #C0FFC0;");  // &H00C0FFC0&

    const char* panelTexts[] = {"Done", "Internet Browser 1.1", "CAPS", "NUM", "INS", "SCRL", ""};
    // Object names count from 1 and the vector from 0: Panel1 is panels_[0], the one
    // statusPanel(1) returns and setStatusPanel1() writes. It alone stretches; the others sit at
    // the right as permanent widgets.
    for (int i = 0; i < 7; ++i) {
        auto* panel = new QLabel(panelTexts[i], this);
        panel->setObjectName(QString("Panel%1").arg(i + 1));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (i == 0)
            statusBar()->addWidget(panel, 1);
        else
            statusBar()->addPermanentWidget(panel);
        panels_.push_back(panel);
    }
    // The last text in the table is empty because the date goes there. It is read once, so a
    // window left open past midnight keeps the old date.
    panels_[6]->setText(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));

    QMenu* prefs = menuBar()->addMenu("Preferences");
    prefs->setObjectName("mnuPreferences");
    QAction* filters = prefs->addAction("Filters");
    filters->setObjectName("mnuFilters");
    QAction* about = prefs->addAction("About");
    about->setObjectName("mnuAbout");
    connect(filters, &QAction::triggered, this, &MainWindow::showFilters);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);

    QMenu* archive = menuBar()->addMenu("Archive");
    archive->setObjectName("mnuArchive");
    // Takes the address of the handler member, not its value: the members are still empty here and
    // are filled in after construction. The lambda looks again at each click, so a handler set or
    // replaced later is found, and an empty one makes the item do nothing.
    auto item = [&](const char* text, const char* name, std::function<void()>* handler) {
        QAction* a = archive->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [handler] {
            if (*handler) (*handler)();
        });
    };
    item("Read Offline", "mnuReadOffline", &onReadOffline);
    item("Archived Pages...", "mnuArchivedPages", &onArchivedPages);
    item("Open Archive Folder", "mnuOpenArchiveFolder", &onOpenArchiveFolder);
    item("Settings...", "mnuSettings", &onSettings);

    lblStatus_->setToolTip("What the archive is doing with the page");
    progressBar1_->setToolTip("How much of the page has loaded");
    webBrowser2_->setToolTip("The saved copy being made ready for reading offline");
    txtURL_->setToolTip("The page's address: press Enter to open and archive it (Ctrl+L)");
    cmdRefresh_->setToolTip("Go: open and archive the address (Enter)");
    cmdBack_->setToolTip("Back (Alt+Left)");
    cmdSave_->setToolTip("Save the page into the archive again (Ctrl+S)");
    auto key = [this](const QKeySequence& k, const char* name, std::function<void()> run) {
        auto* s = new QShortcut(k, this);
        s->setObjectName(name);
        connect(s, &QShortcut::activated, this, std::move(run));
    };
    // Alt+Left goes through the form, as the Back button does, while Alt+Right drives the
    // browser's history directly.
    key(QKeySequence(Qt::ALT | Qt::Key_Left), "keyBack", [this] {
        if (form_) form_->cmdBack_Click();
    });
    key(QKeySequence(Qt::ALT | Qt::Key_Right), "keyForward", [this] { webBrowser1_->forward(); });
    key(QKeySequence(Qt::Key_F5), "keyReload", [this] {
        // The browser reloads only when no handler is set or the handler returns false; a handler
        // that returns true has dealt with the key itself.
        if (!onReload || !onReload()) webBrowser1_->reload();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_L), "keyAddress", [this] {
        txtURL_->setFocus(Qt::ShortcutFocusReason);
        txtURL_->selectAll();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_F), "keyFind", [this] { habits_->findBar()->Open(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_S), "keySave", [this] {
        // Clicking the button, not calling the form, keeps the shortcut on the same path as the
        // mouse and lets setCmdSaveEnabled(false) turn off both.
        if (cmdSave_->isEnabled()) cmdSave_->click();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_Q), "keyQuit", [this] { close(); });

    connect(cmdRefresh_, &QPushButton::clicked, this, [this] {
        if (form_) form_->cmdRefresh_Click();
    });
    connect(cmdBack_, &QPushButton::clicked, this, [this] {
        if (form_) form_->cmdBack_Click();
    });
    connect(cmdSave_, &QPushButton::clicked, this, [this] {
        if (form_) form_->cmdSave_Click();
    });

    resize(TwipsToPixels(layout_.windowWidth), TwipsToPixels(layout_.windowHeight));
    // A window not yet shown gets its resize event only when it is shown, so the controls are
    // placed once here from the layout's initial values.
    LayoutNow();
    habits_ = new WindowHabits(this);
}

int MainWindow::TwipsToPixels(int twips) const {
    return TwipsOn(this, twips);
}

// The inverse of TwipsToPixels(), with the scale taken from what one inch (1440 twips) becomes on
// this window. If that is 96 pixels, 800 pixels give 800 * 1440 / 96 = 12000 twips. The product is
// made in 64 bits so that it cannot overflow an int, max() keeps the divisor above zero, and the
// division drops any fraction.
int MainWindow::PixelsToTwips(int pixels) const {
    const int perInch = std::max(1, TwipsToPixels(1440));  // pixels per inch
    return static_cast<int>(static_cast<long long>(pixels) * 1440 / perInch);
}

// The form hears of Enter first, then the event goes on to the base class and the line edit
// handles it as usual. Return and the keypad's Enter are both reported as 13.
bool MainWindow::eventFilter(QObject* o, QEvent* e) {
    if (o == txtURL_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && form_)
            form_->txtURL_KeyPress(13);  // the key is not consumed
    }
    return QMainWindow::eventFilter(o, e);
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // A minimized window keeps its last placement, as its size then says nothing useful about the
    // controls.
    if (isMinimized()) return;
    // The layout rules work from the outer size, frame and title bar included, so the widget's own
    // width() and height() would give other positions.
    const QSize outer = frameGeometry().size();
    ApplyLayout(PixelsToTwips(outer.width()), PixelsToTwips(outer.height()));
}

// Only recomputes and places the controls; the window itself keeps its size. Callers may therefore
// pass a size the window does not have.
void MainWindow::ApplyLayout(int widthTwips, int heightTwips) {
    layout_.Resize(widthTwips, heightTwips, isMinimized());
    LayoutNow();
}

void MainWindow::Place(QWidget* w, const TwipRect& r) {
    w->setGeometry(TwipsToPixels(r.left), TwipsToPixels(r.top), TwipsToPixels(r.width),
                   TwipsToPixels(r.height));
}

void MainWindow::LayoutNow() {
    // The main browser is placed within the central widget, the other controls within the
    // toolbar's surface, so the two groups of coordinates have different origins.
    Place(webBrowser1_, layout_.WebBrowser1);
    Place(lblStatus_, layout_.lblStatus);
    Place(progressBar1_, layout_.ProgressBar1);
    Place(webBrowser2_, layout_.WebBrowser2);
    Place(txtURL_, layout_.txtURL);
    Place(cmdSave_, layout_.cmdSave);
    Place(cmdBack_, layout_.cmdBack);
    Place(cmdRefresh_, layout_.cmdRefresh);
    // the bar follows the window's width; it never holds the window wider
    toolbarSurface_->setMinimumWidth(0);
}

std::string MainWindow::txtURL() const {
    return FromQ(txtURL_->text());
}
void MainWindow::setTxtURL(const std::string& text) {
    txtURL_->setText(ToQ(text));
}
std::string MainWindow::lblStatus() const {
    return FromQ(lblStatus_->text());
}
// onStatus is called last, so a listener that reads lblStatus() finds the new text.
void MainWindow::setLblStatus(const std::string& text) {
    lblStatus_->setText(ToQ(text));
    lblStatus_->setCursorPosition(0);  // its start, when the line is narrower than the text
    if (onStatus) onStatus(text);
}
void MainWindow::setCaption(const std::string& text) {
    setWindowTitle(ToQ(text));
}
void MainWindow::setStatusPanel1(const std::string& text) {
    panels_[0]->setText(ToQ(text));
}
bool MainWindow::cmdSaveEnabled() const {
    return cmdSave_->isEnabled();
}
void MainWindow::setCmdSaveEnabled(bool enabled) {
    cmdSave_->setEnabled(enabled);
}

// With a bar of 0 to 100, (200, 50) gives 50 of 200; (0, 50) keeps the maximum of 100 and sets 50;
// (50, 80) sets the maximum to 50 and refuses 80. The limits are tested as doubles before the
// casts, because converting a double that does not fit an int is undefined; NaN fails the
// comparisons and changes nothing.
void MainWindow::setProgress(double max, double value) {
    // each on its own: a value the bar refuses leaves the maximum set; a
    // maximum not above the minimum is refused too (a bar of 0 to 0 would
    // turn into a busy indicator)
    if (max > 0 && max <= std::numeric_limits<int>::max())
        progressBar1_->setRange(0, static_cast<int>(max));
    // Compared with the maximum just set, so the range has to come first. Fractions are cut off:
    // 99.9 shows as 99.
    if (value >= 0 && value <= progressBar1_->maximum())
        progressBar1_->setValue(static_cast<int>(value));
    // Paints at once, so progress shows even if the caller does not return to the event loop for a
    // while.
    progressBar1_->repaint();
}

// Moves the bar within its present range and leaves the maximum alone; a value outside the range
// is ignored, not clamped.
void MainWindow::setProgressValue(double value) {
    if (value >= progressBar1_->minimum() && value <= progressBar1_->maximum())
        progressBar1_->setValue(static_cast<int>(value));
}

// onMessage hears of the message in either case, before it is answered. With answerMessage set the
// call returns without a box; otherwise it blocks in a modal box until the user closes it.
void MainWindow::MsgBox(const std::string& text) {
    if (onMessage) onMessage(text);
    if (answerMessage) return answerMessage(text);
    QMessageBox::information(this, "Web Vorlan", ToQ(text), QMessageBox::Ok);
}

void MainWindow::showFilters() {
    // The dialog lives on the stack and exec() returns once it is closed. It is handed TwipsOn,
    // the same conversion this window uses.
    FiltersDialog d(this, &TwipsOn);
    d.exec();
}

void MainWindow::showAbout() {
    AboutBox d(this, &TwipsOn);
    d.exec();
}

}  // namespace vorlan
