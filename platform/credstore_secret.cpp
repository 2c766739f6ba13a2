// Secret Service backend of the credential store (libsecret). Only the asynchronous calls are
// used, and each continues in its callback: the _sync calls run a private main context, which
// would freeze the window while the service works. A service that does not reply in time counts
// as one that refused; a locked store's unlock prompt waits for the person, however long.
#define SECRET_API_SUBJECT_TO_CHANGE  // secret_service_create_item_dbus_path
#include <libsecret/secret.h>

#include <memory>

#include "platform/credstore.h"
#include "platform/glib_ptr.h"
#include "platform/secret_steps.h"

namespace vtl::credstore {
namespace {

constexpr const char* noAnswer = "Le trousseau de clés ne répond pas.";
constexpr const char* refusedWithoutText = "Le trousseau a refusé d'enregistrer la clé.";

const SecretSchema* keySchema() {
  // A key path that is valid UTF-8 is filed under "path" as it is. Any other (a home folder with
  // Latin-1 bytes) cannot be an attribute value, so its bytes are filed, in hexadecimal, under
  // "path-bytes": one key path still names one entry, and two never share one.
  static const SecretSchema schema = {
      "org.vantrel.Console.Key",
      SECRET_SCHEMA_NONE,
      {{"path", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"path-bytes", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

Attributes attributesFor(const std::string& keyPath) {
  Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
  if (g_utf8_validate(keyPath.data(), static_cast<gssize>(keyPath.size()), nullptr)) {
    g_hash_table_insert(attributes.get(), const_cast<char*>("path"), g_strdup(keyPath.c_str()));
  } else {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : keyPath) {
      hex += digits[byte >> 4];
      hex += digits[byte & 15];
    }
    g_hash_table_insert(attributes.get(), const_cast<char*>("path-bytes"), g_strdup(hex.c_str()));
  }
  return attributes;
}

using secretsteps::Items;

std::vector<std::string> lockedPaths(const Items& items) {
  std::vector<std::string> paths;
  for (const auto& item : items)
    if (secret_item_get_locked(item.get())) paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get())));
  return paths;
}

// Where the entry is, then its secret when the service gives it without asking the person: two
// calls, as for secret_password_lookup, without that lookup's habit of keeping every reply it
// decodes (libsecret 0.20, about 1.3 KiB per call), and without an item proxy per call (its
// properties and signal subscriptions, another seven messages on the bus).
using Found = std::function<void(std::optional<SecretText> secret, std::vector<std::string> locked,
                                 GObjectPtr<SecretService> service)>;
void locate(const std::string& keyPath, Found done) {
  auto finished = std::make_shared<Found>(std::move(done));
  secretsteps::service([keyPath, finished](GObjectPtr<SecretService> service) {
    if (!service) return (*finished)(std::nullopt, {}, nullptr);
    auto shared = std::make_shared<GObjectPtr<SecretService>>(std::move(service));
    secretsteps::searchPaths(
        shared->get(), attributesFor(keyPath).get(), keySchema(),
        [finished, shared](std::optional<secretsteps::Paths> paths) {
          if (!paths) return (*finished)(std::nullopt, {}, nullptr);
          if (paths->unlocked.empty()) return (*finished)(std::nullopt, std::move(paths->locked), std::move(*shared));
          secretsteps::readSecret(shared->get(), paths->unlocked.front(),
                                  [finished, shared](std::optional<SecretText> secret) {
                                    (*finished)(std::move(secret), {}, std::move(*shared));
                                  });
        });
  });
}

// The entry's secret as the service gives it without asking the person.
void load(const std::string& keyPath, std::function<void(std::optional<SecretText>)> done) {
  locate(keyPath, [done = std::move(done)](std::optional<SecretText> secret, std::vector<std::string>,
                                            GObjectPtr<SecretService>) { done(std::move(secret)); });
}

// Once the write has been sent, what the entry holds is the answer: a store that reports success
// may have written nothing (libsecret 0.20 reports a store whose prompt was dismissed as done),
// and one that did not reply in time may still have written.
void answerFromStored(const std::string& keyPath, const SecretText& secret, const char* otherwise,
                      std::function<void(std::optional<Error>)> done) {
  load(keyPath, [secret, otherwise, done = std::move(done)](std::optional<SecretText> stored) {
    if (stored && *stored == secret) return done(std::nullopt);
    done(Error{otherwise});
  });
}

std::string labelFor(const std::string& keyPath) {
  GCharPtr shownPath(g_utf8_make_valid(keyPath.c_str(), -1));
  return std::string("Clé de la console Vantrel (") + shownPath.get() + ")";
}

// CreateItem as secret_password_store sends it (the schema's name among the attributes), without
// libsecret's own unlock and retry when the collection is locked: the person has already answered
// our unlock prompt, and a collection still locked gives the store's own refusal.
void startCreate(SecretCollection* collection, const std::string& keyPath, const SecretText& secret,
                 GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  GHashTableIter iter;
  gpointer name, value;
  Attributes table = attributesFor(keyPath);
  g_hash_table_iter_init(&iter, table.get());
  while (g_hash_table_iter_next(&iter, &name, &value))
    g_variant_builder_add(&attributes, "{ss}", static_cast<const char*>(name), static_cast<const char*>(value));
  g_variant_builder_add(&attributes, "{ss}", "xdg:schema", keySchema()->name);
  GHashTable* properties =
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref));
  g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Item.Label"),
                      g_variant_ref_sink(g_variant_new_string(labelFor(keyPath).c_str())));
  g_hash_table_insert(properties, const_cast<char*>("org.freedesktop.Secret.Item.Attributes"),
                      g_variant_ref_sink(g_variant_builder_end(&attributes)));
  SecretValue* item = secret_value_new(secret.c_str(), -1, "text/plain");
  secret_service_create_item_dbus_path(secret_collection_get_service(collection),
                                       g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), properties,
                                       item, SECRET_ITEM_CREATE_REPLACE, cancellable, callback, data);
  secret_value_unref(item);
  g_hash_table_unref(properties);
}

// The write. Without a default collection, libsecret's store makes one.
void write(GObjectPtr<SecretCollection> collection, const std::string& keyPath, const SecretText& secret,
           std::function<void(std::optional<Error>)> done) {
  auto finished = std::make_shared<std::function<void(std::optional<Error>)>>(std::move(done));
  auto owner = std::make_shared<GObjectPtr<SecretCollection>>(std::move(collection));
  secretsteps::limited(
      [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        if (*owner) return startCreate(owner->get(), keyPath, secret, cancellable, callback, data);
        secret_password_storev(keySchema(), attributesFor(keyPath).get(), SECRET_COLLECTION_DEFAULT,
                               labelFor(keyPath).c_str(), secret.c_str(), cancellable, callback, data);
      },
      [keyPath, secret, finished, owner](GObject*, GAsyncResult* result) {
        GErrorPtr error;
        bool written = false;
        if (*owner) {
          GCharPtr path(secret_service_create_item_dbus_path_finish(
              secret_collection_get_service(owner->get()), result, GErrorOut(error)));
          written = path != nullptr;
        } else {
          written = secret_password_store_finish(result, GErrorOut(error));
        }
        if (written) return answerFromStored(keyPath, secret, refusedWithoutText, *finished);
        (*finished)(Error{error && error->message && *error->message ? error->message : refusedWithoutText});
      },
      [keyPath, secret, finished] { answerFromStored(keyPath, secret, noAnswer, *finished); });
}

}  // namespace

void peek(const std::string& keyPath, std::function<void(Peek)> done) {
  locate(keyPath, [done = std::move(done)](std::optional<SecretText> secret, std::vector<std::string> locked,
                                            GObjectPtr<SecretService>) {
    done(Peek{std::move(secret), !locked.empty()});
  });
}

// A search that does not unlock, then, for a locked entry, an unlock left to the person, then the
// same search again.
void find(const std::string& keyPath, std::function<void(std::optional<SecretText>)> done) {
  locate(keyPath, [keyPath, done = std::move(done)](std::optional<SecretText> secret,
                                                    std::vector<std::string> locked,
                                                    GObjectPtr<SecretService> service) mutable {
    if (secret || locked.empty()) return done(std::move(secret));
    // As a search for the first item gives it: the first locked entry alone.
    locked.resize(1);
    secretsteps::unlock(service.get(), locked, [keyPath, done = std::move(done)]() mutable {
      load(keyPath, std::move(done));  // still locked after a cancel: nothing
    });
  });
}

// A locked default collection is unlocked first, by the person; then the write. After a cancel the
// write still goes out, and the locked store gives its own refusal.
void put(const std::string& keyPath, const SecretText& secret,
         std::function<void(std::optional<Error>)> done) {
  auto finished = std::make_shared<std::function<void(std::optional<Error>)>>(std::move(done));
  secretsteps::limited(
      [](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_collection_for_alias(nullptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                    cancellable, callback, data);
      },
      [keyPath, secret, finished](GObject*, GAsyncResult* result) {
        GErrorPtr error;
        GObjectPtr<SecretCollection> collection(secret_collection_for_alias_finish(result, GErrorOut(error)));
        if (!collection || !secret_collection_get_locked(collection.get()))
          return write(std::move(collection), keyPath, secret, *finished);
        const std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection.get()));
        auto owner = std::make_shared<GObjectPtr<SecretCollection>>(std::move(collection));
        secretsteps::unlock(secret_collection_get_service(owner->get()), {path},
                            [keyPath, secret, finished, owner] {
                              write(std::move(*owner), keyPath, secret, *finished);
                            });
      },
      [finished] { (*finished)(Error{noAnswer}); });
}

void erase(const std::string& keyPath, std::function<void(bool)> done) {
  auto finished = std::make_shared<std::function<void(bool)>>(std::move(done));
  auto clear = [keyPath, finished] {
    secretsteps::limited(
        [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          secret_password_clearv(keySchema(), attributesFor(keyPath).get(), cancellable, callback, data);
        },
        [finished](GObject*, GAsyncResult* result) {
          GErrorPtr error;
          (*finished)(secret_password_clear_finish(result, GErrorOut(error)) == TRUE);
        },
        [finished] { (*finished)(false); });
  };
  // A locked entry is not cleared: it is unlocked first, by the person.
  secretsteps::search(attributesFor(keyPath).get(), keySchema(), SECRET_SEARCH_ALL,
                      [finished, clear](std::optional<Items> items) {
                        if (!items || items->empty()) return (*finished)(false);
                        const auto locked = lockedPaths(*items);
                        if (locked.empty()) return clear();
                        secretsteps::unlock(secret_item_get_service(items->front().get()), locked, clear);
                      });
}

}  // namespace vtl::credstore
