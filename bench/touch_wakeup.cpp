// Delay from a fingerprint check's reply (on another thread) to the return of la_auth, over many
// checks with a scripted service, next to the 50 ms turn that bounds it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "cmd/console/native.h"
#include "platform/fingerprint/fingerprint.h"

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<Clock::rep> replyAt{0};

class ScriptedService final : public vtl::fingerprint::Service {
 public:
  void canEvaluate(Answer answer) override { answer(true); }
  void evaluate(const std::string&, vtl::fingerprint::Reply reply) override {
    std::thread([reply = std::move(reply)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      replyAt.store(Clock::now().time_since_epoch().count());
      reply(true);
    }).detach();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? std::atoi(argv[1]) : 200;
  ScriptedService service;
  vtl::fingerprint::installService(&service);
  std::vector<double> delaysMs;
  for (int i = 0; i < checks; ++i) {
    la_auth("raison");
    const auto returned = Clock::now().time_since_epoch().count();
    delaysMs.push_back(double(returned - replyAt.load()) * Clock::period::num / Clock::period::den * 1e3);
  }
  std::sort(delaysMs.begin(), delaysMs.end());
  std::printf("checks %d median_ms %.3f p99_ms %.3f worst_ms %.3f turn_bound_ms 50\n", checks,
              delaysMs[delaysMs.size() / 2], delaysMs[delaysMs.size() * 99 / 100], delaysMs.back());
  vtl::fingerprint::installService(nullptr);
  return 0;
}
