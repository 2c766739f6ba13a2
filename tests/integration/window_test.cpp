// The window adaptation and the page dialogs, in a real window under Xvfb with openbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cmd/console/native.h"
#include "cmd/console/native_gtk.h"
#include "tests/support/fixture_process.h"
#include "tests/support/page_harness.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

using test::FixtureProcess;

// Sinking the floating reference gives the caller a reference of its own, so the view's memory
// outlasts any container it is put in; the caller must drop it with g_object_unref.
GtkWidget* newWebView() { return GTK_WIDGET(g_object_ref_sink(webkit_web_view_new())); }

TEST(WindowAdaptation, AWindowWithoutWebViewIsLeftAsItWas) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // The state found before the calls is what gets compared, not null, so the test holds even when
  // an earlier test in the same process has already adapted a window.
  const auto* activity = activityToken();
  const auto* delegate = dialogDelegate();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* label = gtk_label_new("rien");
  gtk_container_add(GTK_CONTAINER(window), label);
  vtl_delegate(window);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(window)), label);
  // A null window must be accepted and, like the window without a web view, change nothing.
  vtl_delegate(nullptr);
  // Neither call took an activity or installed a delegate.
  EXPECT_EQ(activityToken(), activity);
  EXPECT_EQ(dialogDelegate(), delegate);
  gtk_widget_destroy(window);
}

TEST(WindowAdaptation, FindWebViewIsPreOrderFirstMatch) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* a = newWebView();
  GtkWidget* b = newWebView();
  GtkWidget* c = newWebView();
  // outer: [ inner: [ label, deep: [ a ] ], b ]   and a lone web view c.
  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* deep = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(deep), a);
  gtk_container_add(GTK_CONTAINER(inner), gtk_label_new("x"));
  gtk_container_add(GTK_CONTAINER(inner), deep);
  gtk_container_add(GTK_CONTAINER(outer), inner);
  gtk_container_add(GTK_CONTAINER(outer), b);
  GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(empty), gtk_label_new("y"));

  struct Case {
    GtkWidget* root;
    GtkWidget* found;
    const char* what;
  };
  // In the outer case a sits three levels down and b only one, yet a is expected: the search
  // finishes inner, with its label and deep, before it looks at b. A level-by-level search would
  // return b and fail here.
  const Case cases[] = {
      {c, c, "the root itself"},
      {deep, a, "a direct child"},
      {outer, a, "the earlier sibling's whole subtree before the next sibling"},
      {b, b, "a web view with no web view inside"},
      {empty, nullptr, "no web view"},
      {nullptr, nullptr, "no widget"},
  };
  for (const auto& k : cases) EXPECT_EQ(GTK_WIDGET(find_web_view(k.root)), k.found) << k.what;
  // The two roots still float, so each is sunk first to give the final unref a reference to
  // release. Destroying a root takes its whole subtree with it, but a and b stay allocated through
  // the references from newWebView.
  for (GtkWidget* w : {outer, empty}) g_object_ref_sink(w), gtk_widget_destroy(w), g_object_unref(w);
  // Last, because the loop above still reaches a and b through their boxes. The view c was never
  // in a container, so this is its only release.
  for (GtkWidget* w : {a, b, c}) g_object_unref(w);
}

// One fixture server serves the whole suite, while each test gets a fresh window and page. Dialog
// tests first arm a timer with answerNextDialog, then make the page open the dialog; the timer
// fires while the main loop turns and answers it.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first because the server's log path lies inside it; the teardown goes in
    // the reverse order for the same reason.
    dir = new test::TempDir;
    server = new FixtureProcess({test::python, test::fixtures + "/https_fixture.py",
                                 test::certs + "/server.pem", test::certs + "/server-key.pem",
                                 dir->path() + "/server.log"});
  }
  static void TearDownTestSuite() {
    delete server;
    delete dir;
  }
  void SetUp() override {
    page = std::make_unique<test::PageHarness>();
    // clickPage finds the window by this exact title, so the two must change together. The size
    // below keeps its click point, 300 by 300, inside the window.
    page->host().setTitle("window-test");
    page->host().setSize(1000, 700, SizeHint::None);
    // Done before the load, so no script of the page runs in a window that has not been adapted
    // yet.
    vtl_delegate(page->window());
    page->load("https://localhost:" + server->firstLine() + "/page/dialogs");
  }

  // Waits for the next dialog transient for the console window and hands it to `act`.
  void answerNextDialog(std::function<void(GtkWindow*)> act) {
    struct Pending {
      GtkWindow* parent;
      std::function<void(GtkWindow*)> act;
    };
    // On the heap because this function returns before the timer first fires. The destroy notify
    // given with the timer frees it once the source is removed.
    auto* pending = new Pending{page->window(), std::move(act)};
    // Must be armed before the script that opens the dialog: confirm and alert hold up the script,
    // so page->call cannot return until something in the loop has answered.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, [](gpointer data) -> gboolean {
      auto* pending = static_cast<Pending*>(data);
      GList* windows = gtk_window_list_toplevels();
      GtkWindow* dialog = nullptr;
      for (GList* w = windows; w; w = w->next)
        if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
            gtk_window_get_transient_for(GTK_WINDOW(w->data)) == pending->parent)
          dialog = GTK_WINDOW(w->data);
      // Frees only the list; the windows in it belong to GTK, so the dialog pointer stays usable.
      g_list_free(windows);
      // No dialog yet, so look again in 20 ms. After one dialog has been handled the source goes
      // away, so every further dialog needs its own call.
      if (!dialog) return G_SOURCE_CONTINUE;
      EXPECT_TRUE(gtk_window_get_modal(dialog));
      pending->act(dialog);
      return G_SOURCE_REMOVE;
    }, pending, [](gpointer data) { delete static_cast<Pending*>(data); });
  }

  // A real pointer click in the middle of the page, through the X server as a user's would come
  // (a file input opens only on a user's gesture; GDK's own simulation sends synthetic events).
  void clickPage() {
    // GLib starts the command without a shell, so sh is named explicitly to get the substitution
    // and the pipe. The anchors in the pattern keep out windows whose title merely contains this
    // one, and the coordinates count from the window's corner, not the screen's.
    const std::string command =
        "sh -c 'xdotool mousemove --window $(xdotool search --name ^window-test$ | head -n 1) "
        "300 300 click 1'";
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr));
  }

  static void click(GtkWindow* dialog, int response) {
    // Goes through the real button, so a dialog that offers none for this response fails the test
    // instead of receiving a response no user could give.
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
  }
  // The chooser loads its folder asynchronously: select (again) until the selection holds every
  // file, then send it.
  static void chooseAndSend(GtkWindow* dialog, std::vector<std::string> files) {
    // From the files' own folder: selecting a file elsewhere first moves there and starts afresh.
    gchar* folder = g_path_get_dirname(files.front().c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
    g_free(folder);
    struct Wait {
      GtkWindow* dialog;
      std::vector<std::string> files;
    };
    // The work is left to a timer of its own because the folder can only load once the caller,
    // itself a timer callback, has returned to the loop.
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, [](gpointer data) -> gboolean {
      auto* wait = static_cast<Wait*>(data);
      // The dialog has ended some other way, so stop polling. The pointer is still valid here
      // because Wait holds a reference to the dialog.
      if (!gtk_widget_get_visible(GTK_WIDGET(wait->dialog))) return G_SOURCE_REMOVE;
      auto* chooser = GTK_FILE_CHOOSER(wait->dialog);
      // One file is selected by name; several by selecting the whole folder, which holds just them
      // (the widget drops earlier names when told of several before its folder has loaded).
      if (wait->files.size() == 1) gtk_file_chooser_select_filename(chooser, wait->files[0].c_str());
      else gtk_file_chooser_select_all(chooser);
      // Both the list and the names in it are handed over to the caller, hence the full free
      // below.
      GSList* chosen = gtk_file_chooser_get_filenames(chooser);
      const size_t count = g_slist_length(chosen);
      g_slist_free_full(chosen, g_free);
      // With two files wanted, a selection of none or one means another try in 20 ms; only at two
      // is the accept button clicked.
      if (count < wait->files.size()) return G_SOURCE_CONTINUE;
      click(wait->dialog, GTK_RESPONSE_ACCEPT);
      return G_SOURCE_REMOVE;
    }, new Wait{GTK_WINDOW(g_object_ref(dialog)), std::move(files)}, [](gpointer data) {
      auto* wait = static_cast<Wait*>(data);
      // Runs whichever way the timer ends, and gives back the reference taken when Wait was built.
      g_object_unref(wait->dialog);
      delete wait;
    });
  }

  static std::string messageOf(GtkWindow* dialog) {
    gchar* text = nullptr;
    // g_object_get returns a copy of the string, which has to be freed; a null text is reported as
    // an empty string.
    g_object_get(dialog, "text", &text, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
  }

  static inline test::TempDir* dir = nullptr;
  static inline FixtureProcess* server = nullptr;
  std::unique_ptr<test::PageHarness> page;
};

TEST_F(WindowTest, TheWebViewSitsInAContainerWithTheFocus) {
  GtkWidget* container = gtk_bin_get_child(GTK_BIN(page->window()));
  ASSERT_TRUE(GTK_IS_BOX(container));
  GList* children = gtk_container_get_children(GTK_CONTAINER(container));
  ASSERT_EQ(g_list_length(children), 1u);
  EXPECT_EQ(children->data, page->view());
  g_list_free(children);
  EXPECT_EQ(gtk_window_get_focus(page->window()), GTK_WIDGET(page->view()));
  EXPECT_NE(activityToken(), nullptr);
  EXPECT_NE(dialogDelegate(), nullptr);

  // The window starts at 1000 by 700, so the first size shrinks it and the second enlarges it: the
  // view has to follow both ways.
  for (auto [w, h] : {std::pair{700, 500}, std::pair{1200, 800}}) {
    gtk_window_resize(page->window(), w, h);
    // A resize is only a request; the new allocations arrive after the window manager and GTK's
    // layout have had their turns.
    test::turnUntil([&] {
      GtkAllocation box, view;
      gtk_widget_get_allocation(container, &box);
      gtk_widget_get_allocation(GTK_WIDGET(page->view()), &view);
      return box.width == w && box.height == h && view.width == box.width &&
             view.height == box.height;
    }, 5);
    // Measured afresh because the result of the wait is not checked: if it ran out, these
    // expectations fail and print the actual sizes.
    GtkAllocation box, view;
    gtk_widget_get_allocation(container, &box);
    gtk_widget_get_allocation(GTK_WIDGET(page->view()), &view);
    EXPECT_EQ(box.width, w);
    EXPECT_EQ(view.width, box.width);
    EXPECT_EQ(view.height, box.height);
  }
}

TEST_F(WindowTest, ConfirmationAnswers) {
  // The line break, both kinds of quote and the accented letters would reveal any escaping or
  // encoding loss between page and dialog.
  const std::string message = "Ligne 1 — « citée »\nLigne 2 \"x\" 'y'";
  struct Case {
    std::function<void(GtkWindow*)> answer;
    const char* result;
    const char* what;
  };
  std::string shown;
  const Case cases[] = {
      {[&](GtkWindow* d) { shown = messageOf(d); click(d, VTLDelegate::firstButtonResponse); }, "true", "OK"},
      {[](GtkWindow* d) { click(d, VTLDelegate::secondButtonResponse); }, "false", "Annuler"},
      {[](GtkWindow* d) { g_signal_emit_by_name(d, "close"); }, "false", "Escape"},
      {[](GtkWindow* d) { gtk_window_close(d); }, "false", "closing the dialog"},
  };
  for (const auto& c : cases) {
    answerNextDialog(c.answer);
    // Dumping the message as JSON yields a valid script literal, with the line break and double
    // quotes escaped. The answer comes back as JSON text too, hence the bare true or false.
    EXPECT_EQ(page->call("return confirm(" + nlohmann::json(message).dump() + ");"), c.result) << c.what;
  }
  // Filled in by the first case only, the one that clicks OK.
  EXPECT_EQ(shown, message);
}

TEST_F(WindowTest, ConfirmationButtonsAreOkThenAnnuler) {
  answerNextDialog([](GtkWindow* d) {
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), VTLDelegate::firstButtonResponse);
    GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), VTLDelegate::secondButtonResponse);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "OK");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Annuler");
    // The labels are what is tested, but the dialog must still be answered, or the call below
    // would stay stuck in confirm.
    click(d, VTLDelegate::firstButtonResponse);
  });
  EXPECT_EQ(page->call("return confirm('?');"), "true");
}

TEST_F(WindowTest, AlertEndsHoweverItIsDismissed) {
  std::string shown;
  answerNextDialog([&](GtkWindow* d) { shown = messageOf(d); click(d, GTK_RESPONSE_OK); });
  // The returned word shows that the script went on after the alert. Results are JSON text, so a
  // string keeps its quotes.
  EXPECT_EQ(page->call("alert('Alerte — « test »'); return 'after';"), R"("after")");
  EXPECT_EQ(shown, "Alerte — « test »");
  answerNextDialog([](GtkWindow* d) { gtk_window_close(d); });
  EXPECT_EQ(page->call("alert('x'); return 'closed';"), R"("closed")");
  answerNextDialog([](GtkWindow* d) { g_signal_emit_by_name(d, "close"); });
  EXPECT_EQ(page->call("alert('y'); return 'escaped';"), R"("escaped")");
}

// The chosen file is in the home folder, which the page's confined web process cannot see, and
// no document portal is on the bus: its content still reaches the page.
TEST_F(WindowTest, FileChooserSendsTheChosenFiles) {
  const std::string folder = std::string(g_get_home_dir()) + "/Documents envoyés";
  g_mkdir_with_parents(folder.c_str(), 0700);
  const std::string file = folder + "/second.txt";
  std::ofstream(file) << "deuxième";
  answerNextDialog([&](GtkWindow* d) {
    GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(accept, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(accept)), "Envoyer");
    EXPECT_STREQ(gtk_window_get_title(d), "Envoyer des fichiers");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(d)));
    chooseAndSend(d, {file});
  });
  clickPage();
  ASSERT_TRUE(test::turnUntil([&] { return page->call("return chosenText;") != "null"; }));
  EXPECT_EQ(page->call("return chosen;"), R"(["second.txt"])");
  EXPECT_EQ(page->call("return chosenText;"), R"(["deuxième"])");
  std::filesystem::remove_all(folder);
}

TEST_F(WindowTest, FileChooserAllowsSeveralInTheChoosersOrder) {
  test::TempDir folder;  // holds exactly the two files
  const std::string first = folder.path() + "/a-premier.txt";
  const std::string second = folder.path() + "/b-second.txt";
  std::ofstream(first) << "1";
  std::ofstream(second) << "2";
  // Set before the click, since the chooser is expected to take its mode from the input element.
  page->call("document.getElementById('file').multiple = true; return 0;");
  answerNextDialog([&](GtkWindow* d) {
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(d)));
    chooseAndSend(d, {first, second});
  });
  clickPage();
  ASSERT_TRUE(test::turnUntil([&] { return page->call("return chosen;") != "null"; }));
  EXPECT_EQ(page->call("return chosen;"), R"(["a-premier.txt","b-second.txt"])");
}

TEST_F(WindowTest, AnyOtherEndingGivesNoListAtAll) {
  const std::function<void(GtkWindow*)> endings[] = {
      [](GtkWindow* d) { click(d, GTK_RESPONSE_CANCEL); },
      [](GtkWindow* d) { g_signal_emit_by_name(d, "close"); },  // Escape
      [](GtkWindow* d) { gtk_window_close(d); },
  };
  for (const auto& end : endings) {
    // All three rounds share one page: without this reset, cancelled would still be true from the
    // previous round and the wait below would pass at once.
    page->call("cancelled = false; chosen = null; return 0;");
    answerNextDialog(end);
    clickPage();
    // Waits on cancelled because chosen is null both before and after, and so cannot show that the
    // dialog has ended.
    ASSERT_TRUE(test::turnUntil([&] { return page->call("return cancelled;") == "true"; }));
    EXPECT_EQ(page->call("return chosen;"), "null");  // no change, not an empty list
  }
}

// A page's download link writes nothing: the download starts and is cancelled before it has a
// file (where the engine would put it: the download folder, else the home folder).
TEST_F(WindowTest, ADownloadLinkWritesNothing) {
  const char* name = "vantrel-download-test.txt";
  int started = 0;
  WebKitWebContext* context = webkit_web_view_get_context(page->view());
  const gulong handler = g_signal_connect(
      context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload*, gpointer count) { ++*static_cast<int*>(count); }),
      &started);
  page->call(std::string("const a = document.createElement('a');"
                         "a.href = URL.createObjectURL(new Blob(['contenu'])); a.download = '") +
             name + "'; document.body.append(a); a.click(); return 0;");
  // Without proof that a download began, finding no file afterwards would prove nothing.
  ASSERT_TRUE(test::turnUntil([&] { return started > 0; }, 10));
  test::turnUntil([] { return false; }, 2);  // time for a download to land
  // The handler holds the address of a local variable, so it must not stay connected beyond this
  // test.
  g_signal_handler_disconnect(context, handler);
  for (const char* folder : {g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir()}) {
    // GLib returns null when no download folder is configured; the home folder is then the only
    // one searched.
    if (!folder) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find("vantrel-download-test"), std::string::npos)
          << entry.path();
  }
}

TEST_F(WindowTest, AMinimisedPageIsNotThrottled) {
  gtk_window_iconify(page->window());
  test::turnUntil([] { return false; }, 1);  // let the page see that it is hidden
  const int before = std::stoi(page->call("return ticks;"));
  test::turnUntil([] { return false; }, 2);
  const int after = std::stoi(page->call("return ticks;"));
  // Confirms that the page really was hidden; had it stayed visible, the tick count would say
  // nothing about throttling.
  EXPECT_EQ(page->call("return document.visibilityState;"), R"("hidden")");
  // Throttled, a hidden page gets about one tick a second.
  EXPECT_GT(after - before, 20);
}

// The page writes and reads the clipboard and pastes into itself, from its confined web process.
TEST_F(WindowTest, ThePageCopiesAndPastesThroughTheClipboard) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  EXPECT_EQ(page->call("const t = document.createElement('textarea'); t.value = 'copié par la page';"
                       "document.body.append(t); t.select(); return document.execCommand('copy');"),
            "true");
  gchar* copied = gtk_clipboard_wait_for_text(clipboard);
  EXPECT_STREQ(copied, "copié par la page");
  g_free(copied);
  gtk_clipboard_set_text(clipboard, "collé dans la page", -1);
  EXPECT_EQ(page->call("const t = document.createElement('textarea'); document.body.append(t);"
                       "t.focus(); document.execCommand('paste'); return t.value;"),
            R"("collé dans la page")");
}

// A page element enters full screen, and the window with it. (The engine takes a script run
// through its API as the person's gesture, which full screen asks for.)
TEST_F(WindowTest, APageElementEntersFullScreen) {
  EXPECT_EQ(page->call("await document.documentElement.requestFullscreen();"
                       "return document.fullscreenElement === document.documentElement;"),
            "true");
  EXPECT_TRUE(test::turnUntil([&] {
    return (gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(page->window()))) &
            GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }));
  page->call("await document.exitFullscreen(); return 0;");
}

}  // namespace
}  // namespace vtl
