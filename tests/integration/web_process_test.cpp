// The console page's web process ends under it (killed here as the kernel's out-of-memory killer
// would): the console address is loaded again, a few times a minute at most (once only when it
// had not drawn its page), and what the ended document had open is settled: its fingerprint check
// cancelled, its dialogs closed, the keyring's prompt shown for its call dismissed.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "cmd/console/native.h"
#include "cmd/console/touchid.h"
#include "tests/support/fixture_process.h"
#include "tests/support/key_store_support.h"
#include "tests/support/page_harness.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

using test::FixtureProcess;

// The parent of a process, or 0.
pid_t parentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  char state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// Kills every web process of this test's web engine, as the out-of-memory killer would: the
// page's own among them. How many it killed.
int killWebProcesses() {
  int killed = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t up = parentOf(pid); up > 1; up = parentOf(up)) {
      if (up != getpid()) continue;
      killed += kill(pid, SIGKILL) == 0;
      break;
    }
  }
  closedir(proc);
  return killed;
}

GtkWindow* visibleTitled(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (gtk_widget_get_visible(GTK_WIDGET(w->data)) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), title) == 0)
      found = GTK_WINDOW(w->data);
  g_list_free(windows);
  return found;
}

GtkWindow* dialogOf(GtkWindow* parent) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
        gtk_window_get_transient_for(GTK_WINDOW(w->data)) == parent)
      found = GTK_WINDOW(w->data);
  g_list_free(windows);
  return found;
}

class WebProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    systemBus = new FixtureProcess({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"});
    setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus->firstLine().c_str(), 1);
    home = new test::TempDir;
    setenv("HOME", home->path().c_str(), 1);
    log = new test::TempDir;
    server = new FixtureProcess({test::python, test::fixtures + "/https_fixture.py", test::certs + "/server.pem",
                                 test::certs + "/server-key.pem", log->path() + "/console.log"});
  }
  static void TearDownTestSuite() {
    delete server;
    delete log;
    delete home;
    delete systemBus;
  }

  void openConsole() {
    page = std::make_unique<test::PageHarness>();
    page->host().setTitle("web-process-test");
    page->host().setSize(1000, 700, SizeHint::None);
    vtl_delegate(page->window());
    bindTouchID(page->host(), base() + "/console?app=1&t=1");
    page->load(base() + "/page/console");
  }
  // How many times the console page has been asked for.
  static long consoleLoads() {
    const auto lines = test::readLines(log->path() + "/console.log");
    return std::count(lines.begin(), lines.end(), "/page/console");
  }
  // The page after a reload: its load seen by the server, and its functions there to answer
  // within `answerSeconds`.
  void expectReloaded(long loadsBefore, int answerSeconds = 20) {
    EXPECT_TRUE(test::turnUntil([&] { return consoleLoads() > loadsBefore; }, 20)) << "not reloaded";
    EXPECT_TRUE(test::turnUntil([&] {
      return page->call("return typeof vtlTouchState;", 2) == R"("function")";
    }, 20));
    const std::string state = page->call("return await vtlTouchState();", answerSeconds);
    EXPECT_TRUE(state == R"("off")" || state == R"("none")") << state;
  }
  static std::string base() { return "https://localhost:" + server->firstLine(); }

  static inline FixtureProcess* systemBus = nullptr;
  static inline test::TempDir* home = nullptr;
  static inline test::TempDir* log = nullptr;
  static inline FixtureProcess* server = nullptr;
  std::unique_ptr<test::PageHarness> page;
};

TEST_F(WebProcessTest, TheConsoleComesBackAndWhatTheEndedPageOpenedGoes) {
  enum class Open { Nothing, FingerprintCheck, Alert, KeyringPrompt };
  struct Row {
    const char* what;
    Open open;
  };
  const Row rows[] = {
      {"an idle page", Open::Nothing},
      {"a fingerprint check waiting for the person", Open::FingerprintCheck},
      {"an alert showing", Open::Alert},
      {"the keyring's unlock prompt showing, the person away", Open::KeyringPrompt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string fprintdLog = log->path() + "/fprintd.log";
    std::remove(fprintdLog.c_str());
    std::unique_ptr<FixtureProcess> fprintd;
    if (row.open == Open::FingerprintCheck) {
      fprintd = std::make_unique<FixtureProcess>(
          std::vector<std::string>{test::python, test::fixtures + "/mock_fprintd.py", "hold", fprintdLog});
      // A key file: the stored key, so that vtlTouchKey() asks for the finger.
      const std::string folder = home->path() + "/Library/Application Support/VantrelConsole";
      std::filesystem::create_directories(folder);
      std::ofstream(folder + "/touchid-localhost.key", std::ios::binary) << std::string(64, 'd');
    }
    const std::string keyringLog = log->path() + "/keyring.log";
    std::remove(keyringLog.c_str());
    std::unique_ptr<FixtureProcess> keyring;
    auto keyringCalls = [&](const std::string& name) {
      const auto calls = test::readLines(keyringLog);
      return std::count(calls.begin(), calls.end(), name);
    };
    if (row.open == Open::KeyringPrompt) {
      keyring = std::make_unique<FixtureProcess>(std::vector<std::string>{
          test::python, test::fixtures + "/prompting_keyring.py", keyringLog, "--answer-after", "60"});
      secret_service_disconnect();  // no service stood behind the earlier rows' calls
      const std::string keyPath = home->path() + "/Library/Application Support/VantrelConsole/touchid-localhost.key";
      ASSERT_FALSE(test::storeKey(keyPath, test::makeKey('e')).has_value());
      ASSERT_TRUE(test::lockLoginCollection());
    }
    openConsole();
    const long loads = consoleLoads();
    if (row.open == Open::FingerprintCheck) {
      // The check's wait turns the loop from inside the call: the prompt is watched, and the web
      // process killed, from a source that runs inside that wait.
      int killed = -1;
      const guint poll = g_timeout_add(20, [](gpointer data) -> gboolean {
        if (!visibleTitled("Empreinte digitale")) return G_SOURCE_CONTINUE;
        *static_cast<int*>(data) = killWebProcesses();
        return G_SOURCE_REMOVE;
      }, &killed);
      page->host().evaluate("vtlTouchKey();");
      if (!test::turnUntil([&] { return killed >= 0; }, 30)) g_source_remove(poll);
      ASSERT_GT(killed, 0) << "no prompt showed";
    } else if (row.open == Open::KeyringPrompt) {
      // The key's read waits for the person to unlock the keyring; nothing turns the loop from
      // inside the call.
      page->host().evaluate("vtlTouchKey();");
      ASSERT_TRUE(test::turnUntil([&] { return keyringCalls("Prompt") == 1; }, 20)) << "no prompt showed";
      ASSERT_GT(killWebProcesses(), 0);
    } else {
      if (row.open == Open::Alert) {
        page->host().evaluate("alert('encore là ?');");
        ASSERT_TRUE(test::turnUntil([&] { return dialogOf(page->window()) != nullptr; }, 20));
      }
      ASSERT_GT(killWebProcesses(), 0);
    }
    if (row.open == Open::FingerprintCheck) {
      EXPECT_TRUE(test::turnUntil([] { return visibleTitled("Empreinte digitale") == nullptr; }, 10))
          << "the prompt stayed";
      EXPECT_TRUE(test::turnUntil([&] {
        const auto calls = test::readLines(fprintdLog);
        return std::find(calls.begin(), calls.end(), "Release") != calls.end();
      }, 10)) << "the reader was not released";
      std::filesystem::remove_all(home->path() + "/Library");
    }
    if (row.open == Open::Alert) {
      EXPECT_TRUE(test::turnUntil([&] { return dialogOf(page->window()) == nullptr; }, 10)) << "the alert stayed";
    }
    if (row.open == Open::KeyringPrompt) {
      EXPECT_TRUE(test::turnUntil([&] { return keyringCalls("Dismiss") == 1; }, 5)) << "the prompt stayed";
      // The reloaded page's calls are served at once, not after the ended page's prompt.
      expectReloaded(loads, 5);
      EXPECT_EQ(keyringCalls("Prompt"), 1);
    } else {
      expectReloaded(loads);
    }
    page.reset();
    if (keyring) {
      keyring.reset();
      secret_service_disconnect();
    }
  }
}

// A page that ends its web process again at once is not reloaded in a tight loop: three reloads
// at once, then the next waits until a minute has passed since the first.
TEST_F(WebProcessTest, AtMostThreeReloadsAMinute) {
  // Each process has drawn its page: it lived on past the five seconds' settling after the commit
  // (an end sooner is taken as a drawing that failed, with one more try).
  const auto drawn = [] { test::turnUntil([] { return false; }, 6); };
  openConsole();
  for (int reload = 1; reload <= 3; ++reload) {
    SCOPED_TRACE(reload);
    drawn();
    const long loads = consoleLoads();
    ASSERT_GT(killWebProcesses(), 0);
    expectReloaded(loads);
  }
  drawn();
  const long loads = consoleLoads();
  ASSERT_GT(killWebProcesses(), 0);
  test::turnUntil([] { return false; }, 5);
  EXPECT_EQ(consoleLoads(), loads) << "a fourth reload within the minute";
}

// A web process that ends before its page was drawn (one that cannot start, or whose drawing
// fails at once) gets one more load, then none: it is not started again and again.
TEST_F(WebProcessTest, OneMoreLoadForAProcessThatNeverDrewItsPage) {
  page = std::make_unique<test::PageHarness>();
  page->host().setTitle("web-process-test");
  page->host().setSize(1000, 700, SizeHint::None);
  const std::string silent = "/silent/health";  // asked for, never answered: nothing commits
  const auto asked = [&] {
    const auto lines = test::readLines(log->path() + "/console.log");
    return std::count(lines.begin(), lines.end(), silent);
  };
  const long before = asked();
  page->host().navigate(base() + silent);
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    ASSERT_TRUE(test::turnUntil([&] { return asked() - before >= load; }, 20)) << "not loaded";
    ASSERT_GT(killWebProcesses(), 0);
  }
  test::turnUntil([] { return false; }, 5);
  EXPECT_EQ(asked() - before, 2) << "loaded again after the second process never drew";
  EXPECT_NE(visibleTitled("web-process-test"), nullptr);
}

}  // namespace
}  // namespace vtl
