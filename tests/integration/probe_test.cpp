// The health probe and the server choice against real HTTPS servers on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "cmd/console/server.h"
#include "tests/support/fixture_process.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

using test::FixtureProcess;

struct Server {
  std::string log;
  std::unique_ptr<FixtureProcess> process;
  std::string base;

  Server(const test::TempDir& dir, const std::string& name, const std::string& cert,
         const std::string& rootMode = "ok") {
    log = dir.path() + "/" + name + ".log";
    process = std::make_unique<FixtureProcess>(std::vector<std::string>{
        test::python, test::fixtures + "/https_fixture.py", test::certs + "/" + cert + ".pem",
        test::certs + "/" + cert + "-key.pem", log, rootMode});
    base = "https://localhost:" + process->firstLine();
  }
  std::vector<std::string> requests() const { return test::readLines(log); }
};

class ProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new test::TempDir;
    trusted = new Server(*dir, "trusted", "server");
    untrusted = new Server(*dir, "untrusted", "untrusted");
    wrongHost = new Server(*dir, "wrong-host", "wrong-host");
  }
  static void TearDownTestSuite() {
    delete wrongHost;
    delete untrusted;
    delete trusted;
    delete dir;
  }
  static bool probe(const std::string& base) { return probeHealth(base, test::certs + "/ca.pem"); }

  static inline test::TempDir* dir = nullptr;
  static inline Server* trusted = nullptr;
  static inline Server* untrusted = nullptr;
  static inline Server* wrongHost = nullptr;
};

TEST_F(ProbeTest, ScriptedAnswers) {
  struct Case {
    const char* path;
    bool passes;
  };
  const Case cases[] = {
      {"/ok", true},           {"/nomarker", false},   {"/zero-one", false}, {"/one-x", false},
      {"/true", false},        {"/empty", false},      {"/spaced", true},    {"/lower", true},
      {"/first-one", true},    {"/first-zero", false}, {"/s204", false},     {"/s500", false},
      {"/s301", false},        {"/redirect", true},    {"/hops/10", true},   {"/hops/11", false},
      {"/endless", true},      {"/missing", false},    {"/ok/", true},       {"/ok///", true},
  };
  for (const auto& c : cases) EXPECT_EQ(probe(trusted->base + c.path), c.passes) << c.path;
}

TEST_F(ProbeTest, TrailingSlashesGiveOneSlashBeforeHealth) {
  const auto before = trusted->requests().size();
  ASSERT_TRUE(probe(trusted->base + "/ok//"));
  const auto requests = trusted->requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back(), "/ok/health");
}

TEST_F(ProbeTest, UnansweredAndUntrustedServersFail) {
  EXPECT_FALSE(probe(trusted->base + "/silent"));  // ends at the 5-second limit
  EXPECT_FALSE(probe(untrusted->base + "/ok"));
  EXPECT_FALSE(probe(wrongHost->base + "/ok"));
  EXPECT_FALSE(probeHealth(trusted->base + "/ok", ""));  // system trust alone
  EXPECT_FALSE(probe("https://127.0.0.1:9"));             // refused
  EXPECT_FALSE(probe("not an address"));
  EXPECT_FALSE(probe("http://localhost:1/ok"));            // only https is probed
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST_F(ProbeTest, ProxyFromTheEnvironment) {
  const std::string log = dir->path() + "/proxy.log";
  FixtureProcess proxy({test::python, test::fixtures + "/connect_proxy.py", log});
  const std::string port = trusted->base.substr(trusted->base.rfind(':') + 1);
  {
    ScopedEnv https("HTTPS_PROXY", "http://127.0.0.1:" + proxy.firstLine());
    EXPECT_TRUE(probe(trusted->base + "/ok"));
    ASSERT_EQ(test::readLines(log).size(), 1u);
    EXPECT_EQ(test::readLines(log).back(), "localhost:" + port);
    ScopedEnv noProxy("NO_PROXY", "localhost");
    EXPECT_TRUE(probe(trusted->base + "/ok"));
    EXPECT_EQ(test::readLines(log).size(), 1u);
  }
  {
    ScopedEnv https("https_proxy", "http://127.0.0.1:" + proxy.firstLine());
    EXPECT_TRUE(probe(trusted->base + "/ok"));
    EXPECT_EQ(test::readLines(log).size(), 2u);
  }
}

TEST(ServerChoice, FourRowsCountingRequests) {
  test::TempDir dir;
  struct Row {
    bool fallbackConfigured;
    const char* primaryMode;
    const char* fallbackMode;
    size_t primaryProbes, fallbackProbes;
    bool choosesFallback;
  };
  const Row rows[] = {
      {false, "ok", "ok", 0, 0, false},
      {true, "ok", "ok", 1, 0, false},
      {true, "nomarker", "ok", 1, 1, true},
      {true, "nomarker", "nomarker", 1, 1, false},
  };
  int n = 0;
  for (const auto& row : rows) {
    Server primary(dir, "primary" + std::to_string(n), "server", row.primaryMode);
    Server fallback(dir, "fallback" + std::to_string(n), "server", row.fallbackMode);
    ++n;
    const std::string chosen =
        chooseServer(primary.base, row.fallbackConfigured ? fallback.base : "",
                     [](const std::string& base) { return probeHealth(base, test::certs + "/ca.pem"); });
    EXPECT_EQ(chosen, row.choosesFallback ? fallback.base : primary.base) << "row " << n;
    EXPECT_EQ(primary.requests().size(), row.primaryProbes) << "row " << n;
    EXPECT_EQ(fallback.requests().size(), row.fallbackProbes) << "row " << n;
  }
}

}  // namespace
}  // namespace vtl
