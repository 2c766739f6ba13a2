#define SECRET_API_SUBJECT_TO_CHANGE  // the calls by D-Bus path and the secret decoding
#include "platform/keys/secret_steps.h"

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

template <typename Result>
using Shared = std::shared_ptr<std::function<void(Result)>>;

template <typename Result>
Shared<Result> share(std::function<void(Result)> done) {
  return std::make_shared<std::function<void(Result)>>(std::move(done));
}

GObjectPtr<SecretService> reference(SecretService* service) {
  return GObjectPtr<SecretService>(SECRET_SERVICE(g_object_ref(service)));
}

// The owner that the service's session was opened with, kept on the service object itself.
constexpr const char* sessionOwnerKey = "vtl-session-owner";

// False once the service's owner on the bus has gone or changed since its session was opened: that
// session is the old owner's, and the new one knows nothing of it.
bool sessionStillServed(SecretService* service) {
  GCharPtr owner(g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service)));
  if (!owner) return false;
  const auto* recorded = static_cast<const gchar*>(g_object_get_data(G_OBJECT(service), sessionOwnerKey));
  if (!recorded) {
    // First seen: the session was opened with the service as it is now.
    g_object_set_data_full(G_OBJECT(service), sessionOwnerKey, g_strdup(owner.get()), g_free);
    return true;
  }
  return g_strcmp0(recorded, owner.get()) == 0;
}

void sharedService(std::function<void(GObjectPtr<SecretService>)> done) {
  auto finished = share(std::move(done));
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

// The callback owns one reference to the step and the timer another, so neither outlives it.
void run(const Start& start, StepRef step) {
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

std::vector<std::string> pathList(gchar** paths) {
  std::vector<std::string> list;
  for (gchar** path = paths; path && *path; ++path) list.emplace_back(*path);
  g_strfreev(paths);
  return list;
}

}  // namespace

void limited(const Start& start, Replied replied, std::function<void()> timedOut) {
  auto step = std::make_shared<Step>();
  step->replied = std::move(replied);
  step->timedOut = std::move(timedOut);
  run(start, std::move(step));
}

void service(std::function<void(GObjectPtr<SecretService>)> done) {
  sharedService([done = std::move(done)](GObjectPtr<SecretService> service) mutable {
    if (!service || sessionStillServed(service.get())) return done(std::move(service));
    // Dropped by libsecret too, so that the next operation gets a session with the new owner.
    secret_service_disconnect();
    service.reset();
    sharedService(std::move(done));
  });
}

void call(SecretService* service, const std::string& path, const char* interface, const char* method,
          GVariant* parameters, const GVariantType* replyType, std::function<void(Answer)> done) {
  GVariantPtr owned(parameters ? g_variant_ref_sink(parameters) : nullptr);
  if (!service) return done(Answer{});
  auto shared = std::make_shared<GObjectPtr<SecretService>>(reference(service));
  auto finished = share(std::move(done));
  limited(
      [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        GDBusProxy* proxy = G_DBUS_PROXY(shared->get());
        g_dbus_connection_call(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), path.c_str(),
                               interface, method, owned.get(), replyType, G_DBUS_CALL_FLAGS_NONE, -1,
                               cancellable, callback, data);
      },
      [shared, finished](GObject* source, GAsyncResult* result) {
        Answer answer;
        answer.reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, GErrorOut(answer.error)));
        (*finished)(std::move(answer));
      },
      [finished] { (*finished)(Answer{}); });
}

void isLocked(SecretService* service, const std::string& path, const char* interface,
              std::function<void(bool locked)> done) {
  call(service, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, "Locked"),
       G_VARIANT_TYPE("(v)"), [done = std::move(done)](Answer answer) {
         if (!answer.reply) return done(true);
         GVariantPtr boxed(g_variant_get_child_value(answer.reply.get(), 0));
         GVariantPtr value(g_variant_get_variant(boxed.get()));
         const bool unlocked = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
                               !g_variant_get_boolean(value.get());
         done(!unlocked);
       });
}

void readAlias(SecretService* service, const char* alias,
               std::function<void(std::optional<std::string> collection)> done) {
  call(service, servicePath, serviceInterface, "ReadAlias", g_variant_new("(s)", alias), G_VARIANT_TYPE("(o)"),
       [done = std::move(done)](Answer answer) {
         if (!answer.reply) return done(std::nullopt);
         const gchar* path = nullptr;
         g_variant_get(answer.reply.get(), "(&o)", &path);
         done(std::string(g_strcmp0(path, noObject) == 0 ? "" : path));
       });
}

void searchPaths(SecretService* service, GHashTable* attributes, const SecretSchema* schema,
                 std::function<void(std::optional<Paths>)> done) {
  if (!service) return done(std::nullopt);
  auto shared = std::make_shared<GObjectPtr<SecretService>>(reference(service));
  auto finished = share(std::move(done));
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
  auto shared = std::make_shared<GObjectPtr<SecretService>>(reference(service));
  call(service, path, itemInterface, "GetSecret", g_variant_new("(o)", session), G_VARIANT_TYPE("((oayays))"),
       [shared, done = std::move(done)](Answer answer) {
         if (!answer.reply) return done(std::nullopt);
         GVariantPtr encoded(g_variant_get_child_value(answer.reply.get(), 0));
         std::optional<SecretText> text;
         // The value is decrypted into libsecret's secure memory, wiped when unreferenced.
         if (SecretValue* value = secret_service_decode_dbus_secret(shared->get(), encoded.get())) {
           if (const gchar* secret = secret_value_get_text(value)) text.emplace(secret);
           secret_value_unref(value);
         }
         done(std::move(text));
       });
}

bool inCollection(const std::string& item, const std::string& collection) {
  return item.size() > collection.size() + 1 && item.compare(0, collection.size(), collection) == 0 &&
         item[collection.size()] == '/' && item.find('/', collection.size() + 1) == std::string::npos;
}

}  // namespace vtl::secretsteps
