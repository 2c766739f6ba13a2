// A console open all day: the UI process's anonymous memory, descriptors and threads across a long
// run of awaited page calls, against the same number of bare message-handler round trips (the
// engine's own growth). The page functions run for real: the Secret Service of the session, and
// fprintd's sequence against the scripted reader (mock_fprintd.py, "instant") on a private system
// bus.
//
// Usage: soak_bench PORT [STATE_CALLS] [both|ours|bare|state|key|pair]
// (a fixture HTTPS server on localhost:PORT). STATE_CALLS vtlTouchState() calls (default 20000), a
// tenth as many vtlTouchKey() calls and a tenth as many vtlTouchSave() + vtlTouchKey() pairs; the
// reference makes as many round trips. "state", "key" and "pair" run one kind of ours alone, for
// finding where growth comes from. Prints one JSON object.
#include <dirent.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "cmd/console/touchid.h"
#include "tests/support/fixture_process.h"
#include "tests/support/page_harness.h"
#include "tests/support/paths.h"

namespace {

using nlohmann::json;

// What the issue counts, read from the kernel's view of this process.
struct Sample {
  long rssAnonKiB = 0;
  long threads = 0;
  long fds = 0;
};

long statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  return -1;
}

long openDescriptors() {
  long count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    --count;  // the directory's own descriptor
  }
  return count;
}

// After a second without calls, so that what is still settling has settled.
Sample quietSample() {
  vtl::test::turnUntil([] { return false; }, 1);
  return {statusField("RssAnon"), statusField("Threads"), openDescriptors()};
}

json growth(const Sample& before, const Sample& after) {
  return {{"rss_anon_kib", after.rssAnonKiB - before.rssAnonKiB},
          {"threads", after.threads - before.threads},
          {"fds", after.fds - before.fds},
          {"before", {before.rssAnonKiB, before.threads, before.fds}},
          {"after", {after.rssAnonKiB, after.threads, after.fds}}};
}

// The bare channel: a main-world handler that answers each message with the message itself,
// through the handler's own reply (as our channel answers).
void installBareChannel(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(content, "script-message-with-reply-received::bare",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                     webkit_script_message_reply_return_value(reply, value);
                     return TRUE;
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
}

// Page script: the calls of each side, awaited one after another. Each returns the number of
// answers that were not the expected one.
const char* calls = R"JS(
  const key = 'c0ffee'.repeat(10) + '0123';
  const ours = async (state, keys, pairs) => {
    let wrong = 0;
    for (let i = 0; i < state; i++) if (await vtlTouchState() !== 'on') wrong++;
    for (let i = 0; i < keys; i++) if (await vtlTouchKey() !== key) wrong++;
    for (let i = 0; i < pairs; i++) {
      if (await vtlTouchSave(key) !== true) wrong++;
      if (await vtlTouchKey() !== key) wrong++;
    }
    return wrong;
  };
  const bare = async (count) => {
    let wrong = 0;
    for (let i = 0; i < count; i++)
      if (await window.webkit.messageHandlers.bare.postMessage('x') !== 'x') wrong++;
    return wrong;
  };
)JS";

int countLines(const std::string& path, const std::string& text) {
  int count = 0;
  for (const auto& line : vtl::test::readLines(path)) count += line == text;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string base = std::string("https://localhost:") + argv[1];
  long state = argc > 2 ? std::atol(argv[2]) : 20000;
  const std::string mode = argc > 3 ? argv[3] : "both";
  const bool runOurs = mode != "bare", runBare = mode == "both" || mode == "bare";
  const bool only = mode == "state" || mode == "key" || mode == "pair";
  const long keys = only && mode != "key" ? 0 : state / 10;
  const long pairs = only && mode != "pair" ? 0 : state / 10;
  if (only && mode != "state") state = 0;
  const long total = state + keys + 2 * pairs;

  // The scripted reader on a private system bus, before anything asks for that bus.
  vtl::test::FixtureProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"});
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.firstLine().c_str(), 1);
  vtl::test::TempDir dir;
  const std::string log = dir.path() + "/fprintd.log";
  vtl::test::FixtureProcess reader({vtl::test::python, vtl::test::fixtures + "/mock_fprintd.py", "instant", log});

  vtl::test::PageHarness page;
  installBareChannel(page.view());
  vtl::bindTouchID(page.host(), base + "/console?app=1&t=1");
  page.load(base + "/page/console");
  const std::string prefix(calls);
  if (page.call(prefix + "return await vtlTouchSave(key);") != "true") {
    std::fprintf(stderr, "the first save failed\n");
    return 1;
  }

  // Warm-up: a twentieth of each side.
  const auto run = [&](const std::string& body) {
    const std::string answer = page.call(prefix + body, 3600);
    return answer.rfind("error", 0) == 0 ? -1L : std::atol(answer.c_str());
  };
  long wrong = 0;
  const auto ourCalls = [&](long scale) {
    return "return ours(" + std::to_string(state / scale) + ", " + std::to_string(keys / scale) +
           ", " + std::to_string(pairs / scale) + ");";
  };
  if (runOurs) wrong += run(ourCalls(20));
  if (runBare) wrong += run("return bare(" + std::to_string(total / 20) + ");");

  json result = {{"calls", total}, {"state", state}, {"keys", keys}, {"pairs", pairs}};
  Sample before = quietSample();
  if (runOurs) {
    wrong += run(ourCalls(1));
    const Sample after = quietSample();
    result["ours"] = growth(before, after);
    before = after;
  }
  if (runBare) {
    wrong += run("return bare(" + std::to_string(total) + ");");
    result["bare"] = growth(before, quietSample());
  }
  // The keyring is left as it was found: later figures in the same session look for no key.
  if (page.call(prefix + "return await vtlTouchForget();") != "true") ++wrong;
  result["wrong"] = wrong;
  result["claims"] = countLines(log, "Claim");
  result["releases"] = countLines(log, "Release");
  std::printf("%s\n", result.dump().c_str());
  return wrong == 0 ? 0 : 1;
}
