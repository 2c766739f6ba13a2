// Round trips of the page's call channel, in a real window against a real keyring holding the
// console's key and a reader that is there: vtlTouchState() against the bare channel (a message
// posted, a script evaluated in reply, with no decoding or dispatch), and a bound function that
// does nothing (the channel's own cost), alternated in batches; then the time for 1, 10 and 100
// calls in flight at once. The reference of vtlTouchState() also needs what it asks: the reader's
// question (fprintd's GetDefaultDevice and ListEnrolledFingers, to the scripted reader on a
// private system bus) and the bare Secret Service lookup, from C, timed in the same batches in a
// plain main loop, each alone and one after the other (the lookup once the reader has answered);
// and the lookup from a bound function (what any bound lookup costs inside a page call). And the
// messages each sends on the session bus, per call.
// WebKit gives page script a clock of 1 ms steps, so each sample is the mean of 50 calls in a row
// (steps of 0.02 ms).
//
// Usage: channel_bench PORT [ROUNDS]  (a fixture HTTPS server on localhost:PORT)
// Prints one JSON object: sample lists in milliseconds.
#include <libsecret/secret.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cmd/console/keystore.h"
#include "cmd/console/touchid.h"
#include "tests/support/fixture_process.h"
#include "tests/support/page_harness.h"
#include "tests/support/paths.h"

namespace {

// The bare channel: the page posts to a main-world handler, which answers with a script at once.
void installBareChannel(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(content, "script-message-received::bare",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer view) {
                     webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), "window.bareReply()",
                                                         -1, nullptr, nullptr, nullptr, nullptr, nullptr);
                   }),
                   view);
  webkit_user_content_manager_register_script_message_handler(content, "bare");
}

// The console's own lookup, written out: its schema, the key path's attribute, the async call.
const SecretSchema lookupSchema = {
    "org.vantrel.Console.Key",
    SECRET_SCHEMA_NONE,
    {{"path", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Mean milliseconds of 50 lookups in a row, each started from the previous one's callback in a
// plain main loop, `count` times.
constexpr int perSample = 50;

struct LookupRun {
  const std::string& keyPath;
  GMainLoop* loop;
  int left;

  void next() {
    if (left-- == 0) return g_main_loop_quit(loop);
    secret_password_lookup(&lookupSchema, nullptr,
                           [](GObject*, GAsyncResult* result, gpointer data) {
                             secret_password_free(secret_password_lookup_finish(result, nullptr));
                             static_cast<LookupRun*>(data)->next();
                           },
                           this, "path", keyPath.c_str(), nullptr);
  }
};

nlohmann::json timeLookups(const std::string& keyPath, int count) {
  nlohmann::json samples = nlohmann::json::array();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  for (int i = 0; i < count; ++i) {
    LookupRun run{keyPath, loop, perSample};
    const gint64 start = g_get_monotonic_time();
    run.next();
    g_main_loop_run(loop);
    samples.push_back((g_get_monotonic_time() - start) / (perSample * 1000.0));
  }
  g_main_loop_unref(loop);
  return samples;
}

// Mean milliseconds of 50 runs of `step` in a row, each started once the one before has ended, in a
// plain main loop, `count` times.
using Then = std::function<void()>;
using Step = std::function<void(Then)>;

nlohmann::json timeSteps(int count, const Step& step) {
  nlohmann::json samples = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    int left = perSample;
    Then next = [&] {
      if (left > 0) step(next);
      --left;
    };
    const gint64 start = g_get_monotonic_time();
    next();
    while (left >= 0) g_main_context_iteration(nullptr, TRUE);
    samples.push_back((g_get_monotonic_time() - start) / (perSample * 1000.0));
  }
  return samples;
}

// The reader's question as fprintd is asked it, written out: the default device, then whether the
// user has an enrolled finger, on the process's shared system-bus connection.
void askReader(Then then) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  g_dbus_connection_call(
      bus, "net.reactivated.Fprint", "/net/reactivated/Fprint/Manager", "net.reactivated.Fprint.Manager",
      "GetDefaultDevice", nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* bus, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Then> then(static_cast<Then*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
        if (!reply) return (*then)();
        const gchar* device = nullptr;
        g_variant_get(reply, "(&o)", &device);
        g_dbus_connection_call(G_DBUS_CONNECTION(bus), "net.reactivated.Fprint", device,
                               "net.reactivated.Fprint.Device", "ListEnrolledFingers",
                               g_variant_new("(s)", g_get_user_name()), G_VARIANT_TYPE("(as)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               [](GObject* bus, GAsyncResult* result, gpointer data) {
                                 std::unique_ptr<Then> then(static_cast<Then*>(data));
                                 if (GVariant* fingers = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus),
                                                                                      result, nullptr))
                                   g_variant_unref(fingers);
                                 (*then)();
                               },
                               then.release());
        g_variant_unref(reply);
      },
      new Then(std::move(then)));
  g_object_unref(bus);
}

void lookUp(const std::string& keyPath, Then then) {
  secret_password_lookup(&lookupSchema, nullptr,
                         [](GObject*, GAsyncResult* result, gpointer data) {
                           std::unique_ptr<Then> then(static_cast<Then*>(data));
                           secret_password_free(secret_password_lookup_finish(result, nullptr));
                           (*then)();
                         },
                         new Then(std::move(then)), "path", keyPath.c_str(), nullptr);
}

// The bare sequence of a state call: the reader asked first, the key looked up once it has answered.
// Going from one daemon to the other costs more than each alone in a loop of its own.
void askThenLookUp(const std::string& keyPath, Then then) {
  askReader([keyPath, then = std::move(then)]() mutable { lookUp(keyPath, std::move(then)); });
}

// Method calls this process sends on the session bus (to the Secret Service and to the bus itself).
std::atomic<long> sentCalls{0};

void countSentCalls() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);  // libsecret's too
  g_dbus_connection_add_filter(
      bus,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
        if (!incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL)
          ++sentCalls;
        return message;
      },
      nullptr, nullptr);
  // The connection stays open for the process's life, as libsecret's shared one does.
}

// The bare lookup as a bound function: the floor of any bound function that asks the keyring.
void bindBareLookup(vtl::WindowHost& host, const std::string& keyPath) {
  host.bind("vtlBareLookup", vtl::binding::bind([keyPath](vtl::binding::Done<bool> done) {
              secret_password_lookup(&lookupSchema, nullptr,
                                     [](GObject*, GAsyncResult* result, gpointer data) {
                                       std::unique_ptr<vtl::binding::Done<bool>> done(
                                           static_cast<vtl::binding::Done<bool>*>(data));
                                       gchar* secret = secret_password_lookup_finish(result, nullptr);
                                       const bool found = secret != nullptr;
                                       secret_password_free(secret);
                                       (*done)(found);
                                     },
                                     new vtl::binding::Done<bool>(std::move(done)), "path", keyPath.c_str(),
                                     nullptr);
            }));
}

const char* timing = R"JS(
  const perSample = 50;
  const time = async (call, count) => {
    const samples = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      for (let j = 0; j < perSample; j++) await call();
      samples.push((performance.now() - start) / perSample);
    }
    return samples;
  };
  const bare = () => new Promise(resolve => {
    window.bareReply = resolve;
    window.webkit.messageHandlers.bare.postMessage('x');
  });
  const inFlight = async (n) => {
    const start = performance.now();
    await Promise.all(Array.from({ length: n }, () => vtlTouchState()));
    return performance.now() - start;
  };
)JS";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string base = std::string("https://localhost:") + argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  // The scripted reader on a private system bus, before anything asks for that bus: fprintd's
  // real questions, answered at once.
  vtl::test::FixtureProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"});
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.firstLine().c_str(), 1);
  vtl::test::TempDir dir;
  vtl::test::FixtureProcess reader(
      {vtl::test::python, vtl::test::fixtures + "/mock_fprintd.py", "instant", dir.path() + "/fprintd.log"});

  vtl::test::PageHarness page;
  installBareChannel(page.view());
  const std::string consoleAddress = base + "/console?app=1&t=1";
  vtl::bindTouchID(page.host(), consoleAddress);
  page.host().bind("vtlNoop", vtl::binding::bind([] { return true; }));
  const std::string keyPath = vtl::keyFile(consoleAddress);
  bindBareLookup(page.host(), keyPath);
  page.load(base + "/page/console");

  // A state call answers "on" only after reading the key: one is stored, as a person's would be.
  std::optional<std::optional<vtl::Error>> stored;
  vtl::storeKey(keyPath, vtl::SecretText(64, 'b'), [&stored](std::optional<vtl::Error> refused) { stored = refused; });
  while (!stored) g_main_context_iteration(nullptr, TRUE);
  if (*stored || page.call("return await vtlTouchState();") != "\"on\"") {
    std::fprintf(stderr, "the bench's key could not be stored\n");
    return 1;
  }

  // Warm-up, then batches in alternation: 10 rounds of 10 samples of 50 calls = 5000 calls each.
  const std::string prefix(timing);
  page.call(prefix + "await time(vtlTouchState, 5); await time(bare, 5); await time(vtlNoop, 5);"
                     "await time(vtlBareLookup, 5); return 0;");
  timeLookups(keyPath, 5);
  timeSteps(5, askReader);
  timeSteps(5, [&](Then then) { askThenLookUp(keyPath, std::move(then)); });

  countSentCalls();
  nlohmann::json messages;
  long before = sentCalls;
  page.call(prefix + "await time(vtlTouchState, 4); return 0;");
  messages["state"] = (sentCalls - before) / (4.0 * perSample);
  before = sentCalls;
  timeLookups(keyPath, 4);
  messages["lookup"] = (sentCalls - before) / (4.0 * perSample);

  nlohmann::json state = nlohmann::json::array(), channel = nlohmann::json::array(),
                 noop = nlohmann::json::array(), lookup = nlohmann::json::array(),
                 boundLookup = nlohmann::json::array(), question = nlohmann::json::array(),
                 sequence = nlohmann::json::array();
  for (int round = 0; round < rounds; ++round) {
    for (auto& v : nlohmann::json::parse(page.call(prefix + "return time(vtlTouchState, 10);")))
      state.push_back(v);
    for (auto& v : nlohmann::json::parse(page.call(prefix + "return time(bare, 10);")))
      channel.push_back(v);
    for (auto& v : nlohmann::json::parse(page.call(prefix + "return time(vtlNoop, 10);")))
      noop.push_back(v);
    for (auto& v : timeLookups(keyPath, 10)) lookup.push_back(v);
    for (auto& v : timeSteps(10, askReader)) question.push_back(v);
    for (auto& v : timeSteps(10, [&](Then then) { askThenLookUp(keyPath, std::move(then)); }))
      sequence.push_back(v);
    for (auto& v : nlohmann::json::parse(page.call(prefix + "return time(vtlBareLookup, 10);")))
      boundLookup.push_back(v);
  }
  nlohmann::json inflight;
  for (int n : {1, 10, 100}) {
    nlohmann::json samples = nlohmann::json::array();
    for (int round = 0; round < 2 * rounds; ++round)
      samples.push_back(nlohmann::json::parse(page.call(prefix + "return inFlight(" + std::to_string(n) + ");")));
    inflight[std::to_string(n)] = samples;
  }
  std::printf("%s\n", nlohmann::json{{"state", state}, {"bare", channel}, {"noop", noop}, {"lookup", lookup},
                                   {"question", question}, {"sequence", sequence},
                                   {"boundLookup", boundLookup}, {"messages", messages},
                                   {"inflight", inflight}}.dump().c_str());
  return 0;
}
