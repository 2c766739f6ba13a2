// The fingerprint check against a scripted fprintd, started by a private system bus and exiting
// when idle, with its prompt shown under Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cmd/console/native.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/main_turn.h"
#include "tests/support/fixture_process.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

using test::FixtureProcess;

constexpr const char* promptTitle = "Empreinte digitale";

GtkWindow* findPrompt() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
        g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), promptTitle) == 0)
      found = GTK_WINDOW(w->data);
  g_list_free(windows);
  return found;
}

GtkWidget* findNamed(GtkWidget* root, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = findNamed(GTK_WIDGET(c->data), name);
  g_list_free(children);
  return found;
}

// Asks whether a check can be made, and turns the loop until the answer (bounded): -1 if none came.
int askAvailable() {
  int answer = -1;
  la_available([](int available, void* data) { *static_cast<int*>(data) = available; }, &answer);
  turnMainContextUntil([&] { return answer != -1; }, 10000);
  return answer;
}

// fprintd as a desktop has it: bus-activated on a private system bus (a .service file that starts
// our mock with the scenario of the moment), exiting after a second without calls.
class FprintdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    busDir = new test::TempDir;
    std::filesystem::create_directories(busDir->path() + "/services");
    const std::string config = busDir->path() + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                             "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>system</type>"
                             "<listen>unix:path=" << busDir->path() << "/bus</listen>"
                             "<servicedir>" << busDir->path() << "/services</servicedir>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // Set first: the bus passes its environment on to the services it starts.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + busDir->path() + "/bus").c_str(), 1);
    bus = new FixtureProcess({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork",
                              "--print-address"});
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    delete bus;
    delete busDir;
  }
  // Each test starts with no fprintd running, as after an idle spell.
  void TearDown() override {
    EXPECT_TRUE(turnMainContextUntil([] { return !fprintdRunning(); }, 10000))
        << "fprintd did not exit when idle";
    std::remove(serviceFile().c_str());
  }

  // fprintd can now be started by the bus, with this scenario.
  void install(const std::string& scenario) {
    std::ofstream(busDir->path() + "/scenario") << scenario;
    std::ofstream(serviceFile()) << "[D-BUS Service]\nName=net.reactivated.Fprint\nExec="
                                 << test::python << " " << test::fixtures << "/mock_fprintd.py @"
                                 << busDir->path() << "/scenario " << log() << " 1\n";
  }
  static std::string serviceFile() { return busDir->path() + "/services/net.reactivated.Fprint.service"; }
  static bool fprintdRunning() {
    GObjectPtr<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
    GVariantPtr reply(g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "net.reactivated.Fprint"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    gboolean owned = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &owned);
    return owned;
  }
  std::string log() const { return dir.path() + "/fprintd.log"; }
  std::vector<std::string> calls() const { return test::readLines(log()); }
  bool called(const std::string& method) const {
    auto c = calls();
    return std::find(c.begin(), c.end(), method) != c.end();
  }

  // Runs one check while watching whether its prompt is shown, however briefly.
  int checkWatchingPrompt(bool& promptSeen) {
    promptSeen = false;
    const guint signal = g_signal_lookup("show", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer seen) -> gboolean {
          auto* widget = g_value_get_object(&values[0]);
          if (GTK_IS_WINDOW(widget) &&
              g_strcmp0(gtk_window_get_title(GTK_WINDOW(widget)), promptTitle) == 0)
            *static_cast<bool*>(seen) = true;
          return TRUE;
        },
        &promptSeen, nullptr);
    const int result = la_auth("vous connecter à la console Vantrel");
    g_signal_remove_emission_hook(signal, hook);
    return result;
  }

  static inline test::TempDir* busDir = nullptr;
  static inline FixtureProcess* bus = nullptr;
  test::TempDir dir;
};

// Every row starts with fprintd gone after an idle spell: availability is asked at the call, and
// the bus starts fprintd to answer it.
TEST_F(FprintdTest, ScenariosAndTheirAnswers) {
  struct Case {
    const char* scenario;
    int available;
    int passes;
    int prompt;  // 1 shown, 0 never shown, -1 either (a result that comes at once may beat it)
    bool stops;     // VerifyStop was called
    bool releases;  // Release was called, at the latest soon after the check returned
  };
  const Case cases[] = {
      {"match", 1, 1, 1, true, true},
      {"no-match", 1, 0, 1, true, true},
      {"retry-match", 1, 1, 1, true, true},
      {"early-match", 1, 1, -1, true, true},
      {"match-before-claim", 1, 0, 1, true, true},
      {"foreign-match", 1, 0, 1, true, true},
      {"late-claim", 1, 0, 0, false, true},
      {"vanish", 1, 0, 1, false, false},
      {"no-device", 0, 0, 0, false, false},
      {"no-enrolled", 0, 0, 0, false, true},
      {"busy", 1, 0, 0, false, false},
      {"denied", 1, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    std::remove(log().c_str());
    install(c.scenario);
    EXPECT_EQ(askAvailable(), c.available);
    ASSERT_TRUE(turnMainContextUntil([] { return !fprintdRunning(); }, 10000))
        << "fprintd did not exit when idle";
    bool promptSeen = false;
    EXPECT_EQ(checkWatchingPrompt(promptSeen), c.passes);
    if (c.prompt >= 0) {
      EXPECT_EQ(promptSeen, c.prompt == 1);
    }
    // The answer comes first; the reader's clean-up follows.
    if (c.releases) {
      EXPECT_TRUE(turnMainContextUntil([&] { return called("Release"); }, 10000));
    } else {
      EXPECT_FALSE(called("Release"));
    }
    EXPECT_EQ(called("VerifyStop"), c.stops);
    // Whatever happened, the prompt is gone once the check has returned and the loop turned.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(findPrompt(), nullptr);
    ASSERT_TRUE(turnMainContextUntil([] { return !fprintdRunning(); }, 10000))
        << "fprintd did not exit when idle";
  }
}

TEST_F(FprintdTest, NoFprintdAtAll) {
  EXPECT_EQ(askAvailable(), 0);
  bool promptSeen = false;
  EXPECT_EQ(checkWatchingPrompt(promptSeen), 0);
  EXPECT_FALSE(promptSeen);
}

TEST_F(FprintdTest, ThePromptShowsTheReasonAndAnnulerEndsTheCheck) {
  install("hold");
  struct Seen {
    std::string reason;
    bool clicked = false;
  } seen;
  const guint watch = g_timeout_add(10, [](gpointer data) -> gboolean {
    auto* seen = static_cast<Seen*>(data);
    GtkWindow* prompt = findPrompt();
    if (!prompt || seen->clicked) return G_SOURCE_CONTINUE;
    seen->reason = gtk_label_get_text(GTK_LABEL(findNamed(GTK_WIDGET(prompt), "reason")));
    GtkWidget* cancel = findNamed(GTK_WIDGET(prompt), "cancel");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Annuler");
    gtk_button_clicked(GTK_BUTTON(cancel));
    seen->clicked = true;
    return G_SOURCE_CONTINUE;
  }, &seen);
  const char* reason = "activer la connexion Touch ID à la console Vantrel — « test »";
  EXPECT_EQ(la_auth(reason), 0);
  g_source_remove(watch);
  EXPECT_TRUE(seen.clicked);
  EXPECT_EQ(seen.reason, reason);
  EXPECT_TRUE(turnMainContextUntil([&] { return called("Release"); }, 10000));
  EXPECT_TRUE(called("VerifyStop"));
}

}  // namespace
}  // namespace vtl
