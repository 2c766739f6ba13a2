// The platform side's process-wide references: the process activity and the page-dialog
// delegate, each set by the window adaptation and held until the process exits.
#pragma once

#include <memory>

#include "cmd/console/native_gtk.h"

namespace vtl {

// What the process activity stands for on Linux: user-initiated, latency-critical work that may not
// be ended automatically. Its real effect here is the finest timer precision for the process; it
// keeps neither the machine nor the display awake.
struct ProcessActivity {
  static constexpr const char* reason = "Session d'assistance à distance";
  ProcessActivity();
};

// Assigning releases what was held before.
void holdActivity(std::unique_ptr<ProcessActivity> activity);
VTLDelegate& holdDialogDelegate(std::unique_ptr<VTLDelegate> delegate);

}  // namespace vtl
