#include "cmd/console/native_state_gtk.h"

#include <sys/prctl.h>

namespace vtl {
namespace {

constexpr unsigned long timerSlackNs = 1;

std::unique_ptr<ProcessActivity> activity_token;  // set once, held until the process exits
std::unique_ptr<VTLDelegate> dialog_delegate;      // the web view does not own its delegate

}  // namespace

ProcessActivity::ProcessActivity() { prctl(PR_SET_TIMERSLACK, timerSlackNs, 0, 0, 0); }

void holdActivity(std::unique_ptr<ProcessActivity> activity) { activity_token = std::move(activity); }

VTLDelegate& holdDialogDelegate(std::unique_ptr<VTLDelegate> delegate) {
  dialog_delegate = std::move(delegate);
  return *dialog_delegate;
}

const ProcessActivity* activityToken() { return activity_token.get(); }
const VTLDelegate* dialogDelegate() { return dialog_delegate.get(); }

}  // namespace vtl
