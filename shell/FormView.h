// The controls of the main window as its handlers use them, and the clock
// and file times the save controller reads: the Qt window implements the
// first, tests script both.
#pragma once

#include <chrono>
#include <optional>
#include <string>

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

class IClock {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    virtual ~IClock() = default;
    virtual TimePoint Now() const = 0;
    virtual std::optional<TimePoint> ModifiedTime(const std::string& path) const = 0;
};

class SystemClock : public IClock {
  public:
    TimePoint Now() const override { return std::chrono::system_clock::now(); }
    std::optional<TimePoint> ModifiedTime(const std::string& path) const override;
};

}  // namespace vorlan
