// The four page functions as the console page sees them: a real window and web view, pages over
// HTTPS on loopback, the real Secret Service, and a scripted fingerprint service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cmd/console/native.h"
#include "cmd/console/touchid.h"
#include "platform/fingerprint/fingerprint.h"
#include "tests/support/fixture_process.h"
#include "tests/support/page_harness.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

using nlohmann::json;
using test::FixtureProcess;

const std::string keyA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string keyB(64, 'b');

// Keys never reach the test's output: failures show them masked.
std::string masked(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9a-f]{64}"), "<key>");
}

class ScriptedService final : public fingerprint::Service {
 public:
  bool available = true;
  bool passes = true;
  std::chrono::milliseconds delay{10};
  int prompts = 0;
  // When set, a check replies only once it is opened (and its delay has passed), at most 60 s.
  std::shared_ptr<std::atomic<bool>> gate;

  void canEvaluate(Answer answer) override { answer(available); }
  void evaluate(const std::string&, fingerprint::Reply reply) override {
    ++prompts;
    std::thread([reply = std::move(reply), ok = passes, delay = delay, gate = gate] {
      std::this_thread::sleep_for(delay);
      for (int i = 0; gate && !*gate && i < 6000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      reply(ok);
    }).detach();
  }
};

// Awaits a call in the page and tells how its promise settled.
const char* outcomeOf = R"JS(
  const settle = async (promise) => {
    try { return { value: await promise }; }
    catch (e) {
      return { rejected: typeof e === 'string' ? e : (e && e.message),
               text: typeof e === 'string', message: e && typeof e.message };
    }
  };
)JS";

class BindingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new test::TempDir;
    setenv("HOME", home->path().c_str(), 1);
    log = new test::TempDir;
    auto serve = [](const char* name) {
      return new FixtureProcess({test::python, test::fixtures + "/https_fixture.py",
                                 test::certs + "/server.pem", test::certs + "/server-key.pem",
                                 log->path() + "/" + name + ".log"});
    };
    console = serve("console");
    other = serve("other");
  }
  static void TearDownTestSuite() {
    delete other;
    delete console;
    delete log;
    delete home;
  }
  void SetUp() override {
    fingerprint::installService(&service);
    page = std::make_unique<test::PageHarness>();
    bindTouchID(page->host(), consoleBase() + "/console?app=1&t=1");
    page->load(consoleBase() + "/page/console");
    page->call("return vtlTouchForget();");  // every case starts with no key stored
    service.prompts = 0;
  }
  void TearDown() override {
    page.reset();
    fingerprint::installService(nullptr);
  }

  static std::string consoleBase() { return "https://localhost:" + console->firstLine(); }
  static std::string otherBase() { return "https://localhost:" + other->firstLine(); }

  json settle(const std::string& call) {
    const std::string text = page->call(std::string(outcomeOf) + "return settle(" + call + ");");
    json parsed = json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << masked(call) << ": " << masked(text);
    return parsed;
  }

  static inline test::TempDir* home = nullptr;
  static inline test::TempDir* log = nullptr;
  static inline FixtureProcess* console = nullptr;
  static inline FixtureProcess* other = nullptr;
  ScriptedService service;
  std::unique_ptr<test::PageHarness> page;
};

TEST_F(BindingsTest, WhatThePageReceives) {
  struct Row {
    bool available;
    bool passes;
    std::string call;
    json expected;
    int prompts;
  };
  const json mismatch = {{"rejected", "function arguments mismatch"}, {"text", true}, {"message", "undefined"}};
  const json invalid = {{"rejected", "clé invalide"}, {"text", true}, {"message", "undefined"}};
  const Row rows[] = {
      {false, true, "vtlTouchState()", {{"value", "none"}}, 0},
      {true, true, "vtlTouchState()", {{"value", "off"}}, 0},
      {true, true, "vtlTouchKey()", {{"value", ""}}, 0},
      {true, true, "vtlTouchForget()", {{"value", false}}, 0},
      {true, true, "vtlTouchSave('" + std::string(64, 'A') + "')", invalid, 0},
      {true, true, "vtlTouchSave('" + keyA.substr(1) + "')", invalid, 0},
      {true, true, "vtlTouchSave('" + keyA + "0')", invalid, 0},
      {true, true, "vtlTouchSave('" + keyA + "\\n')", invalid, 0},
      {true, true, "vtlTouchSave(null)", invalid, 0},
      {true, true, "vtlTouchSave(undefined)", invalid, 0},
      {true, true, "vtlTouchSave()", mismatch, 0},
      {true, true, "vtlTouchSave('" + keyA + "', 1)", mismatch, 0},
      {true, true, "vtlTouchState(undefined)", mismatch, 0},
      {true, false, "vtlTouchSave('" + keyA + "')", {{"value", false}}, 1},
      {true, true, "vtlTouchState()", {{"value", "off"}}, 0},
      {true, true, "vtlTouchSave('" + keyA + "')", {{"value", true}}, 1},
      {true, true, "vtlTouchState()", {{"value", "on"}}, 0},
      {false, true, "vtlTouchState()", {{"value", "none"}}, 0},
      {true, false, "vtlTouchKey()", {{"value", ""}}, 1},
      {true, true, "vtlTouchKey()", {{"value", keyA}}, 1},
      {true, true, "vtlTouchSave('" + keyB + "')", {{"value", true}}, 1},
      {true, true, "vtlTouchKey()", {{"value", keyB}}, 1},
      {true, true, "vtlTouchForget()", {{"value", true}}, 0},
      {true, true, "vtlTouchForget()", {{"value", false}}, 0},
      {true, true, "vtlTouchKey()", {{"value", ""}}, 0},
  };
  for (const auto& row : rows) {
    service.available = row.available;
    service.passes = row.passes;
    service.prompts = 0;
    const json got = settle(row.call);
    EXPECT_TRUE(got == row.expected) << masked(row.call) << " gave " << masked(got.dump());
    EXPECT_EQ(service.prompts, row.prompts) << masked(row.call);
  }
  // A wrong JSON type is rejected with the decoder's message, as text.
  const json number = settle("vtlTouchSave(123)");
  ASSERT_TRUE(number.contains("rejected")) << number.dump();
  EXPECT_TRUE(number["text"].get<bool>());
  EXPECT_FALSE(number["rejected"].get<std::string>().empty());
}

TEST_F(BindingsTest, AnUndecodableReplyRejectsWithAnError) {
  page->host().bind("brokenReply", [](const binding::Json&, binding::Completion complete) {
    complete(binding::Outcome{true, "{not json"});
  });
  const json got = settle("brokenReply()");
  EXPECT_EQ(got["rejected"], "Failed to parse binding result as JSON");
  EXPECT_EQ(got["text"], false);
  EXPECT_EQ(got["message"], "string");
}

TEST_F(BindingsTest, PresentFromTheFirstScriptAndAfterAReload) {
  EXPECT_EQ(page->call("return [firstSeen, firstSeq];"), R"(["function",1])");
  EXPECT_EQ(page->call("const before = window._rpc.nextSeq;"
                       "await vtlTouchState(); await vtlTouchState();"
                       "return window._rpc.nextSeq - before;"), "2");
  page->reload();
  EXPECT_EQ(page->call("return [firstSeen, firstSeq, typeof vtlTouchKey];"),
            R"(["function",1,"function"])");
}

TEST_F(BindingsTest, SubFramesAndOtherSitesCannotReachThem) {
  service.passes = true;
  ASSERT_EQ(settle("vtlTouchSave('" + keyA + "')")["value"], true);

  page->load(consoleBase() + "/page/framed?" + otherBase());
  ASSERT_TRUE(test::turnUntil(
      [&] { return page->call("return frameReports.length;") == "2"; }));
  const json reports = json::parse(page->call("return frameReports;"));
  for (const auto& report : reports) {
    EXPECT_EQ(report["functions"], "undefined") << report.dump();
    EXPECT_EQ(report["handler"], "undefined") << report.dump();
  }

  page->load(otherBase() + "/page/other");
  EXPECT_EQ(page->call("return [firstSeen, handler];"), R"(["undefined","undefined"])");
  test::turnUntil([] { return false; }, 1);  // time for anything the site posted to arrive
  EXPECT_EQ(page->call("return typeof window.stolen;"), R"("undefined")");

  page->load(consoleBase() + "/page/console");
  EXPECT_EQ(settle("vtlTouchState()")["value"], "on");  // nothing removed the key
}

TEST_F(BindingsTest, ACallServedDuringAFingerprintWait) {
  ASSERT_EQ(settle("vtlTouchSave('" + keyA + "')")["value"], true);
  service.delay = std::chrono::milliseconds(600);
  // The save waits for its check; the forget is served inside that wait and finishes first.
  const std::string order = page->call(R"JS(
    const done = [];
    const save = vtlTouchSave(')JS" + keyB + R"JS(').then(v => done.push(['save', v]));
    await new Promise(r => setTimeout(r, 100));
    const forget = vtlTouchForget().then(v => done.push(['forget', v]));
    await Promise.all([save, forget]);
    return done;
  )JS");
  EXPECT_EQ(order, R"([["forget",true],["save",true]])");
  service.delay = std::chrono::milliseconds(10);
  // The last store wins.
  EXPECT_TRUE(settle("vtlTouchKey()")["value"] == keyB);
}

TEST_F(BindingsTest, ACheckAskedForDuringACheckIsRefusedAtOnce) {
  ASSERT_EQ(settle("vtlTouchSave('" + keyA + "')")["value"], true);
  service.prompts = 0;
  // A save waits for its check, which the page lets reply only once a burst of un-awaited saves
  // and key requests has been answered. Each of them is served inside the wait and refused at
  // once, as a cancelled check would be, rather than nesting a check (a wait, a thread, a prompt)
  // of its own.
  service.gate = std::make_shared<std::atomic<bool>>(false);
  page->host().bind("openGate", [gate = service.gate](const binding::Json&,
                                                      binding::Completion complete) {
    *gate = true;
    complete(binding::Outcome{true, "null"});
  });
  const std::string got = page->call(R"JS(
    const first = vtlTouchSave(')JS" + keyB + R"JS(');
    const burst = [];
    for (let i = 0; i < 50; i++)
      burst.push(i % 2 ? vtlTouchKey() : vtlTouchSave(')JS" + keyA + R"JS('));
    const answers = await Promise.all(burst);
    await openGate();
    return [await first, answers.filter(v => v === false).length,
            answers.filter(v => v === '').length];
  )JS");
  service.gate.reset();
  EXPECT_EQ(got, "[true,25,25]");
  EXPECT_EQ(service.prompts, 1);
  EXPECT_TRUE(settle("vtlTouchKey()")["value"] == keyB);  // the refused saves stored nothing
}

TEST_F(BindingsTest, ABurstOfUnawaitedCallsAllSettle) {
  // Served one after the other, never nested in each other: the process stays up and every
  // promise settles, with the answer of its own call.
  const std::string counts = page->call(R"JS(
    const calls = [];
    for (let i = 0; i < 20000; i++) calls.push(i % 2 ? vtlTouchForget() : vtlTouchState());
    const values = await Promise.all(calls);
    return [values.filter(v => v === false).length, values.filter(v => v === 'off').length];
  )JS", 180);
  EXPECT_EQ(counts, "[10000,10000]");
}

TEST_F(BindingsTest, UnawaitedCallsAreAnsweredInArrivalOrder) {
  ASSERT_EQ(settle("vtlTouchSave('" + keyA + "')")["value"], true);
  // Each forget, state and key call sees the stored key as the calls before it left it.
  const std::string order = page->call(R"JS(
    const done = [];
    const track = (i, promise) => promise.then(v => done.push([i, v]));
    await Promise.all([
      track(0, vtlTouchState()), track(1, vtlTouchForget()), track(2, vtlTouchState()),
      track(3, vtlTouchForget()), track(4, vtlTouchKey()), track(5, vtlTouchState())]);
    return done;
  )JS");
  EXPECT_EQ(order, R"([[0,"on"],[1,true],[2,"off"],[3,false],[4,""],[5,"off"]])");
}

TEST_F(BindingsTest, CallsWithTextTheChannelCannotCarrySettleToo) {
  const json mismatch = {{"rejected", "function arguments mismatch"}, {"text", true}, {"message", "undefined"}};
  const json invalid = {{"rejected", "clé invalide"}, {"text", true}, {"message", "undefined"}};
  const json tooLarge = {{"rejected", "call message too large: more than 1048576 bytes"},
                         {"text", true}, {"message", "undefined"}};
  const std::pair<std::string, json> rows[] = {
      {"vtlTouchSave('\\ud800')", invalid},
      {"vtlTouchSave('\\udc00\\ud800')", invalid},
      {"vtlTouchState('\\ud800')", mismatch},
      {"vtlTouchSave('a'.repeat(2 * 1024 * 1024))", tooLarge},
      {"vtlTouchSave('é'.repeat(600 * 1024))", tooLarge},  // fewer characters than bytes
  };
  for (const auto& [call, expected] : rows) {
    const json got = settle(call);
    EXPECT_TRUE(got == expected) << call << " gave " << masked(got.dump());
  }
  EXPECT_EQ(service.prompts, 0);
}

// Messages sent to the channel straight, not through a bound function: each call is answered,
// the oversized one by the relay before it copies the message on to the native side.
TEST_F(BindingsTest, MessagesSentStraightToTheChannelAreAnswered) {
  const std::pair<std::string, std::string> rows[] = {
      {"'{\"id\":4242,\"method\":\"vtlTouchState\",\"params\":[],\"pad\":\"' + "
       "'x'.repeat(2 * 1024 * 1024) + '\"}'",
       "call message too large: more than 1048576 bytes"},
      {"'{\"id\":4242,\"method\":\"vtlTouchState\",\"params\":[],\"pad\":\"' + "
       "'\u00e9'.repeat(600 * 1024) + '\"}'",
       "call message too large: more than 1048576 bytes"},
      {"JSON.stringify({ id: 4242, method: 'nothingBound', params: [] })", "no such function"},
  };
  for (const auto& [message, refusal] : rows) {
    const json got = settle("new Promise((resolve, reject) => {"
                            "  window._rpc[4242] = { resolve: resolve, reject: reject };"
                            "  window.external.invoke(" + message + "); })");
    EXPECT_EQ(got["rejected"], refusal) << message;
  }
}

// The engine leaves "[ ] | { } ^" unescaped in a query or fragment: the console's document is
// still the console's, and its calls are served.
TEST_F(BindingsTest, ConsoleAddressesWithAnyQueryOrFragment) {
  for (const char* suffix : {"?a=[1]", "?a=|b|", "?a={x}", "?a=^", "?f=1#[]{}|^", "?q=[x]|{y}^z#f[1]"}) {
    page->load(consoleBase() + "/page/console" + suffix);
    EXPECT_EQ(settle("vtlTouchState()")["value"], "off") << suffix;
  }
}

// document.open() erases the document's and the window's event listeners (a page's own listener
// shows that the engine does): the channel's go too, yet the functions still answer afterwards.
TEST_F(BindingsTest, TheChannelSurvivesDocumentOpen) {
  EXPECT_EQ(page->call(std::string(outcomeOf) + R"JS(
    let heard = 0;
    document.addEventListener('probe', () => heard++);
    document.open(); document.write('<p>ouvert</p>'); document.close();
    document.dispatchEvent(new Event('probe'));
    const first = await settle(vtlTouchState());
    const second = await settle(vtlTouchForget());
    return [heard, first, second, document.body.textContent];
  )JS"), R"([0,{"value":"off"},{"value":false},"ouvert"])");
}

TEST_F(BindingsTest, ALateReplyNeverReachesTheDocumentThatReplacedItsCaller) {
  ASSERT_EQ(settle("vtlTouchSave('" + keyA + "')")["value"], true);
  service.delay = std::chrono::milliseconds(800);
  page->call("vtlTouchKey(); return 0;");  // its check is pending while the page reloads
  page->reload();
  // The new document's first call has the same sequence number as the pending one. It records
  // every reply that reaches it; the key released for the old document must not be among them.
  const std::string replies = page->call(R"JS(
    const seen = [];
    document.addEventListener('vantrel:reply', e => seen.push(JSON.parse(e.detail)[0]));
    const state = await vtlTouchState();
    await new Promise(r => setTimeout(r, 1500));
    return [state, seen];
  )JS");
  EXPECT_EQ(masked(replies), R"(["on",[1]])");
  service.delay = std::chrono::milliseconds(10);
}

TEST_F(BindingsTest, ANavigationThatNeverCommitsLeavesTheConsolesCallsServed) {
  // A navigation to another origin that ends in "204 No Content" never replaces the document.
  page->call("location.href = '" + otherBase() + "/s204/health'; return 0;");
  test::turnUntil([] { return false; }, 1);
  EXPECT_EQ(page->call("return location.pathname;"), R"("/page/console")");
  EXPECT_EQ(settle("vtlTouchState()")["value"], "off");
}

TEST_F(BindingsTest, AHomeThatIsNotUtf8) {
  // A folder name in Latin-1 ("café"): the key path is no UTF-8 text, yet it names one entry.
  const std::string latinHome = home->path() + "/caf\xe9";
  const std::string folder = latinHome + "/Library/Application Support/VantrelConsole";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  page.reset();
  setenv("HOME", latinHome.c_str(), 1);
  page = std::make_unique<test::PageHarness>();
  bindTouchID(page->host(), consoleBase() + "/console?app=1&t=1");
  page->load(consoleBase() + "/page/console");
  const std::string keyFile = folder + "/touchid-localhost.key";
  std::ofstream(keyFile, std::ios::binary) << keyA;

  EXPECT_EQ(settle("vtlTouchState()")["value"], "on");
  EXPECT_TRUE(settle("vtlTouchKey()")["value"] == keyA);
  EXPECT_EQ(settle("vtlTouchSave('" + keyB + "')")["value"], true);
  EXPECT_FALSE(std::filesystem::exists(keyFile));  // the entry holds the key now
  EXPECT_TRUE(settle("vtlTouchKey()")["value"] == keyB);
  EXPECT_EQ(settle("vtlTouchForget()")["value"], true);
  EXPECT_EQ(settle("vtlTouchState()")["value"], "off");
  setenv("HOME", home->path().c_str(), 1);
}

}  // namespace
}  // namespace vtl
