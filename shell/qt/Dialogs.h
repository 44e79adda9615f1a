// The Filters dialog and the About box, sized in twips.
#pragma once

#include <QCheckBox>
#include <QDialog>

namespace vorlan {

class FiltersDialog : public QDialog {
    Q_OBJECT
  public:
    FiltersDialog(QWidget* parent, int (*twips)(const QWidget*, int));
    QCheckBox* check1() const { return check1_; }

  private:
    QCheckBox* check1_;
};

class AboutBox : public QDialog {
    Q_OBJECT
  public:
    AboutBox(QWidget* parent, int (*twips)(const QWidget*, int));
};

// Twips to pixels at the logical resolution of the widget's screen.
int TwipsOn(const QWidget* w, int twips);

}  // namespace vorlan
