// macOS backend of the credential store: one generic-password item per key path in the user's
// login keychain, filed under a service name of ours with the key path as its account. Any of the
// keychain's item calls may show a dialog (access to the item, unlocking the keychain) and wait for
// the person: they run off the main thread, one at a time in the order asked, each answered on the
// main run loop once it has ended. The person has five minutes to answer; after that the operation
// is answered as failed and its late result dropped. Once the console window closes, an answer
// still on its way is dropped and nothing more reaches the keychain. The keychain's dialogs are the
// system's and cannot be dismissed: operations abandoned by the page that asked are answered at
// once as failed, those not started never reach the keychain, and the one under way runs to its end.
#include <Security/Security.h>
#include <dispatch/dispatch.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/calls/call_queue.h"
#include "platform/keys/credstore.h"

namespace vtl::credstore {
namespace {

constexpr const char* serviceName = "org.vantrel.Console.Key";
constexpr const char* itemLabel = "Clé de la console Vantrel";
// When the request itself cannot be built (no memory for it), nothing reached the keychain.
constexpr const char* notPrepared = "La clé n'a pas pu être préparée pour le trousseau";

// Owns one CoreFoundation object and releases it when it goes.
struct ReleaseCF {
  void operator()(const void* object) const {
    if (object != nullptr) CFRelease(object);
  }
};
template <typename Ref>
using CFOwned = std::unique_ptr<std::remove_pointer_t<Ref>, ReleaseCF>;

CFOwned<CFStringRef> cfText(const std::string& text) {
  return CFOwned<CFStringRef>(CFStringCreateWithBytes(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
      static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

std::string utf8(CFStringRef text) {
  const CFIndex capacity =
      CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<std::size_t>(capacity), '\0');
  if (!CFStringGetCString(text, buffer.data(), capacity, kCFStringEncodingUTF8)) return {};
  return std::string(buffer.data());
}

using Pairs = std::initializer_list<std::pair<CFStringRef, CFTypeRef>>;

// The item of one key path, with the given attributes or options added.
CFOwned<CFDictionaryRef> itemQuery(CFStringRef service, CFStringRef account, Pairs extra) {
  std::vector<const void*> keys{kSecClass, kSecAttrService, kSecAttrAccount};
  std::vector<const void*> values{kSecClassGenericPassword, service, account};
  for (const auto& [key, value] : extra) {
    keys.push_back(key);
    values.push_back(value);
  }
  return CFOwned<CFDictionaryRef>(CFDictionaryCreate(
      kCFAllocatorDefault, keys.data(), values.data(), static_cast<CFIndex>(keys.size()),
      &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// The keychain's own words for a refusal; they reach the page unchanged.
std::string refusal(OSStatus status) {
  const CFOwned<CFStringRef> text(SecCopyErrorMessageString(status, nullptr));
  std::string message = text ? utf8(text.get()) : std::string();
  if (message.empty())
    message = "Le trousseau a refusé d'enregistrer la clé (" + std::to_string(status) + ")";
  return message;
}

// Hands `done` its answer at the main run loop's next turn.
template <typename Result>
void answerLater(std::function<void(Result)> done, Result result) {
  auto pending = std::make_shared<std::pair<std::function<void(Result)>, Result>>(std::move(done),
                                                                                  std::move(result));
  CFRunLoopRef mainLoop = CFRunLoopGetMain();
  CFRunLoopPerformBlock(mainLoop, kCFRunLoopCommonModes, ^{
    pending->first(std::move(pending->second));
  });
  CFRunLoopWakeUp(mainLoop);
}

struct Names {
  CFOwned<CFStringRef> service = cfText(serviceName);
  CFOwned<CFStringRef> account;
  explicit Names(const std::string& keyPath) : account(cfText(keyPath)) {}
  bool ok() const { return service && account; }
};

std::optional<SecretText> findNow(const std::string& keyPath) {
  const Names names(keyPath);
  if (!names.ok()) return std::nullopt;
  const auto query = itemQuery(names.service.get(), names.account.get(),
                               {{kSecReturnData, kCFBooleanTrue},
                                {kSecMatchLimit, kSecMatchLimitOne}});
  if (!query) return std::nullopt;
  CFTypeRef result = nullptr;
  if (SecItemCopyMatching(query.get(), &result) != errSecSuccess || result == nullptr)
    return std::nullopt;
  const CFOwned<CFTypeRef> owned(result);
  if (CFGetTypeID(result) != CFDataGetTypeID()) return std::nullopt;
  const auto data = static_cast<CFDataRef>(result);
  return SecretText(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                    static_cast<std::size_t>(CFDataGetLength(data)));
}

std::optional<Error> putNow(const std::string& keyPath, const SecretText& secret) {
  const Names names(keyPath);
  const CFOwned<CFStringRef> label = cfText(itemLabel);
  const CFOwned<CFDataRef> data(CFDataCreate(kCFAllocatorDefault,
                                             reinterpret_cast<const UInt8*>(secret.data()),
                                             static_cast<CFIndex>(secret.size())));
  if (!names.ok() || !label || !data) return Error{notPrepared};
  const auto match = itemQuery(names.service.get(), names.account.get(), {});
  const CFTypeRef newValue = data.get();
  const void* updateKeys[] = {kSecValueData};
  const void* updateValues[] = {newValue};
  const CFOwned<CFDictionaryRef> update(
      CFDictionaryCreate(kCFAllocatorDefault, updateKeys, updateValues, 1,
                         &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  if (!match || !update) return Error{notPrepared};

  OSStatus status = SecItemUpdate(match.get(), update.get());
  if (status == errSecItemNotFound) {
    const auto item = itemQuery(names.service.get(), names.account.get(),
                                {{kSecValueData, newValue}, {kSecAttrLabel, label.get()}});
    if (!item) return Error{notPrepared};
    status = SecItemAdd(item.get(), nullptr);
  }
  if (status == errSecSuccess) return std::nullopt;
  return Error{refusal(status)};
}

bool eraseNow(const std::string& keyPath) {
  const Names names(keyPath);
  if (!names.ok()) return false;
  const auto match = itemQuery(names.service.get(), names.account.get(), {});
  return match && SecItemDelete(match.get()) == errSecSuccess;
}

// The person's time to answer a keychain dialog: generous, as for the Linux key store's prompts.
// Every item call may wait for the person, so none has a shorter limit.
constexpr int64_t personLimitSeconds = 5 * 60;

// One keychain operation: its work for the keychain's queue, and the answer when the keychain
// has not ended it in time. The flags are the main thread's.
struct Request {
  std::function<std::function<void()>()> work;  // calls the keychain; gives the answer to hand on
  std::function<void()> giveUp;
  bool started = false;
  bool settled = false;
};
using RequestRef = std::shared_ptr<Request>;

// The operations not started yet, in order, and whether the keychain is busy with one: the next
// starts only once the keychain has ended the one before, whose dialog the person may be answering.
// Main thread only; never destroyed, as work may still end while the process exits.
struct Lane {
  std::deque<RequestRef> waiting;
  RequestRef running;  // the one the keychain is busy with
  bool busy = false;
};
Lane& lane() {
  static Lane* instance = new Lane;
  return *instance;
}

bool consoleClosing() {
  const CallQueue* calls = CallQueue::active();
  return calls != nullptr && calls->closed();
}

// Hands on an answer once, unless the console is closing, and lets go of what the operation holds
// (the key to store, among others) as soon as nothing can need it.
void settle(Request& request, std::function<void()> answer) {
  if (request.settled) return;
  request.settled = true;
  request.giveUp = nullptr;
  if (!request.started) request.work = nullptr;
  if (!consoleClosing()) answer();
}

dispatch_queue_t keychainQueue() {
  static dispatch_queue_t queue = dispatch_queue_create("org.vantrel.Console.keychain", DISPATCH_QUEUE_SERIAL);
  return queue;
}

void startNext() {
  Lane& operations = lane();
  while (!operations.busy && !operations.waiting.empty()) {
    RequestRef request = std::move(operations.waiting.front());
    operations.waiting.pop_front();
    if (request->settled) continue;  // given up while it waited: it never reaches the keychain
    if (consoleClosing()) {
      settle(*request, nullptr);  // abandoned with the window
      continue;
    }
    request->started = true;
    operations.busy = true;
    operations.running = request;
    dispatch_async(keychainQueue(), ^{
      auto answer = std::make_shared<std::function<void()>>(request->work());
      CFRunLoopRef mainLoop = CFRunLoopGetMain();
      CFRunLoopPerformBlock(mainLoop, kCFRunLoopCommonModes, ^{
        lane().busy = false;
        lane().running = nullptr;
        request->work = nullptr;
        settle(*request, std::move(*answer));
        startNext();
      });
      CFRunLoopWakeUp(mainLoop);
    });
  }
}

// Queues `work` for the keychain and answers `done` with its result, or with `failed` when the
// keychain has not ended it five minutes after it was asked (a dialog left unanswered, its own or
// that of an operation before it).
template <typename Result>
void runQueued(std::function<Result()> work, std::function<void(Result)> done, Result failed) {
  auto request = std::make_shared<Request>();
  auto callback = std::make_shared<std::function<void(Result)>>(std::move(done));
  request->work = [work = std::move(work), callback]() -> std::function<void()> {
    auto result = std::make_shared<Result>(work());
    return [callback, result] { (*callback)(std::move(*result)); };
  };
  request->giveUp = [callback, failed = std::move(failed)]() mutable {
    (*callback)(std::move(failed));
  };
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, personLimitSeconds * int64_t(NSEC_PER_SEC)),
                 dispatch_get_main_queue(), ^{
                   auto giveUp = std::move(request->giveUp);
                   if (giveUp) settle(*request, std::move(giveUp));
                 });
  lane().waiting.push_back(std::move(request));
  startNext();
}

}  // namespace

void find(const std::string& keyPath, std::function<void(std::optional<SecretText>)> done) {
  runQueued<std::optional<SecretText>>([keyPath] { return findNow(keyPath); }, std::move(done),
                                       std::nullopt);
}

// Nothing is looked up ahead: any keychain query may ask the person (a locked keychain's unlock),
// and none runs before it is known to be wanted.
struct Location {};

void locate(const std::string&, std::function<void(Located)> done) {
  answerLater<Located>(std::move(done), std::make_shared<const Location>());
}

void peek(const Located&, std::function<void(Peek)> done) {
  // Any keychain read may ask the person: nothing is read before it is known to be wanted.
  answerLater<Peek>(std::move(done), Peek{std::nullopt, true});
}

void put(const std::string& keyPath, const SecretText& secret,
         std::function<void(std::optional<Error>)> done) {
  runQueued<std::optional<Error>>([keyPath, secret] { return putNow(keyPath, secret); },
                                  std::move(done), Error{"Le trousseau n'a pas répondu à temps"});
}

void erase(const std::string& keyPath, std::function<void(bool)> done) {
  runQueued<bool>([keyPath] { return eraseNow(keyPath); }, std::move(done), false);
}

void abandonPrompts() {
  Lane& operations = lane();
  std::vector<RequestRef> abandoned(operations.waiting.begin(), operations.waiting.end());
  if (operations.running) abandoned.push_back(operations.running);
  for (const RequestRef& request : abandoned) {
    auto giveUp = std::move(request->giveUp);
    if (giveUp) settle(*request, std::move(giveUp));
  }
}

}  // namespace vtl::credstore
