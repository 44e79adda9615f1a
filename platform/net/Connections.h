// The connections that the reads of one run keep open for each other: a
// read after another to the same server (or through the same proxy) goes
// on the connection the first one left open, instead of opening its own.
// Safe to use from several threads at once.
#pragma once

#include <memory>

namespace vorlan {

class Connections {
  public:
    Connections();
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // The libcurl share handle, for a request to join.
    void* handle() const;

  private:
    struct Share;
    std::unique_ptr<Share> share_;
};

}  // namespace vorlan
