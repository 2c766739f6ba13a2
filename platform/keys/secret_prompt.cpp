#include "platform/keys/secret_prompt.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace vtl::secretsteps {
namespace {

// One prompt being shown: the service's Completed signal from the owner that showed it, a watch on
// the service's name, and the generous bound. Whichever comes first ends it; the others go.
struct Wait {
  GObjectPtr<GDBusConnection> bus;
  std::string path;
  std::string owner;  // the unique name that showed the prompt
  Asked asked = 0;    // when its operation was asked for
  std::function<void(PromptOutcome)> done;
  guint completed = 0;
  guint watch = 0;
  guint bound = 0;
  bool over = false;
};
using WaitRef = std::shared_ptr<Wait>;

Wait& waitOf(gpointer data) { return **static_cast<WaitRef*>(data); }
gpointer hold(const WaitRef& wait) { return new WaitRef(wait); }
void release(gpointer data) { delete static_cast<WaitRef*>(data); }

// Main thread only: the operations asked for before `era` are abandoned, and the prompts showing.
Asked era = 0;
std::vector<std::weak_ptr<Wait>>& showing() {
  static auto* waits = new std::vector<std::weak_ptr<Wait>>;
  return *waits;
}

void finish(Wait& wait, PromptOutcome outcome) {
  if (wait.over) return;
  wait.over = true;
  auto& waits = showing();
  waits.erase(std::remove_if(waits.begin(), waits.end(),
                             [&](const std::weak_ptr<Wait>& shown) {
                               const WaitRef held = shown.lock();
                               return !held || held.get() == &wait;
                             }),
              waits.end());
  if (wait.completed) g_dbus_connection_signal_unsubscribe(wait.bus.get(), std::exchange(wait.completed, 0));
  if (wait.watch) g_bus_unwatch_name(std::exchange(wait.watch, 0));
  if (wait.bound) g_source_remove(std::exchange(wait.bound, 0));
  if (auto done = std::move(wait.done)) done(std::move(outcome));
}

PromptOutcome ended(PromptEnd end) {
  PromptOutcome outcome;
  outcome.end = end;
  return outcome;
}

// Closes the prompt on the person's screen; no answer is awaited.
void dismiss(const Wait& wait) {
  g_dbus_connection_call(wait.bus.get(), wait.owner.c_str(), wait.path.c_str(), promptInterface, "Dismiss",
                         nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void onCompleted(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  PromptOutcome outcome = ended(PromptEnd::Completed);
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) {
    gboolean dismissed = TRUE;
    GVariant* result = nullptr;
    g_variant_get(parameters, "(bv)", &dismissed, &result);
    outcome.dismissed = dismissed == TRUE;
    outcome.result.reset(result);
  }
  finish(waitOf(data), std::move(outcome));
}

// libsecret 0.20 never completes a prompt whose service leaves the bus: we watch the name ourselves.
void onOwner(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  Wait& wait = waitOf(data);
  if (wait.owner != owner) finish(wait, ended(PromptEnd::Gone));
}

void onNoOwner(GDBusConnection*, const gchar*, gpointer data) { finish(waitOf(data), ended(PromptEnd::Gone)); }

// Whether every one of `wanted` is in the object-path array `list` (a variant of type "ao").
bool allListed(GVariant* list, const std::vector<std::string>& wanted) {
  if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE("ao"))) return false;
  gsize count = 0;
  const gchar** paths = g_variant_get_objv(list, &count);
  const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const std::string& path) {
    return std::any_of(paths, paths + count, [&](const gchar* listed) { return path == listed; });
  });
  g_free(paths);
  return all;
}

// Unlocked when none of `paths` from `from` on is locked now.
void noneLocked(std::shared_ptr<SecretService> service, std::vector<std::string> paths, std::size_t from,
                const char* interface, std::function<void(UnlockEnd)> done) {
  if (from >= paths.size()) return done(UnlockEnd::Unlocked);
  SecretService* raw = service.get();
  const std::string path = paths[from];
  isLocked(raw, path, interface,
           [service = std::move(service), paths = std::move(paths), from, interface,
            done = std::move(done)](bool locked) mutable {
             if (locked) return done(UnlockEnd::Locked);
             noneLocked(std::move(service), std::move(paths), from + 1, interface, std::move(done));
           });
}

}  // namespace

Asked askedNow() { return era; }

void abandonAsked() {
  ++era;
  // Each one's end may go on to the next step of its operation, a prompt among them: the list is
  // read before any ends.
  std::vector<WaitRef> abandoned;
  for (const auto& shown : showing())
    if (WaitRef wait = shown.lock(); wait && wait->asked < era) abandoned.push_back(std::move(wait));
  for (const WaitRef& wait : abandoned) {
    if (wait->over) continue;
    dismiss(*wait);
    finish(*wait, ended(PromptEnd::Cancelled));
  }
}

void prompt(SecretService* service, const std::string& path, Asked asked, std::function<void(PromptOutcome)> done) {
  GDBusProxy* proxy = G_DBUS_PROXY(service);
  GCharPtr owner(g_dbus_proxy_get_name_owner(proxy));
  if (!owner) return done(ended(PromptEnd::Gone));
  auto wait = std::make_shared<Wait>();
  wait->bus.reset(G_DBUS_CONNECTION(g_object_ref(g_dbus_proxy_get_connection(proxy))));
  wait->path = path;
  wait->owner = owner.get();
  wait->asked = asked;
  if (asked < era) {
    // Nobody waits for its operation any more: the service closes it unseen.
    dismiss(*wait);
    return done(ended(PromptEnd::Cancelled));
  }
  wait->done = std::move(done);
  showing().push_back(wait);
  // Only the service that showed the prompt completes it.
  wait->completed = g_dbus_connection_signal_subscribe(
      wait->bus.get(), wait->owner.c_str(), promptInterface, "Completed", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, onCompleted, hold(wait), release);
  wait->watch = g_bus_watch_name_on_connection(wait->bus.get(), g_dbus_proxy_get_name(proxy),
                                               G_BUS_NAME_WATCHER_FLAGS_NONE, onOwner, onNoOwner, hold(wait),
                                               release);
  wait->bound = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, personLimitSeconds,
      [](gpointer data) -> gboolean {
        Wait& wait = waitOf(data);
        wait.bound = 0;
        dismiss(wait);
        finish(wait, ended(PromptEnd::Cancelled));
        return G_SOURCE_REMOVE;
      },
      hold(wait), release);
  // The service shows it now; its reply says only that it has, and comes at once.
  call(service, path, promptInterface, "Prompt", g_variant_new("(s)", ""), nullptr, [wait](Answer answer) {
    if (answer.reply || wait->over) return;
    dismiss(*wait);
    finish(*wait, ended(PromptEnd::Cancelled));
  });
}

void callWithPrompt(SecretService* service, const std::string& path, const char* interface, const char* method,
                    GVariant* parameters, const GVariantType* replyType, Asked asked,
                    std::function<void(PromptedAnswer)> done) {
  call(service, path, interface, method, parameters, replyType,
       [owner = sharedRef(service), asked, done = std::move(done)](Answer answer) mutable {
         const gsize children = answer.reply ? g_variant_n_children(answer.reply.get()) : 0;
         const gchar* promptPath = noObject;
         GVariantPtr last(children ? g_variant_get_child_value(answer.reply.get(), children - 1) : nullptr);
         if (last && g_variant_is_of_type(last.get(), G_VARIANT_TYPE_OBJECT_PATH))
           promptPath = g_variant_get_string(last.get(), nullptr);
         if (g_strcmp0(promptPath, noObject) == 0) return done(PromptedAnswer{std::move(answer), false, {}});
         const std::string shown = promptPath;
         auto shared = std::make_shared<Answer>(std::move(answer));
         prompt(owner.get(), shown, asked, [shared, done = std::move(done)](PromptOutcome outcome) {
           done(PromptedAnswer{std::move(*shared), true, std::move(outcome)});
         });
       });
}

void unlock(SecretService* service, const std::vector<std::string>& paths, const char* interface, Asked asked,
            std::function<void(UnlockEnd)> done) {
  if (paths.empty()) return done(UnlockEnd::Unlocked);
  if (!service) return done(UnlockEnd::Locked);
  std::vector<const gchar*> list;
  for (const auto& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  callWithPrompt(
      service, servicePath, serviceInterface, "Unlock", g_variant_new("(^ao)", list.data()),
      G_VARIANT_TYPE("(aoo)"), asked,
      [owner = sharedRef(service), paths, interface, done = std::move(done)](PromptedAnswer unlocked) mutable {
        if (!unlocked.answer.reply) return done(UnlockEnd::Locked);
        if (unlocked.prompted && unlocked.outcome.end == PromptEnd::Gone) return done(UnlockEnd::Gone);
        GVariantPtr atOnce(g_variant_get_child_value(unlocked.answer.reply.get(), 0));
        GVariant* listed = unlocked.prompted ? unlocked.outcome.result.get() : atOnce.get();
        if (allListed(listed, paths)) return done(UnlockEnd::Unlocked);
        // A provider may complete the prompt in its own way (dismissed or not, with or without a
        // result): the objects themselves say whether the person unlocked them.
        noneLocked(std::move(owner), std::move(paths), 0, interface, std::move(done));
      });
}

}  // namespace vtl::secretsteps
