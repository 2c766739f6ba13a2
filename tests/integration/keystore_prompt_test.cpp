// The stored key when the Secret Service asks the person: a locked login keyring whose unlock
// prompt the person answers some seconds later (longer than the store's limit for a reply), a
// store that reports a write it did not make, a write whose reply comes late, and prompts left by
// a page that has gone. The service is tests/fixtures/prompting_keyring.py on this test's private
// session bus.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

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
using test::storeIn;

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
  // Starts an operation and, once the keyring's log has one more `line`, abandons what was asked
  // so far, as the end of the page that asked does; its answer, if it comes within 2 s of that.
  template <typename Result, typename Start>
  std::optional<Result> abandonedAt(const std::string& line, Start start) {
    const long before = calls(line);
    auto answer = std::make_shared<std::optional<Result>>();
    start([answer](Result value) { *answer = std::move(value); });
    if (!turnMainContextUntil([&] { return calls(line) > before; }, 20000)) {
      ADD_FAILURE() << "no " << line << " in the keyring's log";
      return std::nullopt;
    }
    abandonKeyPrompts();
    turnMainContextUntil([&] { return answer->has_value(); }, 2000);
    return *answer;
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

// The page that asked has gone while the keyring shows its prompt: the prompt is dismissed at
// once, as the person's cancel, and the operation answers as after one; a later prompt of the same
// operation never shows. An operation asked for afterwards waits for the person as any other, and
// an unlock that the person has just given goes on into the write.
TEST_F(PromptTest, AnAbandonedOperationsPromptsAreDismissed) {
  const std::string login = "/org/freedesktop/secrets/collection/login";
  auto start = [&](std::vector<std::string> options) {
    std::remove(log().c_str());  // each case counts its own calls
    PromptTest::start(std::move(options));
  };
  {
    SCOPED_TRACE("a read waiting for the unlock; then a read asked afterwards");
    start({"--answer", "unlock", "--answer-after", "4"});
    ASSERT_FALSE(storeKey(keyPath, makeKey('a')).has_value());
    writeFile(makeKey('f'));
    lock();
    const auto abandoned = abandonedAt<std::optional<SecretText>>(
        "Prompt", [&](auto done) { vtl::readKey(keyPath, done); });
    ASSERT_TRUE(abandoned.has_value()) << "no answer within 2 s";
    EXPECT_TRUE(holds(*abandoned, makeKey('f'))) << "as after a cancel: the key file counts";
    EXPECT_EQ(calls("Dismiss"), 1);
    EXPECT_TRUE(holds(readKey(keyPath), makeKey('a')));
    EXPECT_EQ(calls("Prompt"), 2);
    EXPECT_EQ(calls("answered unlock"), 1) << "only the later read's";
    std::filesystem::remove(keyPath);
  }
  {
    SCOPED_TRACE("a write waiting for the unlock");
    start({"--answer", "unlock", "--answer-after", "4"});
    ASSERT_FALSE(storeKey(keyPath, makeKey('a')).has_value());
    lock();
    const auto abandoned = abandonedAt<std::optional<Error>>(
        "Prompt", [&](auto done) { vtl::storeKey(keyPath, makeKey('b'), done); });
    ASSERT_TRUE(abandoned.has_value()) << "no answer within 2 s";
    ASSERT_TRUE(abandoned->has_value());
    EXPECT_EQ((*abandoned)->message, "Le trousseau de clés est verrouillé.");
    EXPECT_EQ(calls("CreateItem"), 1) << "only the first store's";
    EXPECT_EQ(calls("Dismiss"), 1);
  }
  {
    SCOPED_TRACE("a write whose unlock the person has just given");
    start({"--answer", "unlock", "--answer-after", "1"});
    ASSERT_FALSE(storeKey(keyPath, makeKey('a')).has_value());
    lock();
    const auto abandoned = abandonedAt<std::optional<Error>>(
        "answered unlock", [&](auto done) { vtl::storeKey(keyPath, makeKey('b'), done); });
    ASSERT_TRUE(abandoned.has_value()) << "no answer within 2 s";
    EXPECT_FALSE(abandoned->has_value()) << (*abandoned)->message;
    EXPECT_TRUE(holds(readKey(keyPath), makeKey('b')));
  }
  {
    SCOPED_TRACE("a removal from two keyrings, each deletion asked about");
    start({"--second-collection", "--delete-prompt", "--answer", "unlock", "--answer-after", "4"});
    storeIn("/org/freedesktop/secrets/collection/old", keyPath, std::string(64, 'b'));
    storeIn(login, keyPath, std::string(64, 'a'));
    const auto abandoned =
        abandonedAt<bool>("Prompt", [&](auto done) { vtl::removeKey(keyPath, done); });
    ASSERT_TRUE(abandoned.has_value()) << "no answer within 2 s";
    EXPECT_FALSE(*abandoned);
    EXPECT_EQ(calls("Item.Delete"), 2);
    EXPECT_EQ(calls("Prompt"), 1) << "the second deletion's prompt showed";
    EXPECT_EQ(calls("Dismiss"), 2);
    EXPECT_TRUE(holds(readKey(keyPath), makeKey('a')));
  }
}

}  // namespace
}  // namespace vtl
