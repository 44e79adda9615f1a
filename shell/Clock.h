// The clock and the file times the archiver reads: the system's, or the
// tests' own.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vorlan {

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
