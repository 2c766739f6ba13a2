// Where the tests find their fixtures and the certificates made for this run.
#pragma once

#include <string>

namespace vtl::test {

inline const std::string fixtures = VTL_TEST_FIXTURES;  // tests/fixtures in the source tree
inline const std::string certs = VTL_TEST_CERTS;        // made by scripts/make-certs for this build
inline const std::string python = "/usr/bin/python3";   // Debian's, with python3-gi and dbusmock

}  // namespace vtl::test
