// The controls of the main window as its handlers use them: the Qt window
// implements them, tests script them.
#pragma once

#include <string>

#include "shell/Clock.h"

namespace vorlan {

class IForm1View {
  public:
    virtual ~IForm1View() = default;
    virtual std::string txtURL() const = 0;
    virtual void setTxtURL(const std::string& text) = 0;
    virtual std::string lblStatus() const = 0;
    virtual void setLblStatus(const std::string& text) = 0;
    virtual void setCaption(const std::string& text) = 0;
    virtual void setStatusPanel1(const std::string& text) = 0;
    virtual bool cmdSaveEnabled() const = 0;
    virtual void setCmdSaveEnabled(bool enabled) = 0;
    // Values the progress bar refuses (negative, above the maximum) leave it.
    virtual void setProgress(double max, double value) = 0;
    virtual void setProgressValue(double value) = 0;
    // A modal box with the text, the program's title and an OK button.
    virtual void MsgBox(const std::string& text) = 0;
};

}  // namespace vorlan
