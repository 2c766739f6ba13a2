// Secret Service backend of the credential store (libsecret). Only the asynchronous calls are
// used, and each continues in its callback: the _sync calls run a private main context, which
// would freeze the window while the service works. A service that does not answer in time counts
// as one that refused.
#include <libsecret/secret.h>

#include <memory>

#include "platform/credstore.h"
#include "platform/glib_ptr.h"

namespace vtl::credstore {
namespace {

constexpr guint answerTimeoutSeconds = 5;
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

// One libsecret call and its answer. The answer is given once: by libsecret's callback, or by the
// timer when the service does not answer in time (the call is then cancelled). The callback owns
// one reference and the timer another, so neither outlives its data.
template <typename Result>
struct Operation {
  std::function<void(Result)> done;
  Result timedOut;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  guint timer = 0;

  void answer(Result result) {
    if (timer) g_source_remove(timer);
    timer = 0;
    if (auto callback = std::move(done)) callback(std::move(result));
    done = nullptr;
  }

  static std::shared_ptr<Operation>* start(std::function<void(Result)> done, Result timedOut) {
    auto operation = std::make_shared<Operation>();
    operation->done = std::move(done);
    operation->timedOut = std::move(timedOut);
    operation->timer = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, answerTimeoutSeconds,
        [](gpointer data) -> gboolean {
          auto& self = **static_cast<std::shared_ptr<Operation>*>(data);
          self.timer = 0;
          g_cancellable_cancel(self.cancellable.get());
          if (auto callback = std::move(self.done)) callback(std::move(self.timedOut));
          self.done = nullptr;
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Operation>(operation),
        [](gpointer data) { delete static_cast<std::shared_ptr<Operation>*>(data); });
    return new std::shared_ptr<Operation>(operation);  // the callback's reference
  }

  // Takes back the callback's reference.
  static std::shared_ptr<Operation> finish(gpointer data) {
    std::unique_ptr<std::shared_ptr<Operation>> reference(static_cast<std::shared_ptr<Operation>*>(data));
    return *reference;
  }
};

}  // namespace

// A search that loads the secret of the first item it finds, unlocking it if need be, as
// secret_password_lookup would. Not that call itself: libsecret 0.20's lookup keeps every reply it
// decodes (about 1.3 KiB per call), and a console open all day asks for its key again and again.
void find(const std::string& keyPath, std::function<void(std::optional<SecretText>)> done) {
  using Find = Operation<std::optional<SecretText>>;
  auto* data = Find::start(std::move(done), std::nullopt);
  secret_service_search(
      nullptr, keySchema(), attributesFor(keyPath).get(),
      SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      (*data)->cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto operation = Find::finish(data);
        GErrorPtr error;
        GList* items = secret_service_search_finish(nullptr, result, GErrorOut(error));
        std::optional<SecretText> text;
        if (SecretValue* value = items ? secret_item_get_secret(SECRET_ITEM(items->data)) : nullptr) {
          // Only a text value is a password, as for a lookup; libsecret wipes its copy when freed.
          if (const gchar* secret = secret_value_get_text(value)) text.emplace(secret);
          secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
        operation->answer(std::move(text));
      },
      data);
}

void put(const std::string& keyPath, const SecretText& secret,
         std::function<void(std::optional<Error>)> done) {
  using Put = Operation<std::optional<Error>>;
  auto* data = Put::start(std::move(done), Error{noAnswer});
  GCharPtr shownPath(g_utf8_make_valid(keyPath.c_str(), -1));
  const std::string label = std::string("Clé de la console Vantrel (") + shownPath.get() + ")";
  secret_password_storev(
      keySchema(), attributesFor(keyPath).get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
      secret.c_str(), (*data)->cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto operation = Put::finish(data);
        GErrorPtr error;
        if (secret_password_store_finish(result, GErrorOut(error))) {
          operation->answer(std::nullopt);
        } else if (error && error->message && *error->message) {
          operation->answer(Error{error->message});
        } else {
          operation->answer(Error{refusedWithoutText});
        }
      },
      data);
}

void erase(const std::string& keyPath, std::function<void(bool)> done) {
  using Erase = Operation<bool>;
  auto* data = Erase::start(std::move(done), false);
  secret_password_clearv(
      keySchema(), attributesFor(keyPath).get(), (*data)->cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto operation = Erase::finish(data);
        GErrorPtr error;
        operation->answer(secret_password_clear_finish(result, GErrorOut(error)) == TRUE);
      },
      data);
}

}  // namespace vtl::credstore
