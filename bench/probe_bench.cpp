// The health probe's time, in milliseconds, for COUNT probes of one base address.
// Usage: probe_bench BASE CA_FILE COUNT
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd/console/server.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool passed = vtl::probeHealth(argv[1], argv[2]);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %d\n", took.count(), passed ? 1 : 0);
  }
  return 0;
}
