#include "cmd/console/touchid.h"

#include <cstring>
#include <memory>
#include <utility>

#include "cmd/console/keystore.h"
#include "cmd/console/native.h"
#include "platform/calls/call_queue.h"
#include "platform/calls/origin.h"
#include "platform/window/windowhost.h"

namespace vtl {

namespace {

bool checking = false;  // main thread only: a check is waiting for the person

}  // namespace

bool touchAuth(const std::string& reason) {
  // Checks never nest: one asked for while another waits (a call served inside that wait) is
  // refused at once, as a cancelled one would be. The person answers one prompt at a time, and
  // a burst of calls cannot pile up waits, threads and prompts.
  if (checking) return false;
  checking = true;
  struct EndOfCheck {
    ~EndOfCheck() { checking = false; }
  } endOfCheck;
  // The platform side gets a C string of its own, released whatever the check does.
  std::unique_ptr<char[]> copy(new char[reason.size() + 1]);
  std::memcpy(copy.get(), reason.c_str(), reason.size() + 1);
  return la_auth(copy.get()) == 1;
}

void touchState(binding::Done<std::string> done, const std::string& keyPath) {
  // The reader is asked at each call, so that the answer describes it now, and first: no secret
  // is read, from the store or the key file, before it has said that a check can be made. Only
  // what reads none runs beside its question: finding where the key path's entry is (a search of
  // the store that returns no secret), so that the secret is one call away once the reader is
  // there. A store that would have to ask the person (a locked keyring) is asked only then too.
  struct Asked {
    binding::Done<std::string> done;
    std::string keyPath;
    std::optional<bool> available;
    LocatedKey located;
  };
  auto asked = std::make_shared<Asked>(Asked{std::move(done), keyPath, {}, nullptr});
  auto answerOnceBothAreIn = [asked, call = CallQueue::ticket()] {
    if (!asked->done || !asked->available) return;
    // No reader: answered at once, whatever the search still does; its location is dropped.
    if (!*asked->available) return std::exchange(asked->done, nullptr)("none");
    if (!asked->located) return;
    peekKey(asked->located, [asked, call](bool stored, bool mightAsk) {
      if (!mightAsk) return asked->done(stored ? "on" : "off");
      // No prompt for a document that has ended: nobody waits for this answer.
      if (!call.wanted()) return asked->done("off");
      readKey(asked->keyPath, [done = std::move(asked->done)](std::optional<SecretText> key) {
        done(key ? "on" : "off");
      });
    });
  };
  struct Question {
    std::shared_ptr<Asked> asked;
    std::function<void()> next;
  };
  la_available(
      [](int available, void* data) {
        std::unique_ptr<Question> question(static_cast<Question*>(data));
        question->asked->available = available == 1;
        question->next();
      },
      new Question{asked, answerOnceBothAreIn});
  locateKey(keyPath, [asked, answerOnceBothAreIn](LocatedKey located) {
    asked->located = std::move(located);
    answerOnceBothAreIn();
  });
}

void touchSave(binding::Done<SaveResult> done, const std::string& keyPath, const SecretText& key) {
  if (!validKey(key)) return done({false, binding::Error{invalidKeyMessage}});
  const auto call = CallQueue::ticket();
  if (!touchAuth(saveReason)) return done({false, std::nullopt});
  if (!call.wanted()) return done({false, std::nullopt});  // its document ended during the check
  storeKey(keyPath, key, [done = std::move(done)](std::optional<Error> refused) {
    if (refused) return done({false, std::move(refused)});
    done({true, std::nullopt});
  });
}

void touchKey(binding::Done<SecretText> done, const std::string& keyPath) {
  readKey(keyPath, [done = std::move(done), call = CallQueue::ticket()](std::optional<SecretText> key) {
    // A document that ended while the store answered gets no check: nobody would see its answer.
    if (!key || !call.wanted() || !touchAuth(loginReason)) return done(SecretText());
    done(std::move(*key));
  });
}

void touchForget(binding::Done<bool> done, const std::string& keyPath) {
  removeKey(keyPath, std::move(done));
}

void bindTouchID(WindowHost& window, const std::string& consoleAddress) {
  const std::string keyPath = keyFile(consoleAddress);
  // These functions release a stored secret: only the console's own top-level documents get them.
  window.setBindingOrigin(originOf(consoleAddress));
  // A document that has ended waits for no answer: what the key store shows the person for its
  // calls goes with it, as its fingerprint check does, and the next document's calls are served.
  if (CallQueue* calls = CallQueue::active()) calls->whenAbandoned(abandonKeyPrompts);
  window.bind("vtlTouchState", binding::bind([keyPath](binding::Done<std::string> done) {
                touchState(std::move(done), keyPath);
              }));
  window.bind("vtlTouchSave", binding::bind([keyPath](binding::Done<SaveResult> done, SecretText key) {
                touchSave(std::move(done), keyPath, key);
              }));
  window.bind("vtlTouchKey", binding::bind([keyPath](binding::Done<SecretText> done) {
                touchKey(std::move(done), keyPath);
              }));
  window.bind("vtlTouchForget", binding::bind([keyPath](binding::Done<bool> done) {
                touchForget(std::move(done), keyPath);
              }));
}

}  // namespace vtl
