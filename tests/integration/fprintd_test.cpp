// The fingerprint check against a scripted fprintd on a private system bus, with its prompt
// shown under Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>

#include "cmd/console/native.h"
#include "platform/main_turn.h"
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

class FprintdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus = new FixtureProcess({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"});
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->firstLine().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() { delete bus; }

  void startMock(const std::string& scenario) {
    mock = std::make_unique<FixtureProcess>(std::vector<std::string>{
        test::python, test::fixtures + "/mock_fprintd.py", scenario, log()});
  }
  std::string log() const { return dir.path() + "/fprintd.log"; }
  std::vector<std::string> calls() const { return test::readLines(log()); }
  bool called(const std::string& method) const {
    auto c = calls();
    return std::find(c.begin(), c.end(), method) != c.end();
  }

  // The answer is kept current in the background, from fprintd's comings and goings: it settles
  // on the service now running, while asking it never waits.
  static bool availabilitySettlesOn(int expected) {
    return turnMainContextUntil([&] { return la_available() == expected; }, 10000);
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

  static inline FixtureProcess* bus = nullptr;
  test::TempDir dir;
  std::unique_ptr<FixtureProcess> mock;
};

TEST_F(FprintdTest, ScenariosAndTheirAnswers) {
  struct Case {
    const char* scenario;
    int available;
    int passes;
    int prompt;  // 1 shown, 0 never shown, -1 either (a result that comes at once may beat it)
    bool stopsAndReleases;
  };
  const Case cases[] = {
      {"match", 1, 1, 1, true},
      {"no-match", 1, 0, 1, true},
      {"retry-match", 1, 1, 1, true},
      {"early-match", 1, 1, -1, true},
      {"vanish", 1, 0, 1, false},
      {"no-device", 0, 0, 0, false},
      {"no-enrolled", 0, 0, 0, false},
      {"busy", 1, 0, 0, false},
      {"denied", 1, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    std::remove(log().c_str());
    startMock(c.scenario);
    EXPECT_TRUE(availabilitySettlesOn(c.available));
    bool promptSeen = false;
    EXPECT_EQ(checkWatchingPrompt(promptSeen), c.passes);
    if (c.prompt >= 0) {
      EXPECT_EQ(promptSeen, c.prompt == 1);
    }
    EXPECT_EQ(called("VerifyStop"), c.stopsAndReleases);
    if (c.stopsAndReleases) {
      EXPECT_TRUE(called("Release"));
    }
    // Whatever happened, the prompt is gone once the check has returned and the loop turned.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(findPrompt(), nullptr);
    mock.reset();
  }
}

TEST_F(FprintdTest, NoFprintdAtAll) {
  EXPECT_TRUE(availabilitySettlesOn(0));
  bool promptSeen = false;
  EXPECT_EQ(checkWatchingPrompt(promptSeen), 0);
  EXPECT_FALSE(promptSeen);
}

TEST_F(FprintdTest, ThePromptShowsTheReasonAndAnnulerEndsTheCheck) {
  startMock("hold");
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
  EXPECT_TRUE(called("VerifyStop"));
  EXPECT_TRUE(called("Release"));
}

}  // namespace
}  // namespace vtl
