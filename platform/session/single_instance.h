// One console per user session: the first launch holds the application's name on the session bus,
// a later launch hands over to it (its window comes to the front) and ends.
#pragma once

#include <memory>

namespace vtl {

class SingleInstance {
 public:
  // Claims `applicationId` on the session bus, within a short bound. Without a reachable session
  // bus the claim is simply not made, and this launch runs on its own.
  static SingleInstance claim(const char* applicationId);
  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  // True when another console of this session was asked to come to the front: this one ends.
  bool handedOver() const;
  // The window that later launches bring to the front (a GtkWindow on Linux), or none.
  void attach(void* nativeWindow);

  struct Impl;

 private:
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vtl
