// fprintd's names on the system bus, shared by the availability question and the check's
// sequence. Linux only.
#pragma once

namespace vtl::fingerprint::fprintd {

inline constexpr const char* busName = "net.reactivated.Fprint";
inline constexpr const char* managerPath = "/net/reactivated/Fprint/Manager";
inline constexpr const char* managerInterface = "net.reactivated.Fprint.Manager";
inline constexpr const char* deviceInterface = "net.reactivated.Fprint.Device";
inline constexpr const char* errorPrefix = "net.reactivated.Fprint.Error.";

}  // namespace vtl::fingerprint::fprintd
