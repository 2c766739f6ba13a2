// The page's key functions when the Secret Service asks the person about more than an unlock,
// leaves the bus or is replaced while its prompt shows, or holds one key path in two collections.
// The service is tests/fixtures/prompting_keyring.py, then gnome-keyring itself, on this test's
// private session bus, where nothing starts a Secret Service by activation: one that has gone
// stays gone. The fingerprint check always passes here.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cmd/console/touchid.h"
#include "platform/fingerprint/fingerprint.h"
#include "tests/support/fixture_process.h"
#include "tests/support/key_store_support.h"
#include "tests/support/page_harness.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

using nlohmann::json;
using test::ask;
using test::FixtureProcess;
using test::keyAttributes;
using test::storeIn;

// Each key is 64 lower-case hex digits, the exact shape that masked() hides. The three differ so
// that an answer shows which write it came from.
const std::string keyA(64, 'a');
const std::string keyB(64, 'b');
const std::string keyC(64, 'c');
const std::string login = "/org/freedesktop/secrets/collection/login";
const std::string old = "/org/freedesktop/secrets/collection/old";

// Keys never reach the test's output: failures show them masked.
std::string masked(const std::string& text) {
  // Only a full run of 64 digits is replaced, so a shorter piece of a key would pass through
  // unchanged.
  return std::regex_replace(text, std::regex("[0-9a-f]{64}"), "<key>");
}

class PassingService final : public fingerprint::Service {
 public:
  void canEvaluate(Answer answer) override { answer(true); }
  void evaluate(const std::string&, fingerprint::Reply reply) override {
    // The reply comes from another thread, possibly after evaluate() has returned. The lambda owns
    // the reply and captures nothing of this object, so the detached thread may outlive it.
    std::thread([reply = std::move(reply)] { reply(true); }).detach();
  }
};

// The unique name that owns org.freedesktop.secrets now, or "".
std::string secretsOwner() {
  GVariant* reply = ask("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetNameOwner", g_variant_new("(s)", "org.freedesktop.secrets"));
  if (!reply) return {};
  const gchar* owner = nullptr;
  // "&s" lends a pointer into the reply, so the name is copied before the reply is released.
  g_variant_get(reply, "(&s)", &owner);
  std::string name = owner;
  g_variant_unref(reply);
  return name;
}

// The process of the service that owns org.freedesktop.secrets now.
pid_t secretsOwnerPid() {
  // The bus itself answers this, so it works even while the service is busy with a prompt.
  GVariant* reply = ask("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"));
  if (!reply) return -1;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return static_cast<pid_t>(pid);
}

// How many items hold the key path, in every collection, locked or not.
int itemsFor(const std::string& keyPath) {
  GVariant* reply = ask("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                        "SearchItems", g_variant_new("(@a{ss})", keyAttributes(keyPath)));
  // -1 keeps a failed search apart from an empty one: the row that expects 0 items after a forget
  // cannot pass because nobody answered.
  if (!reply) return -1;
  // SearchItems returns two arrays, unlocked items first, then locked ones. Each child is a
  // reference of its own and is released separately.
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  const int count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
  g_variant_unref(locked);
  g_variant_unref(unlocked);
  g_variant_unref(reply);
  return count;
}

// settle() puts the page call in place of CALL. A rejection is turned into an ordinary result, so
// both endings come back as JSON that can be compared. String(e) leaves a plain string as it is,
// whereas an Error object would gain an "Error: " prefix.
const char* outcomeOf = R"JS(
  try { return { value: await CALL }; } catch (e) { return { rejected: String(e) }; }
)JS";

// The home folder, the log folder and the HTTPS server are shared by the suite; the page, the
// passing fingerprint service and the keyring belong to one test.
class KeyCallsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new test::TempDir;
    // HOME is set before any page is opened, because keyPath() expects the key path to lie under
    // this folder.
    setenv("HOME", home->path().c_str(), 1);
    log = new test::TempDir;
    console = new FixtureProcess({test::python, test::fixtures + "/https_fixture.py", test::certs + "/server.pem",
                                  test::certs + "/server-key.pem", log->path() + "/console.log"});
  }
  static void TearDownTestSuite() {
    delete console;
    delete log;
    delete home;
  }
  void SetUp() override {
    fingerprint::installService(&passing);
    page = std::make_unique<test::PageHarness>();
    // The first line the server prints is its port. The functions are bound before the page loads,
    // for an address on the same origin.
    const std::string base = "https://localhost:" + console->firstLine();
    bindTouchID(page->host(), base + "/console?app=1&t=1");
    page->load(base + "/page/console");
  }
  void TearDown() override {
    // The page goes first, while the services it may still be calling exist. The fingerprint
    // service is uninstalled last, before the fixture destroys `passing`, so no pointer to it
    // remains installed.
    page.reset();
    keyring.reset();
    fingerprint::installService(nullptr);
  }

  // How the promise of a page call settled, if it did within `seconds`.
  json settle(const std::string& call, int seconds) {
    std::string body = outcomeOf;
    body.replace(body.find("CALL"), 4, call);
    const std::string text = page->call(body, seconds);
    // Parsing does not throw here. Text that is not JSON comes back as a masked JSON string, which
    // equals none of the expected objects and so fails the comparison.
    json parsed = json::parse(text, nullptr, false);
    return parsed.is_discarded() ? json(masked(text)) : parsed;
  }
  void expectSettles(const std::string& call, const json& expected, int seconds) {
    const json got = settle(call, seconds);
    // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both values, keys
    // included, on failure.
    EXPECT_TRUE(got == expected) << masked(call) << " within " << seconds << " s: " << masked(got.dump())
                                 << ", expected " << masked(expected.dump());
  }

  void start(std::vector<std::string> options) {
    std::vector<std::string> argv = {test::python, test::fixtures + "/prompting_keyring.py", logFile()};
    argv.insert(argv.end(), options.begin(), options.end());
    // The log is removed so that calls() counts this service's lines alone; on the first start
    // there is none, and the failed removal is ignored.
    std::remove(logFile().c_str());
    // The new fixture is constructed before the assignment destroys the previous one.
    keyring = std::make_unique<FixtureProcess>(argv);
  }
  long calls(const std::string& name) const {
    const auto lines = test::readLines(logFile());
    // Whole lines are compared, so counting "Dismiss" takes in no longer line that merely contains
    // it.
    return std::count(lines.begin(), lines.end(), name);
  }
  std::string logFile() const { return log->path() + "/keyring.log"; }
  // This must match the path the console derives for a page on localhost; otherwise the seeded
  // items would be filed under a path the page never looks up.
  std::string keyPath() const {
    return home->path() + "/Library/Application Support/VantrelConsole/touchid-localhost.key";
  }

  static inline test::TempDir* home = nullptr;
  static inline test::TempDir* log = nullptr;
  static inline FixtureProcess* console = nullptr;
  PassingService passing;
  std::unique_ptr<test::PageHarness> page;
  std::unique_ptr<FixtureProcess> keyring;
};

const json off = {{"value", "off"}};
const json on = {{"value", "on"}};
// Without this overload a string literal would convert to bool rather than std::string, and
// value("") would mean {"value": true}.
json value(const char* v) { return {{"value", v}}; }
json value(const std::string& v) { return {{"value", v}}; }
json value(bool v) { return {{"value", v}}; }

TEST_F(KeyCallsTest, EveryPromptIsThePersonsAndEveryCallSettles) {
  enum class Seed { Nothing, Stored, StoredThenLocked, TwoCollections };
  // `then` runs after the call has settled and before the state is asked, so a save made there
  // counts in `state`. It may be null.
  struct Row {
    const char* what;
    std::vector<std::string> mode;
    Seed seed;
    std::string call;
    json expected;
    int bound;  // seconds
    std::function<void()> then;
    json state;  // what the next vtlTouchState() answers
  };
  // The bounds carry meaning. A prompt answered after 8 s with a bound of 20 s fails if the call
  // gives up early, while the 4 s bounds fail if a call lingers after its service has gone.
  const Row rows[] = {
      {"the service leaves the bus while its unlock prompt shows", {"--at-prompt", "leave"},
       Seed::StoredThenLocked, "vtlTouchKey()", value(""), 4, [&] { EXPECT_EQ(calls("left"), 1); }, off},
      {"the service is replaced while its unlock prompt shows; the new one serves the next calls",
       {"--at-prompt", "replace"}, Seed::StoredThenLocked, "vtlTouchKey()", value(""), 4,
       [&] {
         EXPECT_EQ(calls("replaced"), 1);
         expectSettles("vtlTouchSave('" + keyB + "')", value(true), 10);
       },
       on},
      {"an unlock completed, not dismissed, with the keyring still locked", {"--answer", "keep-locked",
       "--answer-after", "2"}, Seed::StoredThenLocked, "vtlTouchSave('" + keyB + "')",
       json{{"rejected", "Le trousseau de clés est verrouillé."}}, 5,
       [&] { EXPECT_EQ(calls("CreateItem"), 1) << "only the seed's"; }, off},
      {"a new item's prompt answered after 8 s", {"--create-prompt", "--answer", "unlock", "--answer-after", "8"},
       Seed::Nothing, "vtlTouchSave('" + keyA + "')", value(true), 20, nullptr, on},
      {"a deletion's prompt dismissed by the person", {"--delete-prompt", "--answer", "cancel", "--answer-after", "1"},
       Seed::Stored, "vtlTouchForget()", value(false), 10, [&] { EXPECT_EQ(calls("Dismiss"), 0); }, on},
      {"no default keyring: its creation's prompt answered after 8 s", {"--no-default", "--answer", "unlock",
       "--answer-after", "8"}, Seed::Nothing, "vtlTouchSave('" + keyA + "')", value(true), 20,
       [&] { EXPECT_EQ(calls("CreateCollection"), 1); }, on},
      {"two collections hold the key path: the default's is read, a save leaves one",
       {"--second-collection"}, Seed::TwoCollections, "vtlTouchKey()", value(keyA), 10,
       [&] {
         // Two items were seeded, so a count of 1 shows that the save also cleared the duplicate,
         // and reading keyC shows that the survivor is the new one.
         expectSettles("vtlTouchSave('" + keyC + "')", value(true), 10);
         EXPECT_EQ(itemsFor(keyPath()), 1);
         expectSettles("vtlTouchKey()", value(keyC), 10);
       },
       on},
      {"two collections hold the key path: a forget takes both", {"--second-collection"}, Seed::TwoCollections,
       "vtlTouchForget()", value(true), 10, [&] { EXPECT_EQ(itemsFor(keyPath()), 0); }, off},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    start(row.mode);
    // With keyB filed in `old` before keyA in `login`, a read that took the first match would
    // answer keyB, but the row expects keyA.
    if (row.seed == Seed::TwoCollections) storeIn(old, keyPath(), keyB);  // filed first, found first
    if (row.seed != Seed::Nothing) storeIn(login, keyPath(), keyA);
    if (row.seed == Seed::StoredThenLocked) {
      // Locking comes after seeding, since a write to a locked collection would itself need an
      // unlock. A failure here ends the whole test, not just the row.
      ASSERT_TRUE(test::lockLoginCollection());
    }
    expectSettles(row.call, row.expected, row.bound);
    if (row.then) row.then();
    expectSettles("vtlTouchState()", row.state, 20);
  }
}

// gnome-keyring itself, its unlock prompt shown on the test's display by gcr's prompter, ends in a
// crash before the person answers: the call settles at once, and so does the next one.
TEST_F(KeyCallsTest, GnomeKeyringKilledWhileItsUnlockPromptShows) {
  // Declared before the daemon, so it is destroyed after it and the keyring's files outlast the
  // process using them.
  test::TempDir dir;
  const std::string runtime = dir.path() + "/runtime";
  std::filesystem::create_directory(runtime);
  // A runtime folder must be accessible to its owner alone; this replaces whatever mode the umask
  // gave.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // The daemon reads the login password from standard input, where a trailing newline would count
  // as part of it, hence printf %s.
  FixtureProcess daemon({"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_HOME=" + dir.path(), "/bin/sh",
                         "-c", "printf %s vtl-test | exec gnome-keyring-daemon --foreground --replace --unlock"
                               " --components=secrets"});
  // Nothing activates the service on demand, so a call made before the daemon owns the name would
  // find no store.
  ASSERT_TRUE(test::turnUntil([] { return !secretsOwner().empty(); }, 10));
  expectSettles("vtlTouchSave('" + keyA + "')", value(true), 20);
  ASSERT_TRUE(test::lockLoginCollection());

  // The promise is kept on the window and not awaited: the script returns at once, leaving the
  // test free to watch for the prompt and kill the daemon.
  page->call("window.pending = vtlTouchKey(); return true;");
  auto prompterShows = [] {
    gchar* out = nullptr;
    const gchar* argv[] = {"xdotool", "search", "--onlyvisible", "--class", "gcr-prompter", nullptr};
    g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                 nullptr, nullptr, &out, nullptr, nullptr, nullptr);
    // The window ids xdotool prints decide, not its exit status; `out` stays null if it could not
    // be started.
    const bool shows = out && *out;
    g_free(out);
    return shows;
  };
  ASSERT_TRUE(test::turnUntil(prompterShows, 20)) << "no unlock prompt showed";
  // The pid comes from the bus because the daemon was started through env and a shell. SIGKILL
  // leaves it no chance to end the prompt itself, so the call can only learn of the loss from the
  // bus.
  ASSERT_EQ(kill(secretsOwnerPid(), SIGKILL), 0);
  // The 3 s start after the kill, however long the prompt took to show.
  EXPECT_EQ(settle("window.pending", 3), value(""));
  expectSettles("vtlTouchState()", off, 10);
}

}  // namespace
}  // namespace vtl
