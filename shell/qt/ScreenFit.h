// Windows that open inside the screen: a window or dialog larger than the
// screen's available area (a small screen, a large font) is made smaller and
// moved so that all of it, its frame included, can be seen and reached.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace vorlan {

// Where a window's frame goes: its size made at most the available area's,
// then moved inside it. A frame already inside stays where it is.
QRect FittedFrame(const QRect& frame, const QRect& available);

// Fits w, a window, to the available area of its screen now.
void FitOnScreen(QWidget* w);

// Fits every window and dialog of the program as it is shown, before it
// appears, and once more when its frame is known. One for the program: an
// event filter of the application, gone with its parent.
class ScreenFit : public QObject {
    Q_OBJECT
  public:
    explicit ScreenFit(QObject* parent);

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

}  // namespace vorlan
