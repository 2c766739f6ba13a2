// The four page functions as the console page sees them: a real window and web view, pages over
// HTTPS on loopback, the real Secret Service, and a scripted fingerprint service.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "cmd/console/native.h"
#include "cmd/console/touchid.h"
#include "platform/fingerprint.h"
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

  bool canEvaluate() override { return available; }
  void evaluate(const std::string&, fingerprint::Reply reply) override {
    ++prompts;
    std::thread([reply = std::move(reply), ok = passes, delay = delay] {
      std::this_thread::sleep_for(delay);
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

}  // namespace
}  // namespace vtl
