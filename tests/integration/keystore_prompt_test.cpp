// The stored key when the Secret Service asks the person: a locked login keyring whose unlock
// prompt the person answers some seconds later (longer than the store's limit for a reply), a
// store that reports a write it did not make, and a write whose reply comes late. The service is
// tests/fixtures/prompting_keyring.py on this test's private session bus.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cmd/console/keystore.h"
#include "platform/base/main_turn.h"
#include "tests/support/fixture_process.h"
#include "tests/support/key_store_support.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

using test::holds;
using test::makeKey;
using test::peekKey;
using test::readKey;
using test::removeKey;
using test::storeKey;

class PromptTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> options) {
    std::vector<std::string> argv = {test::python, test::fixtures + "/prompting_keyring.py", log()};
    argv.insert(argv.end(), options.begin(), options.end());
    secret_service_disconnect();  // the service of an earlier case has gone
    keyring = std::make_unique<test::FixtureProcess>(argv);
  }
  void TearDown() override {
    keyring.reset();
    secret_service_disconnect();
  }
  // What a fingerprint or automatic login leaves: the login keyring locked.
  void lock() { ASSERT_TRUE(test::lockLoginCollection()); }
  long calls(const std::string& name) const {
    const auto lines = test::readLines(log());
    return std::count(lines.begin(), lines.end(), name);
  }
  void writeFile(const SecretText& content) { std::ofstream(keyPath, std::ios::binary) << content; }
  bool fileExists() const { return std::filesystem::exists(keyPath); }
  std::string log() const { return dir.path() + "/keyring.log"; }

  test::TempDir dir;
  std::string keyPath = dir.path() + "/touchid-host.key";
  std::unique_ptr<test::FixtureProcess> keyring;
};

// Each operation on a locked keyring opens the unlock prompt; the person unlocks 7 s later, and
// the operation goes on with the unlocked store: nothing dismissed the prompt meanwhile.
TEST_F(PromptTest, TheUnlockPromptWaitsForThePerson) {
  start({"--answer", "unlock", "--answer-after", "7"});
  ASSERT_FALSE(storeKey(keyPath, makeKey('a')).has_value());
  lock();
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('a')));
  lock();
  EXPECT_FALSE(storeKey(keyPath, makeKey('b')).has_value());
  lock();
  EXPECT_TRUE(removeKey(keyPath));
  EXPECT_FALSE(readKey(keyPath).has_value());
  EXPECT_EQ(calls("Prompt"), 3);
  EXPECT_EQ(calls("answered unlock"), 3);
  EXPECT_EQ(calls("Dismiss"), 0);
}

// Whether a key is stored, asked at every vtlTouchState() alongside the reader: a locked entry is
// never unlocked for it (no prompt opens), only reported as one that asking might give.
TEST_F(PromptTest, PeekingAtTheKeyNeverOpensThePrompt) {
  start({"--answer", "unlock", "--answer-after", "1"});
  using Peeked = std::pair<bool, bool>;  // stored, might ask
  EXPECT_EQ(peekKey(keyPath), Peeked(false, false));
  writeFile(makeKey('f'));
  EXPECT_EQ(peekKey(keyPath), Peeked(true, false));  // the key file counts
  ASSERT_FALSE(storeKey(keyPath, makeKey('a')).has_value());
  EXPECT_EQ(peekKey(keyPath), Peeked(true, false));
  lock();
  EXPECT_EQ(peekKey(keyPath), Peeked(false, true));
  EXPECT_EQ(calls("Prompt"), 0);
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('a')));  // asking does open it
  EXPECT_EQ(calls("Prompt"), 1);
}

// The person cancels: the locked store's answers. A read finds no entry (the key file counts), a
// write is refused without being sent (it would only ask the person again) and changes nothing.
TEST_F(PromptTest, ACancelledPromptGivesTheLockedStoresAnswer) {
  start({"--answer", "cancel", "--answer-after", "6"});
  ASSERT_FALSE(storeKey(keyPath, makeKey('a')).has_value());
  writeFile(makeKey('f'));
  lock();
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('f')));
  const auto refused = storeKey(keyPath, makeKey('b'));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->message, "Le trousseau de clés est verrouillé.");
  EXPECT_EQ(calls("CreateItem"), 1);  // the first store's alone
  EXPECT_TRUE(fileExists());
  EXPECT_EQ(calls("answered cancel"), 2);
  EXPECT_EQ(calls("Dismiss"), 0);
}

// The write's own prompt is cancelled: libsecret reports the store as done, but nothing was
// written, and the answer says so.
TEST_F(PromptTest, AWriteThatDidNotLandIsARefusal) {
  start({"--create-prompt", "--answer", "cancel", "--answer-after", "1"});
  writeFile(makeKey('f'));
  const auto refused = storeKey(keyPath, makeKey('a'));
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->message.empty());
  EXPECT_TRUE(fileExists());
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('f')));
}

// The service writes at once but replies after the store's limit: the answer is what it stored.
TEST_F(PromptTest, AWriteWhoseReplyComesLateIsAnsweredFromWhatIsStored) {
  start({"--create-reply-after", "8"});
  writeFile(makeKey('f'));
  EXPECT_FALSE(storeKey(keyPath, makeKey('a')).has_value());
  EXPECT_FALSE(fileExists());
  EXPECT_TRUE(holds(readKey(keyPath), makeKey('a')));
}

}  // namespace
}  // namespace vtl
