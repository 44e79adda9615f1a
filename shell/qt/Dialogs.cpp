/*
 * Builds two fixed-size dialogs from layout measures kept in twips, turning each into pixels
 * through a conversion function the caller passes in. TwipsOn has the signature that function
 * needs. The filter dialog reads the shared RemoveScriptsFilter when constructed and writes it
 * back on each click, so no closing step applies or undoes the choice.
 */
#include "shell/qt/Dialogs.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>

#include "rewriter/cVORLAN.h"
#include "shell/Layout.h"

namespace vorlan {

namespace {
QFont Lucida(double points, bool italic = false) {
    QFont f("Lucida Console");
    f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(points);
    f.setItalic(italic);
    return f;
}
// Each measure is rounded by itself, so a right edge can land a pixel away from the rounded sum of
// left and width.
QRect Px(const QWidget* w, const TwipRect& r, int (*twips)(const QWidget*, int)) {
    return QRect(twips(w, r.left), twips(w, r.top), twips(w, r.width), twips(w, r.height));
}
}  // namespace

int TwipsOn(const QWidget* w, int twips) {
    QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const double dpi = s ? s->logicalDotsPerInch() : 96.0;
    // An inch is 1440 twips. The cast cuts toward zero, so the half is added away from it: at 96
    // dpi, 1000 gives 66.67, then 67, and -1000 gives -67.
    return static_cast<int>(twips * dpi / 1440.0 + (twips >= 0 ? 0.5 : -0.5));
}

FiltersDialog::FiltersDialog(QWidget* parent, int (*twips)(const QWidget*, int)) : QDialog(parent) {
    setWindowTitle("Filters");
    // Must come before sizeHint() below, which measures the caption in the font inherited from
    // here.
    setFont(Lucida(8.25));
    setFixedSize(twips(this, DialogLayout::Filters.width),
                 twips(this, DialogLayout::Filters.height));
    check1_ = new QCheckBox("Remove Scripts", this);
    check1_->setObjectName("Check1");
    check1_->setGeometry(Px(this, DialogLayout::Check1, twips));
    // the caption whole, whatever font stands in for Lucida Console: the box
    // grows past its design size only when the caption needs it
    const QSize need = check1_->sizeHint();
    check1_->resize(std::max(check1_->width(), need.width()),
                    std::max(check1_->height(), need.height()));
    // Repeats the box's left and top offsets as right and bottom margins.
    setFixedSize(std::max(width(), check1_->x() * 2 + need.width()),
                 std::max(height(), check1_->y() * 2 + need.height()));
    // loaded anew each time it is shown, so it shows the current setting
    check1_->setChecked(RemoveScriptsFilter != 0);
    // clicked comes from the user, not from setChecked(), so filling in the box never writes the
    // setting.
    connect(check1_, &QCheckBox::clicked, this,
            [this] { RemoveScriptsFilter = check1_->isChecked() ? -1 : 0; });
}

AboutBox::AboutBox(QWidget* parent, int (*twips)(const QWidget*, int)) : QDialog(parent) {
    setWindowTitle("");
    setFixedSize(twips(this, DialogLayout::About.width), twips(this, DialogLayout::About.height));
    auto* title = new QLabel("Web Vorlan", this);
    title->setFont(Lucida(15.75, true));
    title->setGeometry(Px(this, DialogLayout::AboutTitle, twips));
    auto* version = new QLabel("1.04", this);
    version->setFont(Lucida(15.75, true));
    version->setGeometry(Px(this, DialogLayout::AboutVersion, twips));
}

}  // namespace vorlan
