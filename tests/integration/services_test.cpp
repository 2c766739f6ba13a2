// The page functions with faulty services behind them (a fingerprint daemon and a Secret Service
// that never answer), and the window closing while calls wait or a check runs. Each service runs
// on a private bus of this test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "cmd/console/native.h"
#include "cmd/console/touchid.h"
#include "platform/fingerprint/fingerprint.h"
#include "tests/support/fixture_process.h"
#include "tests/support/page_harness.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

using nlohmann::json;
using test::FixtureProcess;
using Clock = std::chrono::steady_clock;

const std::string key(64, 'c');

// Always available, always passes: the fingerprint side out of the way.
class PassingService final : public fingerprint::Service {
 public:
  void canEvaluate(Answer answer) override { answer(true); }
  void evaluate(const std::string&, fingerprint::Reply reply) override {
    std::thread([reply = std::move(reply)] { reply(true); }).detach();
  }
};

// The longest the main loop went without running a 10 ms timer, while it was watched.
class MainLoopWatch {
 public:
  MainLoopWatch() {
    source_ = g_timeout_add(10, [](gpointer data) -> gboolean {
      static_cast<MainLoopWatch*>(data)->tick();
      return G_SOURCE_CONTINUE;
    }, this);
  }
  ~MainLoopWatch() { g_source_remove(source_); }
  std::chrono::milliseconds longestGap() const { return longest_; }

 private:
  void tick() {
    const auto now = Clock::now();
    longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_));
    last_ = now;
  }
  guint source_ = 0;
  Clock::time_point last_ = Clock::now();
  std::chrono::milliseconds longest_{0};
};

GtkWindow* findPrompt() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
        g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), "Empreinte digitale") == 0)
      found = GTK_WINDOW(w->data);
  g_list_free(windows);
  return found;
}

constexpr const char* consoleTitle = "services-test console";

// Asks whether a check can be made, and turns the loop until the answer (bounded): -1 if none came.
int askAvailable() {
  int answer = -1;
  la_available([](int available, void* data) { *static_cast<int*>(data) = available; }, &answer);
  test::turnUntil([&] { return answer != -1; }, 20);
  return answer;
}

// Runs calls in the page, un-awaited one after the other, while the page's own 10 ms timer runs:
// their values, and the page timer's longest gap in milliseconds.
const char* callsWithTimer = R"JS(
  let last = performance.now(), longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 10);
  const settle = p => p.then(v => ({ value: v }), e => ({ rejected: String(e) }));
  const values = await Promise.all(CALLS.map(settle));
  clearInterval(timer);
  return [values, Math.round(longest)];
)JS";

class ServicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A private system bus of the test's own; its session bus is a private one too, without a
    // keyring (CTest runs the test under dbus-run-session).
    systemBus = new FixtureProcess({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"});
    setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus->firstLine().c_str(), 1);
    home = new test::TempDir;
    setenv("HOME", home->path().c_str(), 1);
    log = new test::TempDir;
    console = new FixtureProcess({test::python, test::fixtures + "/https_fixture.py",
                                  test::certs + "/server.pem", test::certs + "/server-key.pem",
                                  log->path() + "/console.log"});
  }
  static void TearDownTestSuite() {
    delete console;
    delete log;
    delete home;
    delete systemBus;
  }

  void openConsole() {
    page = std::make_unique<test::PageHarness>();
    bindTouchID(page->host(), base() + "/console?app=1&t=1");
    page->load(base() + "/page/console");
  }
  // A valid key file at the console's key path: the stored key when the store has none.
  void writeKeyFile() {
    const std::string folder = home->path() + "/Library/Application Support/VantrelConsole";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/touchid-localhost.key", std::ios::binary) << key;
  }
  json run(const std::string& calls, int seconds) {
    std::string body = callsWithTimer;
    body.replace(body.find("CALLS"), 5, "[" + calls + "]");
    return json::parse(page->call(body, seconds));
  }

  static std::string base() { return "https://localhost:" + console->firstLine(); }

  static inline FixtureProcess* systemBus = nullptr;
  static inline test::TempDir* home = nullptr;
  static inline test::TempDir* log = nullptr;
  static inline FixtureProcess* console = nullptr;
  std::unique_ptr<test::PageHarness> page;
};

// Nothing on the main thread waits for a daemon: the window and the page keep running while the
// answers take their few seconds, and each call gets the answer of a refusing service.
TEST_F(ServicesTest, AHungFingerprintDaemonNeverFreezesTheWindow) {
  FixtureProcess fprintd({test::python, test::fixtures + "/silent_service.py", "system",
                          "net.reactivated.Fprint"});
  openConsole();
  MainLoopWatch watch;
  const json got = run("vtlTouchState(), vtlTouchSave('" + key + "'), vtlTouchState()", 60);
  EXPECT_EQ(got[0], json::parse(R"([{"value":"none"},{"value":false},{"value":"none"}])"));
  EXPECT_LT(got[1].get<int>(), 1000) << "the page's timer stalled";
  EXPECT_LT(watch.longestGap().count(), 1000) << "the main loop stalled";
}

TEST_F(ServicesTest, AHungSecretServiceAnswersAsARefusingOne) {
  FixtureProcess secrets({test::python, test::fixtures + "/silent_service.py", "session",
                          "org.freedesktop.secrets"});
  PassingService passing;
  fingerprint::installService(&passing);
  openConsole();
  MainLoopWatch watch;
  const json got = run("vtlTouchState(), vtlTouchSave('" + key + "'), vtlTouchForget()", 60);
  fingerprint::installService(nullptr);
  EXPECT_EQ(got[0], json::parse(R"([{"value":"off"},{"rejected":"Le trousseau de clés ne répond pas."},
                                    {"value":false}])"));
  EXPECT_LT(got[1].get<int>(), 1000) << "the page's timer stalled";
  EXPECT_LT(watch.longestGap().count(), 1000) << "the main loop stalled";
}

TEST_F(ServicesTest, NoQueuedCallRunsOnceTheWindowCloses) {
  openConsole();
  int started = 0;
  GtkWidget* window = GTK_WIDGET(page->window());
  // The first call closes the window, as the user would while calls wait their turn.
  page->host().bind("closeWhileServed", [&](const binding::Json&, binding::Completion complete) {
    if (++started == 1) gtk_widget_destroy(window);
    complete(binding::Outcome{true, "null"});
  });
  webkit_web_view_evaluate_javascript(page->view(),
                                      "for (let i = 0; i < 50; i++) closeWhileServed();", -1,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  test::turnUntil([&] { return started > 0; }, 20);
  test::turnUntil([] { return false; }, 1);  // time for anything still queued to run
  EXPECT_EQ(started, 1);
}

// The person closes the console while the prompt shows: through the window manager's close
// button (the prompt above it must not swallow that request), or as the program itself would.
TEST_F(ServicesTest, ClosingDuringACheckEndsItAndReleasesTheReader) {
  enum class Close { WindowManager, Destroy };
  for (const Close how : {Close::WindowManager, Close::Destroy}) {
    SCOPED_TRACE(how == Close::WindowManager ? "window manager" : "destroy");
    const std::string fprintdLog = log->path() + "/fprintd.log";
    std::remove(fprintdLog.c_str());
    FixtureProcess fprintd({test::python, test::fixtures + "/mock_fprintd.py", "hold", fprintdLog});
    // A Secret Service that never answers: the key is read from its file once the store's time
    // limit has passed. (With none at all, the lookup would start a real keyring by activation,
    // which would outlive the test.)
    FixtureProcess secrets({test::python, test::fixtures + "/silent_service.py", "session",
                            "org.freedesktop.secrets"});
    writeKeyFile();
    openConsole();
    page->host().setSize(900, 700, SizeHint::None);  // closable, as the console's window is
    page->host().setTitle(consoleTitle);
    ASSERT_EQ(askAvailable(), 1);
    // A check waits, and calls wait their turn behind it.
    page->host().bind("queuedBehind", [&](const binding::Json&, binding::Completion complete) {
      ADD_FAILURE() << "a queued call ran after the close";
      complete(binding::Outcome{true, "null"});
    });
    webkit_web_view_evaluate_javascript(page->view(), "vtlTouchKey();", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    // The prompt shows; the user then closes the console window, and the host's loop ends.
    struct Closer {
      GtkWidget* window;
      WebKitWebView* view;
      Close how;
      Clock::time_point closedAt{};
    } closer{GTK_WIDGET(page->window()), page->view(), how};
    const guint poll = g_timeout_add(20, [](gpointer data) -> gboolean {
      auto* closer = static_cast<Closer*>(data);
      if (!findPrompt()) return G_SOURCE_CONTINUE;
      closer->closedAt = Clock::now();
      if (closer->how == Close::Destroy) {
        gtk_widget_destroy(closer->window);
        return G_SOURCE_REMOVE;
      }
      // Served inside the check's wait, had it not been refused at once: a second check asked
      // for meanwhile, and a call that then waits behind it.
      webkit_web_view_evaluate_javascript(closer->view, "vtlTouchKey(); queuedBehind();", -1,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      const gchar* argv[] = {"wmctrl", "-F", "-c", consoleTitle, nullptr};
      g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                    nullptr, nullptr, nullptr);
      return G_SOURCE_REMOVE;
    }, &closer);
    const guint bound = g_timeout_add_seconds(20, [](gpointer) -> gboolean { std::abort(); }, nullptr);
    page->host().run();
    const auto returnedAfter = Clock::now() - closer.closedAt;
    g_source_remove(bound);
    if (closer.closedAt == Clock::time_point{}) g_source_remove(poll);

    EXPECT_LT(returnedAfter, std::chrono::seconds(1));
    EXPECT_EQ(findPrompt(), nullptr);
    const auto calls = [&] { return test::readLines(fprintdLog); };
    EXPECT_TRUE(test::turnUntil([&] {
      auto c = calls();
      return std::find(c.begin(), c.end(), "Release") != c.end();
    }, 10)) << "the reader was not released";
    test::turnUntil([] { return false; }, 1);
    EXPECT_EQ(findPrompt(), nullptr) << "a prompt appeared after the close";
    // Once the window has gone, no check starts at all.
    EXPECT_EQ(la_auth("après la fermeture"), 0);
    const auto lines = calls();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Claim"), 1);
    page.reset();
  }
}

}  // namespace
}  // namespace vtl
