#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "cmd/console/keystore.h"
#include "platform/credstore.h"

namespace vtl {
namespace {

// The key file counts only when it is a regular file whose whole content is a valid key.
// Opening without blocking keeps a FIFO or a device at the key path from hanging the window,
// and reading one byte past the key length is enough to tell a longer file.
std::optional<std::string> readKeyFile(const std::string& keyPath) {
  const int fd = ::open(keyPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closeFd{fd};

  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  std::array<char, KeyPattern::length + 1> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  std::optional<std::string> key;
  if (validKey(std::string_view(buffer.data(), filled))) key.emplace(buffer.data(), filled);
  buffer.fill(0);
  return key;
}

}  // namespace

std::optional<std::string> readKey(const std::string& keyPath) {
  if (auto entry = credstore::find(keyPath)) {
    if (validKey(*entry)) return entry;
  }
  return readKeyFile(keyPath);
}

std::optional<StoreFailure> storeKey(const std::string& keyPath, const std::string& key) {
  if (auto refused = credstore::put(keyPath, key)) return StoreFailure{refused->message};
  // Once the entry holds the key, a leftover key file must not outlive it; a failed deletion is
  // harmless because the entry is consulted first.
  ::unlink(keyPath.c_str());
  return std::nullopt;
}

bool removeKey(const std::string& keyPath) {
  const bool entryRemoved = credstore::erase(keyPath);
  const bool fileRemoved = ::unlink(keyPath.c_str()) == 0;
  return entryRemoved || fileRemoved;
}

}  // namespace vtl
