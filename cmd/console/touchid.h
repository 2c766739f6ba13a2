// The fingerprint-guarded key functions of the console page: vtlTouchState, vtlTouchSave,
// vtlTouchKey and vtlTouchForget, and the check that guards them.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/calls/binding.h"

namespace vtl {

class WindowHost;

inline constexpr const char* saveReason = "activer la connexion Touch ID à la console Vantrel";
inline constexpr const char* loginReason = "vous connecter à la console Vantrel";
inline constexpr const char* invalidKeyMessage = "clé invalide";

// True exactly when the person passed a fingerprint check shown with `reason`.
bool touchAuth(const std::string& reason);

// The four functions for one key path. Each answers through its continuation, once the key
// store has answered; a check, when one is needed, waits in between.
using SaveResult = std::pair<bool, std::optional<binding::Error>>;
void touchState(binding::Done<std::string> done, const std::string& keyPath);
void touchSave(binding::Done<SaveResult> done, const std::string& keyPath, const SecretText& key);
void touchKey(binding::Done<SecretText> done, const std::string& keyPath);
void touchForget(binding::Done<bool> done, const std::string& keyPath);

// Binds the four functions into the console window's page, for the console address's server.
void bindTouchID(WindowHost& window, const std::string& consoleAddress);

}  // namespace vtl
