// On macOS the system itself brings a running application to the front when it is launched
// again, so there is nothing to claim: every launch that gets this far runs its own console.
#include "platform/session/single_instance.h"

namespace vtl {

struct SingleInstance::Impl {};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

SingleInstance SingleInstance::claim(const char*) {
  return SingleInstance(std::make_unique<Impl>());
}
bool SingleInstance::handedOver() const { return false; }
void SingleInstance::attach(void*) {}

}  // namespace vtl
