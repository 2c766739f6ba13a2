// What vtlTouchState() reads, watched from outside the call: a monitor on the session bus sees every
// Secret Service call of this process that fetches a secret, and inotify sees the key file opened.
// Without a reader the answer is "none" and neither happens; with one, the same watches see the
// read (the control). The reader is the scripted fprintd on a private system bus; the key is in the
// session's own gnome-keyring, or in its file.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cmd/console/keystore.h"
#include "cmd/console/touchid.h"
#include "platform/base/glib_ptr.h"
#include "tests/support/fixture_process.h"
#include "tests/support/key_store_support.h"
#include "tests/support/page_harness.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

using test::FixtureProcess;

constexpr const char* markPath = "/org/vantrel/test/mark";

// A monitor connection (BecomeMonitor) on the session bus, fed the calls that this process's own
// session connection (libsecret's) sends: the ones that fetch a secret, and the test's marks.
class SecretReads {
 public:
  SecretReads() {
    shared_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!shared_ || !address) return;
    monitor_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (!monitor_) return;
    g_dbus_connection_set_exit_on_close(monitor_.get(), FALSE);
    g_dbus_connection_add_filter(monitor_.get(), &SecretReads::filter, this, nullptr);
    const std::string sender = std::string("type='method_call',sender='") +
                               g_dbus_connection_get_unique_name(shared_.get()) + "',";
    const std::string rules[] = {
        sender + "interface='org.freedesktop.Secret.Item',member='GetSecret'",
        sender + "interface='org.freedesktop.Secret.Service',member='GetSecrets'",
        sender + "path='" + markPath + "'"};
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& rule : rules) g_variant_builder_add(&list, "s", rule.c_str());
    GVariantPtr reply(g_dbus_connection_call_sync(
        monitor_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(asu)", &list, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr));
    ready_ = reply != nullptr;
  }
  ~SecretReads() {
    if (monitor_) g_dbus_connection_close_sync(monitor_.get(), nullptr, nullptr);
  }
  bool ready() const { return ready_; }

  // The secret-fetching calls seen up to now: every call sent before this one was, since the bus
  // hands a connection's messages to its monitors in the order it sent them.
  int readsSoFar() {
    const int mark = ++marksSent_;
    GDBusMessage* message =
        g_dbus_message_new_method_call("org.freedesktop.DBus", markPath, "org.freedesktop.DBus.Peer", "Ping");
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(shared_.get(), message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
    if (!test::turnUntil([&] { return marksSeen_.load() >= mark; }, 10)) return -1;
    return reads_.load();
  }

 private:
  // On GDBus's worker thread. A monitor may send nothing (the bus would drop it): every call it is
  // shown stops here, so that no error reply goes out for it.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_ERROR)
      return message;
    auto* self = static_cast<SecretReads*>(data);
    if (g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      if (g_strcmp0(g_dbus_message_get_path(message), markPath) == 0)
        ++self->marksSeen_;
      else
        ++self->reads_;
    }
    g_object_unref(message);
    return nullptr;
  }

  GObjectPtr<GDBusConnection> shared_;
  GObjectPtr<GDBusConnection> monitor_;
  bool ready_ = false;
  int marksSent_ = 0;
  std::atomic<int> marksSeen_{0};
  std::atomic<int> reads_{0};
};

// Opens of one file, through an inotify watch on its folder: the file need not exist yet.
class FileOpens {
 public:
  FileOpens(const std::string& folder, const std::string& name) : name_(name) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
  }
  ~FileOpens() {
    if (fd_ >= 0) close(fd_);
  }
  bool ready() const { return fd_ >= 0; }

  // Opens since the last count; the kernel queues each event as the open happens.
  int count() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && name_ == event->name) ++opens;
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

class StateReadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The scripted reader's private system bus, before anything in the process asks for one.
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

  static inline FixtureProcess* systemBus = nullptr;
  static inline test::TempDir* home = nullptr;
  static inline test::TempDir* log = nullptr;
  static inline FixtureProcess* console = nullptr;
};

TEST_F(StateReadsTest, NoKeyIsReadToAnswerNone) {
  const std::string base = "https://localhost:" + console->firstLine();
  const std::string consoleAddress = base + "/console?app=1&t=1";
  const std::string keyPath = keyFile(consoleAddress);
  const std::filesystem::path keyFilePath(keyPath);
  std::filesystem::create_directories(keyFilePath.parent_path());
  test::PageHarness page;
  bindTouchID(page.host(), consoleAddress);
  page.load(base + "/page/console");
  SecretReads secretReads;
  ASSERT_TRUE(secretReads.ready()) << "no monitor on the session bus";
  FileOpens fileOpens(keyFilePath.parent_path(), keyFilePath.filename());
  ASSERT_TRUE(fileOpens.ready());

  enum class Stored { Entry, File };
  struct Row {
    const char* reader;  // mock_fprintd's scenario, or "" for no fprintd on the bus at all
    Stored stored;
    const char* state;
    bool secretFetched;
    bool fileOpened;
  };
  const Row rows[] = {
      {"", Stored::Entry, "none", false, false},
      {"no-device", Stored::Entry, "none", false, false},
      {"no-enrolled", Stored::Entry, "none", false, false},
      {"", Stored::File, "none", false, false},
      {"no-device", Stored::File, "none", false, false},
      {"no-enrolled", Stored::File, "none", false, false},
      // The controls: with a reader, the same watches see the key read.
      {"match", Stored::Entry, "on", true, false},
      {"match", Stored::File, "on", false, true},
  };
  for (const Row& row : rows) {
    const bool inEntry = row.stored == Stored::Entry;
    SCOPED_TRACE(std::string("reader: ") + (*row.reader ? row.reader : "no fprintd") +
                 ", key in its " + (inEntry ? "store entry" : "file"));
    std::unique_ptr<FixtureProcess> reader;
    if (*row.reader)
      reader = std::make_unique<FixtureProcess>(std::vector<std::string>{
          test::python, test::fixtures + "/mock_fprintd.py", row.reader, log->path() + "/fprintd.log"});
    test::removeKey(keyPath);
    if (inEntry) {
      ASSERT_FALSE(test::storeKey(keyPath, test::makeKey('d')).has_value());
    } else {
      std::ofstream(keyPath, std::ios::binary) << test::makeKey('e').c_str();
    }
    const int readsBefore = secretReads.readsSoFar();
    fileOpens.count();

    EXPECT_EQ(page.call("return await vtlTouchState();"), std::string("\"") + row.state + "\"");
    test::turnUntil([] { return false; }, 1);  // time for a read that came late
    const int readsAfter = secretReads.readsSoFar();
    ASSERT_TRUE(readsBefore >= 0 && readsAfter >= 0) << "the monitor lost its marks";
    EXPECT_EQ(readsAfter > readsBefore, row.secretFetched)
        << readsAfter - readsBefore << " secrets fetched on the session bus";
    EXPECT_EQ(fileOpens.count() > 0, row.fileOpened) << "the key file's opening";
  }
  test::removeKey(keyPath);
}

}  // namespace
}  // namespace vtl
