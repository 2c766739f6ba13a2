#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "cmd/console/keystore.h"
#include "platform/keys/credstore.h"

namespace vtl {
namespace {

// A key path without a home folder is relative to wherever the console was started: no key file
// is read or removed there.
bool hasKeyFile(const std::string& keyPath) { return !keyPath.empty() && keyPath.front() == '/'; }

bool removeKeyFile(const std::string& keyPath) { return hasKeyFile(keyPath) && ::unlink(keyPath.c_str()) == 0; }

// The key file counts only when it is a regular file whose whole content is a valid key.
// Opening without blocking keeps a FIFO or a device at the key path from hanging the window,
// and reading one byte past the key length is enough to tell a longer file.
std::optional<SecretText> readKeyFile(const std::string& keyPath) {
  if (!hasKeyFile(keyPath)) return std::nullopt;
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
  std::optional<SecretText> key;
  if (validKey(std::string_view(buffer.data(), filled))) key.emplace(buffer.data(), filled);
  wipeMemory(buffer.data(), buffer.size());
  return key;
}

}  // namespace

void readKey(const std::string& keyPath, std::function<void(std::optional<SecretText>)> done) {
  credstore::find(keyPath, [keyPath, done = std::move(done)](std::optional<SecretText> entry) {
    if (entry && validKey(*entry)) return done(std::move(entry));
    done(readKeyFile(keyPath));
  });
}

struct KeyLocation {
  std::string keyPath;
  credstore::Located entry;
};

void locateKey(const std::string& keyPath, std::function<void(LocatedKey)> done) {
  credstore::locate(keyPath, [keyPath, done = std::move(done)](credstore::Located entry) {
    done(std::make_shared<const KeyLocation>(KeyLocation{keyPath, std::move(entry)}));
  });
}

void peekKey(const LocatedKey& located, std::function<void(bool stored, bool mightAsk)> done) {
  credstore::peek(located->entry, [keyPath = located->keyPath, done = std::move(done)](credstore::Peek entry) {
    if (entry.secret && validKey(*entry.secret)) return done(true, false);
    if (entry.mightAsk) return done(false, true);
    done(readKeyFile(keyPath).has_value(), false);
  });
}

void peekKey(const std::string& keyPath, std::function<void(bool stored, bool mightAsk)> done) {
  locateKey(keyPath, [done = std::move(done)](LocatedKey located) mutable { peekKey(located, std::move(done)); });
}

void storeKey(const std::string& keyPath, const SecretText& key,
              std::function<void(std::optional<Error>)> done) {
  credstore::put(keyPath, key, [keyPath, done = std::move(done)](std::optional<Error> refused) {
    // Once the entry holds the key, a leftover key file must not outlive it; a failed deletion is
    // harmless because the entry is consulted first.
    if (!refused) removeKeyFile(keyPath);
    done(std::move(refused));
  });
}

void removeKey(const std::string& keyPath, std::function<void(bool)> done) {
  credstore::erase(keyPath, [keyPath, done = std::move(done)](bool entryRemoved) {
    done(removeKeyFile(keyPath) || entryRemoved);
  });
}

void abandonKeyPrompts() { credstore::abandonPrompts(); }

}  // namespace vtl
