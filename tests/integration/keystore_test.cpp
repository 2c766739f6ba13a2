// The stored key through readKey, storeKey and removeKey, against the real Secret Service
// (gnome-keyring on a private session bus) and real key files.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "cmd/console/keystore.h"
#include "platform/keys/credstore.h"
#include "platform/base/main_turn.h"
#include "tests/support/fixture_process.h"
#include "tests/support/key_store_support.h"

namespace vtl {
namespace {

using test::await;
using test::holds;
using test::makeKey;
using test::readKey;
using test::removeKey;
using test::storeKey;

std::optional<Error> putEntry(const std::string& path, const SecretText& secret) {
  return await<std::optional<Error>>([&](auto done) { credstore::put(path, secret, done); });
}

// The id the main context gives the next source: sources attached since then have higher ids.
guint nextSourceId() {
  GSource* probe = g_idle_source_new();
  const guint id = g_source_attach(probe, nullptr);
  g_source_destroy(probe);
  g_source_unref(probe);
  return id;
}

// Sources attached to the main context since `first` that are still attached after what was
// ready has run. GDBus releases a proxy's signal subscriptions from an idle source that its worker
// thread may attach a moment later on a busy machine, so this waits up to a second for the count
// to reach zero; a source that is really left (the 5 s limit's timer, say) is still there then.
int sourcesLeftSince(guint first) {
  const gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC;
  int left = 0;
  do {
    for (int turns = 0; turns < 100 && g_main_context_iteration(nullptr, FALSE); ++turns) {
    }
    const guint end = nextSourceId();
    left = 0;
    for (guint id = first + 1; id < end; ++id) {
      left += g_main_context_find_source_by_id(nullptr, id) != nullptr;
    }
    if (left > 0) g_usleep(5000);
  } while (left > 0 && g_get_monotonic_time() < deadline);
  return left;
}

class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    keyPath = dir.path() + "/touchid-host" + std::to_string(++n) + ".key";
  }
  void writeFile(const SecretText& content) {
    std::ofstream(keyPath, std::ios::binary) << content;
  }
  bool fileExists() const { return std::filesystem::exists(keyPath); }

  // How many entries the store holds for the key path (0 or 1 when all is well).
  int entryCount() const {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("path"), const_cast<char*>(keyPath.c_str()));
    static const SecretSchema schema = {
        "org.vantrel.Console.Key", SECRET_SCHEMA_NONE,
        {{"path", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GList* items = secret_password_searchv_sync(&schema, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    return count;
  }

  test::TempDir dir;
  std::string keyPath;
};

TEST_F(KeyStoreTest, NothingStored) {
  EXPECT_FALSE(readKey(keyPath).has_value());
  EXPECT_FALSE(removeKey(keyPath));
}

TEST_F(KeyStoreTest, EntryStoredReplacedAndRemoved) {
  ASSERT_FALSE(storeKey(keyPath, makeKey('a')).has_value());
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('a')));
  ASSERT_FALSE(storeKey(keyPath, makeKey('b')).has_value());
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('b')));
  EXPECT_EQ(entryCount(), 1);  // replaced, not added
  EXPECT_FALSE(fileExists());  // the store never writes a key file
  EXPECT_TRUE(removeKey(keyPath));
  EXPECT_FALSE(readKey(keyPath).has_value());
  EXPECT_FALSE(removeKey(keyPath));
  EXPECT_EQ(entryCount(), 0);
}

TEST_F(KeyStoreTest, KeyFileIsReadUntilAStoreDeletesIt) {
  writeFile(makeKey('c'));
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('c')));
  ASSERT_FALSE(storeKey(keyPath, makeKey('d')).has_value());
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('d')));
  EXPECT_FALSE(fileExists());
}

TEST_F(KeyStoreTest, EntryDecidesOverKeyFile) {
  ASSERT_FALSE(storeKey(keyPath, makeKey('e')).has_value());
  writeFile(makeKey('f'));
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('e')));
  EXPECT_TRUE(removeKey(keyPath));  // both go
  EXPECT_FALSE(fileExists());
  EXPECT_FALSE(readKey(keyPath).has_value());
}

TEST_F(KeyStoreTest, InvalidEntryCountsAsAbsent) {
  ASSERT_FALSE(putEntry(keyPath, "not a key").has_value());
  EXPECT_FALSE(readKey(keyPath).has_value());
  writeFile(makeKey('1'));
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('1')));
  EXPECT_TRUE(removeKey(keyPath));
}

TEST_F(KeyStoreTest, KeyFileOnlyIsRemoved) {
  writeFile(makeKey('2'));
  EXPECT_TRUE(removeKey(keyPath));
  EXPECT_FALSE(fileExists());
  EXPECT_FALSE(removeKey(keyPath));
}

TEST_F(KeyStoreTest, KeyFilesThatAreNoKey) {
  struct Case {
    SecretText content;
    const char* what;
  };
  const Case cases[] = {
      {makeKey('3') + "\n", "a line feed after the key"},
      {makeKey('3') + "\r\n", "CR LF after the key"},
      {"", "empty"},
      {makeKey('3') + makeKey('3'), "longer than 65 bytes"},
      {makeKey('3').substr(1), "63 characters"},
      {SecretText(64, 'A'), "upper case"},
  };
  for (const auto& c : cases) {
    writeFile(c.content);
    EXPECT_FALSE(readKey(keyPath).has_value()) << c.what;
  }
}

TEST_F(KeyStoreTest, FolderAndFifoAtTheKeyPathReadAsNoKey) {
  std::filesystem::create_directory(keyPath);
  EXPECT_FALSE(readKey(keyPath).has_value());
  std::filesystem::remove(keyPath);
  ASSERT_EQ(mkfifo(keyPath.c_str(), 0600), 0);
  EXPECT_FALSE(readKey(keyPath).has_value());  // must not block on a FIFO without writer
}

TEST_F(KeyStoreTest, NoFolderIsCreated) {
  const std::string nested = dir.path() + "/missing/folder/touchid-x.key";
  ASSERT_FALSE(storeKey(nested, makeKey('4')).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
  EXPECT_TRUE(removeKey(nested));
}

// Without a home folder the key path is relative: a key file planted in the folder the console was
// started from is neither read nor removed, while the store's entry still goes by that key path.
TEST_F(KeyStoreTest, ARelativeKeyPathHasNoKeyFile) {
  const std::string relative = "Library/Application Support/VantrelConsole/touchid-planted.key";
  const auto started = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directories(std::filesystem::path(relative).parent_path());
  std::ofstream(relative, std::ios::binary) << makeKey('9');

  EXPECT_FALSE(readKey(relative).has_value());
  EXPECT_FALSE(removeKey(relative));
  ASSERT_FALSE(storeKey(relative, makeKey('8')).has_value());
  EXPECT_TRUE(holds(readKey(relative), makeKey('8')));
  EXPECT_TRUE(removeKey(relative));
  EXPECT_TRUE(std::filesystem::exists(relative));
  std::filesystem::current_path(started);
}

// A console asked all day: once an operation has answered, nothing of it stays on the main loop
// (its time limit included), whatever the answer was.
TEST_F(KeyStoreTest, AnsweredOperationsLeaveNoSource) {
  readKey(keyPath);  // the Secret Service connection and session, once for the process
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"store", [&] { storeKey(keyPath, makeKey('7')); }},
      {"read, found", [&] { readKey(keyPath); }},
      {"remove", [&] { removeKey(keyPath); }},
      {"read, absent", [&] { readKey(keyPath); }},
      {"remove, absent", [&] { removeKey(keyPath); }},
  };
  for (const auto& [what, operation] : operations) {
    const guint first = nextSourceId();
    operation();
    EXPECT_EQ(sourcesLeftSince(first), 0) << what;
  }
}

// Last: it locks the login collection for the rest of this process's private session.
TEST_F(KeyStoreTest, ZZRefusedStoreChangesNothing) {
  writeFile(makeKey('5'));
  ASSERT_TRUE(test::lockLoginCollection());

  auto refused = storeKey(keyPath, makeKey('6'));
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->message.empty());
  EXPECT_EQ(refused->message.find(makeKey('6')), std::string::npos);
  EXPECT_TRUE(fileExists());
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('5')));  // the key file stays as it was
}

}  // namespace
}  // namespace vtl
