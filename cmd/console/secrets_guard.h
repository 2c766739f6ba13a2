// Keeps the keys this process handles out of core files and away from other processes of the
// user that would read its memory.
#pragma once

namespace vtl {

// Called first thing in main, before any key can be read and before the web engine starts its
// processes (on Linux they inherit the core-file limit). True when it took effect.
bool keepSecretsOutOfDumps();

}  // namespace vtl
