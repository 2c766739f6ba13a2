#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cmd/console/secrets_guard.h"
#include "platform/base/secret_text.h"

namespace vtl {
namespace {

TEST(SecretsGuard, TheProcessIsNoLongerDumpable) {
  // In a child, so that this test process stays as it was.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(keepSecretsOutOfDumps() && prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The web engine's processes are started by exec, which makes a process dumpable again: they
// must inherit a core-file limit of 0 instead.
TEST(SecretsGuard, ProcessesStartedAfterwardsWriteNoCoreFile) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!keepSecretsOutOfDumps()) _exit(1);
    execl("/bin/sh", "sh", "-c", "test \"$(ulimit -c)\" = 0 && test \"$(ulimit -H -c)\" = 0", nullptr);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SecretsGuard, WipingMemoryZeroesEveryByte) {
  char buffer[65];
  for (char& c : buffer) c = 'f';
  wipeMemory(buffer, sizeof buffer);
  for (char c : buffer) EXPECT_EQ(c, 0);
}

}  // namespace
}  // namespace vtl
