/*
 * Follows a call message along its whole path: the text is parsed against a table of bound
 * functions, the function runs, and its result or error comes back as a reply with an id, a status
 * and JSON text. Several tests take a call to its end with dispatchNow; others separate parseCall
 * from run, or put messages on a CallQueue whose turns the test itself holds. Many share
 * sampleTable, whose functions end in different ways: a value, an error, nothing, or an exception.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include "platform/calls/dispatcher.h"

namespace vtl::binding {
namespace {

BindingTable sampleTable() {
  BindingTable table;
  table.add("noArgs", bind([] { return std::string("done"); }));
  table.add("echo", bind([](std::string text) { return text; }));
  // The pair carries true even on failure, which shows that the error wins over the value: "fail"
  // is answered with status -1 and the error's text, "ok" with status 0 and true.
  table.add("valueAndError", bind([](std::string text) -> std::pair<bool, std::optional<Error>> {
              if (text == "fail") return {true, Error{"refusé"}};
              return {true, std::nullopt};
            }));
  // An empty text stands for success here, which the reply writes as null with status 0.
  table.add("errorOnly", bind([](std::string text) -> std::optional<Error> {
              if (text.empty()) return std::nullopt;
              return Error{text};
            }));
  table.add("nothing", bind([] {}));
  // The byte 0xFF cannot occur in UTF-8, so this result cannot be written as JSON and the call has
  // to end as an error.
  table.add("badUtf8", bind([] { return std::string("\xff"); }));
  table.add("throws", bind([]() -> bool { throw std::runtime_error("boom"); }));
  return table;
}

// The status and json fields are read only when a reply is expected; rows without one fill them
// with 0 and nullptr.
struct Expectation {
  const char* message;
  bool replies;
  int status;
  const char* json;  // exact reply text, or nullptr to check only the status
};

TEST(Dispatcher, CallMessagesAndTheirReplies) {
  const auto table = sampleTable();
  // Null reads as an empty text for echo but still counts as an argument, so noArgs given [null]
  // is a mismatch. The largest id answered is 9007199254740991, which is 2^53 - 1, the last
  // integer a JavaScript number holds without ambiguity; one more gets no reply.
  const Expectation cases[] = {
      {R"({"id":1,"method":"noArgs","params":[]})", true, 0, R"("done")"},
      {R"({"id":2,"method":"echo","params":["é\"x"]})", true, 0, R"("é\"x")"},
      {R"({"id":3,"method":"echo","params":[null]})", true, 0, R"("")"},
      {R"({"id":4,"method":"echo","params":[]})", true, -1, R"("function arguments mismatch")"},
      {R"({"id":5,"method":"echo","params":["a","b"]})", true, -1,
       R"("function arguments mismatch")"},
      {R"({"id":6,"method":"noArgs","params":[null]})", true, -1, R"("function arguments mismatch")"},
      {R"({"id":7,"method":"echo","params":[123]})", true, -1, nullptr},
      {R"({"id":8,"method":"echo","params":[{"a":1}]})", true, -1, nullptr},
      {R"({"id":9,"method":"echo","params":"x"})", true, -1, nullptr},
      {R"({"id":10,"method":"echo"})", true, -1, nullptr},
      {R"({"id":11,"method":"valueAndError","params":["fail"]})", true, -1, R"("refusé")"},
      {R"({"id":12,"method":"valueAndError","params":["ok"]})", true, 0, "true"},
      {R"({"id":13,"method":"errorOnly","params":["non"]})", true, -1, R"("non")"},
      {R"({"id":14,"method":"errorOnly","params":[""]})", true, 0, "null"},
      {R"({"id":15,"method":"nothing","params":[]})", true, 0, "null"},
      {R"({"id":16,"method":"badUtf8","params":[]})", true, -1, nullptr},
      {R"({"id":17,"method":"throws","params":[]})", true, -1, R"("boom")"},
      {R"({"id":9007199254740991,"method":"noArgs","params":[]})", true, 0, R"("done")"},
      // No reply: not a call we can answer.
      {R"({"id":1,"method":"unknown","params":[]})", false, 0, nullptr},
      {R"({"id":"1","method":"noArgs","params":[]})", false, 0, nullptr},
      {R"({"id":1.5,"method":"noArgs","params":[]})", false, 0, nullptr},
      {R"({"id":9007199254740992,"method":"noArgs","params":[]})", false, 0, nullptr},
      {R"({"method":"noArgs","params":[]})", false, 0, nullptr},
      {R"({"id":1,"method":7,"params":[]})", false, 0, nullptr},
      {R"([1,"noArgs",[]])", false, 0, nullptr},
      {"not json", false, 0, nullptr},
      {"", false, 0, nullptr},
      {R"({"id":1,"method":"noArgs","params":[]} trailing)", false, 0, nullptr},
  };
  for (const auto& c : cases) {
    auto reply = dispatchNow(table, c.message);
    ASSERT_EQ(reply.has_value(), c.replies) << c.message;
    // The assertion above has already matched this against the row, and an empty optional must not
    // be read below.
    if (!reply) continue;
    EXPECT_EQ(reply->status, c.status) << c.message;
    if (c.json) {
      EXPECT_EQ(reply->json, c.json) << c.message;
    }
    // Whatever the outcome, the reply is valid JSON for the page to parse.
    EXPECT_TRUE(nlohmann::json::accept(reply->json)) << c.message;
  }
}

TEST(Dispatcher, HugeAndDeeplyNestedMessages) {
  const auto table = sampleTable();
  EXPECT_FALSE(dispatchNow(table, std::string(maxMessageBytes + 1, ' ')).has_value());
  // A parser that recursed once for each of these 200000 levels could exhaust the stack. The call
  // must still be answered, with status -1.
  const std::string deep = R"({"id":1,"method":"echo","params":[)" + std::string(200000, '[') +
                           std::string(200000, ']') + "]}";
  auto reply = dispatchNow(table, deep);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, -1);
  const std::string longText(500000, 'x');
  auto echoed = dispatchNow(table, R"({"id":1,"method":"echo","params":[")" + longText + R"("]})");
  ASSERT_TRUE(echoed.has_value());
  // The two extra bytes are the quotes: 500000 letters need no escaping, so the reply is 500002
  // bytes long.
  EXPECT_EQ(echoed->json.size(), longText.size() + 2);
}

TEST(Dispatcher, LoneSurrogateEscapesReadAsTheReplacementCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(["\ud800"])", R"(["\ufffd"])"},
      {R"(["\udc00"])", R"(["\ufffd"])"},
      {R"(["\udc00\ud800"])", R"(["\ufffd\ufffd"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},   // a proper pair stays
      {R"(["\ud83dx"])", R"(["\ufffdx"])"},
      {R"(["\\ud800"])", R"(["\\ud800"])"},             // an escaped backslash, then text
      {R"(["\u00e9\n"])", R"(["\u00e9\n"])"},
      {R"(["\ud8"])", R"(["\ud8"])"},                     // too short to be an escape: left as it is
      {"é", "é"},
  };
  for (const auto& [in, out] : cases) {
    const SecretText repaired = replaceLoneSurrogates(in);
    EXPECT_EQ(std::string(repaired.begin(), repaired.end()), out) << in;
  }
  const auto table = sampleTable();
  auto reply = dispatchNow(table, R"({"id":1,"method":"echo","params":["a\ud800b"]})");
  ASSERT_TRUE(reply.has_value());
  // The literal is in two pieces because a hex escape takes in every hex digit that follows:
  // joined, the b would be read as part of \xbd.
  EXPECT_EQ(reply->json, "\"a\xef\xbf\xbd" "b\"");  // U+FFFD in UTF-8
}

TEST(Dispatcher, ACallThatFinishesLaterOrNeverStillGetsOneReply) {
  BindingTable table;
  // Filled when the first call runs, so the continuation outlives run() and the test can answer
  // after it has returned.
  std::function<void(std::string)> later;
  table.add("later", bind([&later](Done<std::string> done) { later = std::move(done); }));
  table.add("dropped", bind([](Done<bool>) {}));  // lets go of its continuation unanswered

  std::vector<Reply> replies;
  run(*parseCall(table, R"({"id":1,"method":"later","params":[]})"),
      [&](Reply reply) { replies.push_back(std::move(reply)); });
  EXPECT_TRUE(replies.empty());
  later("fini");
  later("encore");  // a second answer is not sent
  // Letting go of a continuation that was answered must add no reply, unlike the unanswered one
  // below.
  later = nullptr;
  run(*parseCall(table, R"({"id":2,"method":"dropped","params":[]})"),
      [&](Reply reply) { replies.push_back(std::move(reply)); });
  // One reply per call: the first answer given to "later", and the error sent for the continuation
  // that was dropped.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].id, 1);
  EXPECT_EQ(replies[0].status, 0);
  EXPECT_EQ(replies[0].json, R"("fini")");
  EXPECT_EQ(replies[1].id, 2);
  EXPECT_EQ(replies[1].status, -1);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count: its allocator replaces the C library's, whose figures then stay still.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// A single reading covers the whole program, so only the difference between two readings tells
// what a step holds.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Calls waiting their turn hold their messages' text, which the queue's byte limit counts: parsed,
// a message of many small values takes about ten times as much.
TEST(Enqueue, WhatWaitsIsTheMessagesText) {
  std::vector<std::function<void()>> turns;  // never taken: every call keeps waiting
  CallQueue queue([&](std::function<void()> turn) { turns.push_back(std::move(turn)); });
  auto table = std::make_shared<BindingTable>(sampleTable());
  // Builds 2001 empty arrays in about 6 KB of text, a shape whose parsed form is far larger than
  // its text.
  SecretText message = R"({"id":1,"method":"echo","params":[)";
  for (int i = 0; i < 2000; ++i) message += "[],";
  message += "[]]}";
  constexpr int calls = 100;
  // Read once the table and the message exist, so that their own memory stays out of the
  // difference.
  const std::size_t before = heapInUse();
  for (int i = 0; i < calls; ++i)
    ASSERT_FALSE(enqueue(queue, table, message, [](Reply) {}, [](std::optional<std::int64_t>, const std::string&) {}));
  const std::size_t held = heapInUse() - before;
  // Twice the text leaves room for the queue's bookkeeping yet stays well below the size of parsed
  // values: 100 calls of about 6 KB may hold about 1.2 MB.
  EXPECT_LT(held, 2 * calls * message.size()) << "bytes held by " << calls << " calls of " << message.size();
}

// A message that names no bound function is refused when its turn comes, with its id.
TEST(Enqueue, AnUnboundNameIsRefusedInItsTurn) {
  std::vector<std::function<void()>> turns;
  CallQueue queue([&](std::function<void()> turn) { turns.push_back(std::move(turn)); });
  std::vector<std::pair<std::optional<std::int64_t>, std::string>> refused;
  auto refuse = [&](std::optional<std::int64_t> id, const std::string& why) { refused.emplace_back(id, why); };
  auto table = std::make_shared<BindingTable>(sampleTable());
  // An empty result says only that the message was queued; the unknown name comes to light when
  // its turn runs.
  ASSERT_FALSE(enqueue(queue, table, R"({"id":7,"method":"missing","params":[]})", [](Reply) {}, refuse));
  ASSERT_FALSE(enqueue(queue, table, R"({"method":"missing"})", [](Reply) {}, refuse));
  EXPECT_TRUE(refused.empty());
  // The turn is moved out and erased before it runs, because running it may schedule another, and
  // a growing vector would move the element being called.
  while (!turns.empty()) {
    auto turn = std::move(turns.front());
    turns.erase(turns.begin());
    turn();
  }
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0], std::make_pair(std::optional<std::int64_t>(7), std::string("no such function")));
  // The second message has no id to hand back, so its refusal carries none.
  EXPECT_EQ(refused[1].first, std::nullopt);
}

}  // namespace
}  // namespace vtl::binding
