// The prompt shown while fprintd verifies a finger: the caller's reason, a request for a finger,
// short hints when a scan must be repeated, and a single "Annuler" button. Main thread only.
#pragma once

#include <functional>
#include <string>

namespace vtl::fingerprint {

class Prompt {
 public:
  // Shown above the application's active window, transient for it but not modal, so that the
  // window can still be closed; `onCancel` runs once if the person cancels (the button, Escape
  // or closing the prompt).
  Prompt(const std::string& reason, std::function<void()> onCancel);
  ~Prompt();
  Prompt(const Prompt&) = delete;
  Prompt& operator=(const Prompt&) = delete;

  void showHint(const std::string& hint);

 private:
  struct Widgets;
  Widgets* widgets_;
};

// The French hint for one of fprintd's retry results, or "" for any other result.
std::string retryHint(const std::string& verifyResult);

}  // namespace vtl::fingerprint
