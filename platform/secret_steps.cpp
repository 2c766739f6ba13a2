#define SECRET_API_SUBJECT_TO_CHANGE  // the calls by D-Bus path, the prompt and the secret decoding
#include "platform/secret_steps.h"

#include <memory>

namespace vtl::secretsteps {
namespace {

constexpr guint replyLimitSeconds = 5;

struct Step {
  Replied replied;
  std::function<void()> timedOut;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  guint timer = 0;
  bool over = false;
};
using StepRef = std::shared_ptr<Step>;

// The callback owns one reference to the step and the timer another, so neither outlives it.
void run(const Start& start, StepRef step, bool withLimit) {
  if (withLimit) {
    step->timer = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, replyLimitSeconds,
        [](gpointer data) -> gboolean {
          Step& self = **static_cast<StepRef*>(data);
          self.timer = 0;
          self.over = true;
          g_cancellable_cancel(self.cancellable.get());
          if (auto timedOut = std::move(self.timedOut)) timedOut();
          return G_SOURCE_REMOVE;
        },
        new StepRef(step), [](gpointer data) { delete static_cast<StepRef*>(data); });
  }
  start(step->cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          const std::unique_ptr<StepRef> reference(static_cast<StepRef*>(data));
          Step& self = **reference;
          if (self.over) return;  // answered by the limit; what the call gives is freed by its owner
          self.over = true;
          if (self.timer) g_source_remove(self.timer);
          self.timer = 0;
          if (auto replied = std::move(self.replied)) replied(source, result);
        },
        new StepRef(step));
}

StepRef makeStep(Replied replied, std::function<void()> timedOut) {
  auto step = std::make_shared<Step>();
  step->replied = std::move(replied);
  step->timedOut = std::move(timedOut);
  return step;
}

}  // namespace

void limited(const Start& start, Replied replied, std::function<void()> timedOut) {
  run(start, makeStep(std::move(replied), std::move(timedOut)), true);
}

void unlock(SecretService* service, const std::vector<std::string>& paths, std::function<void()> done) {
  if (!service || paths.empty()) return done();
  auto shared = std::make_shared<GObjectPtr<SecretService>>(SECRET_SERVICE(g_object_ref(service)));
  auto finished = std::make_shared<std::function<void()>>(std::move(done));
  std::vector<const gchar*> list;
  for (const auto& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  limited(
      [&shared, &list](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        g_dbus_proxy_call(G_DBUS_PROXY(shared->get()), "Unlock", g_variant_new("(^ao)", list.data()),
                          G_DBUS_CALL_FLAGS_NONE, -1, cancellable, callback, data);
      },
      [shared, finished](GObject* source, GAsyncResult* result) {
        GErrorPtr error;
        GVariantPtr reply(g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, GErrorOut(error)));
        const gchar* prompt = "/";
        if (reply) g_variant_get_child(reply.get(), 1, "&o", &prompt);
        if (g_strcmp0(prompt, "/") == 0) return (*finished)();
        // The prompt is the person's: no limit, and nothing of ours ever dismisses it.
        const std::string promptPath = prompt;
        run(
            [shared, promptPath](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
              // No result type: libsecret 0.20 never completes a prompt whose result has another
              // type than the one asked for (a provider's answer to a dismissal, say).
              secret_service_prompt_at_dbus_path(shared->get(), promptPath.c_str(), nullptr,
                                                 cancellable, callback, data);
            },
            makeStep(
                [shared, finished](GObject*, GAsyncResult* result) {
                  GErrorPtr error;
                  GVariantPtr unlocked(
                      secret_service_prompt_at_dbus_path_finish(shared->get(), result, GErrorOut(error)));
                  (*finished)();
                },
                nullptr),
            false);
      },
      [finished] { (*finished)(); });
}

void service(std::function<void(GObjectPtr<SecretService>)> done) {
  auto finished = std::make_shared<std::function<void(GObjectPtr<SecretService>)>>(std::move(done));
  limited(
      [](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, callback, data);
      },
      [finished](GObject*, GAsyncResult* result) {
        GErrorPtr error;
        GObjectPtr<SecretService> shared(secret_service_get_finish(result, GErrorOut(error)));
        (*finished)(std::move(shared));
      },
      [finished] { (*finished)(nullptr); });
}

namespace {

std::vector<std::string> pathList(gchar** paths) {
  std::vector<std::string> list;
  for (gchar** path = paths; path && *path; ++path) list.emplace_back(*path);
  g_strfreev(paths);
  return list;
}

}  // namespace

void searchPaths(SecretService* service, GHashTable* attributes, const SecretSchema* schema,
                 std::function<void(std::optional<Paths>)> done) {
  if (!service) return done(std::nullopt);
  auto shared = std::make_shared<GObjectPtr<SecretService>>(SECRET_SERVICE(g_object_ref(service)));
  auto finished = std::make_shared<std::function<void(std::optional<Paths>)>>(std::move(done));
  // libsecret copies the attributes when the call starts.
  limited(
      [&shared, attributes, schema](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_search_for_dbus_paths(shared->get(), schema, attributes, cancellable, callback, data);
      },
      [shared, finished](GObject*, GAsyncResult* result) {
        GErrorPtr error;
        gchar** unlocked = nullptr;
        gchar** locked = nullptr;
        const bool found = secret_service_search_for_dbus_paths_finish(shared->get(), result, &unlocked,
                                                                       &locked, GErrorOut(error));
        Paths paths{pathList(unlocked), pathList(locked)};
        if (!found) return (*finished)(std::nullopt);
        (*finished)(std::move(paths));
      },
      [finished] { (*finished)(std::nullopt); });
}

void readSecret(SecretService* service, const std::string& path,
                std::function<void(std::optional<SecretText>)> done) {
  const gchar* session = service ? secret_service_get_session_dbus_path(service) : nullptr;
  if (!session) return done(std::nullopt);
  auto shared = std::make_shared<GObjectPtr<SecretService>>(SECRET_SERVICE(g_object_ref(service)));
  auto finished = std::make_shared<std::function<void(std::optional<SecretText>)>>(std::move(done));
  limited(
      [&shared, &path, session](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        GDBusProxy* proxy = G_DBUS_PROXY(shared->get());
        g_dbus_connection_call(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), path.c_str(),
                               "org.freedesktop.Secret.Item", "GetSecret", g_variant_new("(o)", session),
                               G_VARIANT_TYPE("((oayays))"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
                               callback, data);
      },
      [shared, finished](GObject* source, GAsyncResult* result) {
        GErrorPtr error;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, GErrorOut(error)));
        if (!reply) return (*finished)(std::nullopt);
        GVariantPtr encoded(g_variant_get_child_value(reply.get(), 0));
        std::optional<SecretText> text;
        // The value is decrypted into libsecret's secure memory, wiped when unreferenced.
        if (SecretValue* value = secret_service_decode_dbus_secret(shared->get(), encoded.get())) {
          if (const gchar* secret = secret_value_get_text(value)) text.emplace(secret);
          secret_value_unref(value);
        }
        (*finished)(std::move(text));
      },
      [finished] { (*finished)(std::nullopt); });
}

void search(GHashTable* attributes, const SecretSchema* schema, SecretSearchFlags flags,
            std::function<void(std::optional<Items>)> done) {
  auto finished = std::make_shared<std::function<void(std::optional<Items>)>>(std::move(done));
  // libsecret copies the attributes when the call starts.
  limited(
      [attributes, schema, flags](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_search(nullptr, schema, attributes, flags, cancellable, callback, data);
      },
      [finished](GObject*, GAsyncResult* result) {
        GErrorPtr error;
        GList* found = secret_service_search_finish(nullptr, result, GErrorOut(error));
        Items items;
        for (GList* item = found; item; item = item->next) items.emplace_back(SECRET_ITEM(item->data));
        g_list_free(found);  // the references now belong to `items`
        if (error) return (*finished)(std::nullopt);
        (*finished)(std::move(items));
      },
      [finished] { (*finished)(std::nullopt); });
}

}  // namespace vtl::secretsteps
