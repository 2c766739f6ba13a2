// Secret Service backend of the credential store (libsecret). The asynchronous calls are used and
// the main context is turned until they finish: the _sync calls run a private context, which would
// freeze the window while the service works or shows its unlock prompt.
#include <libsecret/secret.h>

#include <cstring>

#include "platform/credstore.h"
#include "platform/glib_ptr.h"

namespace vtl::credstore {
namespace {

const SecretSchema* keySchema() {
  static const SecretSchema schema = {
      "org.vantrel.Console.Key",
      SECRET_SCHEMA_NONE,
      {{"path", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// One pending libsecret call: its result arrives through the default main context.
struct Pending {
  bool done = false;
  GObjectPtr<GAsyncResult> result;

  static void onReady(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Pending*>(data);
    self->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
    self->done = true;
  }
  void wait() {
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }
};

}  // namespace

std::optional<std::string> find(const std::string& keyPath) {
  Pending pending;
  secret_password_lookup(keySchema(), nullptr, &Pending::onReady, &pending, "path", keyPath.c_str(),
                         nullptr);
  pending.wait();
  GErrorPtr error;
  gchar* secret = secret_password_lookup_finish(pending.result.get(), GErrorOut(error));
  if (secret == nullptr) return std::nullopt;
  std::string text(secret);
  secret_password_free(secret);  // wipes the service's copy
  return text;
}

std::optional<Failure> put(const std::string& keyPath, const std::string& secret) {
  Pending pending;
  const std::string label = "Clé de la console Vantrel (" + keyPath + ")";
  secret_password_store(keySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                        nullptr, &Pending::onReady, &pending, "path", keyPath.c_str(), nullptr);
  pending.wait();
  GErrorPtr error;
  if (secret_password_store_finish(pending.result.get(), GErrorOut(error))) return std::nullopt;
  if (error && error->message && *error->message) return Failure{error->message};
  return Failure{"Le trousseau a refusé d'enregistrer la clé"};
}

bool erase(const std::string& keyPath) {
  Pending pending;
  secret_password_clear(keySchema(), nullptr, &Pending::onReady, &pending, "path", keyPath.c_str(),
                        nullptr);
  pending.wait();
  GErrorPtr error;
  return secret_password_clear_finish(pending.result.get(), GErrorOut(error)) == TRUE;
}

}  // namespace vtl::credstore
