// Linux platform side (placeholder until the adaptation and the fingerprint check land).
#include "cmd/console/native.h"

extern "C" void vtl_delegate(void*) {}
extern "C" int la_auth(const char*) { return 0; }
extern "C" int la_available(void) { return 0; }
