// A helper process for tests (a scripted HTTPS server, a proxy, a mock service): started with
// its arguments, its first line of output read, and ended when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vtl::test {

class FixtureProcess {
 public:
  // Starts argv and waits (bounded) for the first line it prints, e.g. its port.
  explicit FixtureProcess(std::vector<std::string> argv, std::vector<std::string> extraEnv = {});
  ~FixtureProcess();
  FixtureProcess(const FixtureProcess&) = delete;
  FixtureProcess& operator=(const FixtureProcess&) = delete;

  const std::string& firstLine() const { return firstLine_; }
  pid_t pid() const { return pid_; }
  void stop();

 private:
  pid_t pid_ = -1;
  std::string firstLine_;
};

// A fresh, empty temporary folder, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
std::vector<std::string> readLines(const std::string& path);

}  // namespace vtl::test
