// The health probe and the server choice against real HTTPS servers on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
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

TEST_F(ProbeTest, ARedirectToHttpIsFollowed) {
  Server plain(*dir, "plain", "server", "plain");
  const std::string port = plain.base.substr(plain.base.rfind(':') + 1);
  EXPECT_TRUE(probe(trusted->base + "/to/" + port));
  EXPECT_EQ(plain.requests(), std::vector<std::string>{"/ok/health"});
}

// In a child with a mount namespace of its own, whose resolv.conf names a DNS server on loopback
// that never answers: the probe still ends within its limit (and a little slack).
TEST_F(ProbeTest, ASilentDnsServerDoesNotStretchTheLimit) {
  const std::string resolvConf = dir->path() + "/resolv.conf";
  std::ofstream(resolvConf) << "nameserver 127.0.0.153\noptions timeout:5 attempts:2\n";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
      _exit(77);  // no namespace for us here (not root)
    const int dns = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(0x7F000099);  // 127.0.0.153: takes queries, answers none
    if (dns < 0 || bind(dns, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(77);
    const auto start = std::chrono::steady_clock::now();
    const bool passed = probe("https://probe.vantrel.test");
    const auto took = std::chrono::steady_clock::now() - start;
    _exit(!passed && took < std::chrono::milliseconds(6500) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the probe passed, or went past its limit";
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
