// The one error type of the credential store, the key store and the page bindings: a refusal
// with its own text, which reaches the page unchanged.
#pragma once

#include <string>

namespace vtl {

struct Error {
  std::string message;
};

}  // namespace vtl
