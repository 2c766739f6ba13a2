/*
 * Runs a child process with its standard output on a pipe, waits for its first line, and later
 * ends it with SIGTERM and reaps it. Beside that are a scratch folder tied to an object's lifetime
 * and two file readers, the line reader built on the whole-file one.
 */
#include "tests/support/fixture_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vtl::test {

FixtureProcess::FixtureProcess(std::vector<std::string> argv, std::vector<std::string> extraEnv) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (auto& e : extraEnv) envStrings.push_back(e);
  // Pointers are taken once envStrings is complete, since growing it could move the strings and
  // leave earlier pointers dangling.
  std::vector<char*> env;
  for (auto& e : envStrings) env.push_back(e.data());
  env.push_back(nullptr);

  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a fixture that exits early shows up as end of file rather
  // than as silence until the deadline.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // The first line tells the fixture is ready; bounded so that a broken fixture cannot hang us.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char c;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(out[0], &c, 1) != 1 || c == '\n') break;
    firstLine_ += c;
  }
  close(out[0]);
  if (firstLine_.empty()) {
    // The destructor does not run when the constructor throws, so the child is ended here.
    stop();
    throw std::runtime_error("fixture did not start: " + argv[0]);
  }
}

FixtureProcess::~FixtureProcess() { stop(); }

// Blocks until the child has exited. Resetting pid_ makes a second call, such as the destructor's
// after an explicit stop, do nothing.
void FixtureProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vtl-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened reads as an empty string, and so as no lines in readLines.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace vtl::test
