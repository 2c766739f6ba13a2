// Secret Service backend of the credential store (libsecret). Only asynchronous calls are used,
// each continuing in its callback: the _sync calls run a private main context, which would freeze
// the window while the service works. A service that does not reply in time counts as one that
// refused; a prompt that the service shows (an unlock, a new keyring, a deletion to confirm) waits
// for the person, and a service that leaves the bus meanwhile counts as one that holds nothing.
// An operation abandoned by the page that asked for it has its prompts dismissed.
#define SECRET_API_SUBJECT_TO_CHANGE  // secret_service_encode_dbus_secret
#include <libsecret/secret.h>

#include <algorithm>
#include <memory>

#include "platform/keys/credstore.h"
#include "platform/base/glib_ptr.h"
#include "platform/keys/secret_prompt.h"
#include "platform/keys/secret_steps.h"

namespace vtl::credstore {
namespace {

using secretsteps::Asked;
using secretsteps::Paths;
using secretsteps::PromptEnd;
using secretsteps::PromptedAnswer;
using secretsteps::UnlockEnd;

constexpr const char* noAnswer = "Le trousseau de clés ne répond pas.";
constexpr const char* refusedWithoutText = "Le trousseau a refusé d'enregistrer la clé.";
constexpr const char* stillLocked = "Le trousseau de clés est verrouillé.";
constexpr const char* newKeyringLabel = "Trousseau par défaut";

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

std::string labelFor(const std::string& keyPath) {
  GCharPtr shownPath(g_utf8_make_valid(keyPath.c_str(), -1));
  return std::string("Clé de la console Vantrel (") + shownPath.get() + ")";
}

// The service's own words for a refusal, without GDBus's prefix of the remote error's name.
std::string refusalOf(const secretsteps::Answer& answer) {
  if (!answer.error) return noAnswer;
  g_dbus_error_strip_remote_error(answer.error.get());
  const char* text = answer.error->message;
  return text && *text ? text : refusedWithoutText;
}

// The object path that a call or its prompt gave ("o"), or "".
std::string pathIn(GVariant* value) {
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) return {};
  const gchar* path = g_variant_get_string(value, nullptr);
  return g_strcmp0(path, secretsteps::noObject) == 0 ? "" : path;
}

// Deletes the items at `paths[from...]` one after the other, each perhaps after the person has
// confirmed it; `done(false)` once every deletion has ended, however it did, and `done(true)` at
// once when the service leaves the bus meanwhile. Whether they are gone is for a search to tell.
void deleteItems(std::shared_ptr<SecretService> service, std::vector<std::string> paths, std::size_t from,
                 Asked asked, std::function<void(bool gone)> done) {
  if (from >= paths.size()) return done(false);
  SecretService* raw = service.get();
  const std::string item = paths[from];
  secretsteps::callWithPrompt(
      raw, item, secretsteps::itemInterface, "Delete", nullptr, G_VARIANT_TYPE("(o)"), asked,
      [service = std::move(service), paths = std::move(paths), from, asked, done = std::move(done)](
          PromptedAnswer deleted) mutable {
        if (deleted.prompted && deleted.outcome.end == PromptEnd::Gone) return done(true);
        deleteItems(std::move(service), std::move(paths), from + 1, asked, std::move(done));
      });
}

}  // namespace

// Where the key path's entry is: the unlocked item whose secret decides, found with SearchItems
// (and ReadAlias, where several collections hold one), with no secret read.
struct Location {
  bool answered = false;            // the service told where the entry is
  std::string item;                 // the unlocked item that decides, or "" when none is unlocked
  std::vector<std::string> locked;  // the locked items filed under the key path, when none is unlocked
  std::shared_ptr<SecretService> service;
};

namespace {

// Where several collections hold an item for the key path (the default keyring changed since it
// was stored), the default collection's decides.
class Locate : public std::enable_shared_from_this<Locate> {
 public:
  using Done = std::function<void(Location)>;

  static void start(const std::string& keyPath, Done done) {
    std::shared_ptr<Locate> self(new Locate(keyPath, std::move(done)));
    secretsteps::service([self](GObjectPtr<SecretService> service) { self->withService(std::move(service)); });
  }

 private:
  Locate(const std::string& keyPath, Done done) : keyPath_(keyPath), done_(std::move(done)) {}

  void withService(GObjectPtr<SecretService> service) {
    if (!service) return finish({});
    service_ = sharedRef(service.get());
    secretsteps::searchPaths(service_.get(), attributesFor(keyPath_).get(), keySchema(),
                             [self = shared_from_this()](std::optional<Paths> paths) { self->found(std::move(paths)); });
  }

  void found(std::optional<Paths> paths) {
    if (!paths) return finish({});
    if (paths->unlocked.empty()) return finish({true, "", std::move(paths->locked), nullptr});
    if (paths->unlocked.size() == 1) return finish({true, paths->unlocked.front(), {}, nullptr});
    secretsteps::readAlias(service_.get(), "default",
                           [self = shared_from_this(), items = std::move(paths->unlocked)](
                               std::optional<std::string> collection) {
                             auto chosen = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
                               return collection && secretsteps::inCollection(item, *collection);
                             });
                             self->finish({true, chosen != items.end() ? *chosen : items.front(), {}, nullptr});
                           });
  }

  void finish(Location location) {
    location.service = std::move(service_);
    if (auto done = std::move(done_)) done(std::move(location));
  }

  std::string keyPath_;
  Done done_;
  std::shared_ptr<SecretService> service_;
};

// The key path's entry as the service gives it without asking the person.
struct Lookup {
  bool answered = false;             // the service told where the entry is
  std::optional<SecretText> secret;  // the unlocked entry's secret
  std::vector<std::string> locked;   // the locked items filed under the key path
  std::shared_ptr<SecretService> service;
};

// The located item's secret: one GetSecret, the only call here that fetches one.
void readAt(const Location& where, std::function<void(Lookup)> done) {
  if (where.item.empty()) return done({where.answered, std::nullopt, where.locked, where.service});
  secretsteps::readSecret(where.service.get(), where.item,
                          [service = where.service, done = std::move(done)](std::optional<SecretText> secret) {
                            done({true, std::move(secret), {}, service});
                          });
}

void lookup(const std::string& keyPath, std::function<void(Lookup)> done) {
  Locate::start(keyPath, [done = std::move(done)](Location where) { readAt(where, done); });
}

// The write: into the default collection, made first when there is none, unlocked first by the
// person when it is locked. Then the key path's items in other unlocked collections go, so that
// one key path keeps one entry. What the entry holds then is the answer: a service that reports
// success may have written nothing (a write whose prompt was dismissed), and one that did not
// reply in time may still have written.
class Store : public std::enable_shared_from_this<Store> {
 public:
  using Done = std::function<void(std::optional<Error>)>;

  static void start(const std::string& keyPath, const SecretText& secret, Done done) {
    std::shared_ptr<Store> self(new Store(keyPath, secret, std::move(done)));
    secretsteps::service([self](GObjectPtr<SecretService> service) { self->withService(std::move(service)); });
  }

 private:
  Store(const std::string& keyPath, const SecretText& secret, Done done)
      : keyPath_(keyPath), secret_(secret), done_(std::move(done)) {}

  void withService(GObjectPtr<SecretService> service) {
    if (!service) return finish(Error{noAnswer});
    service_ = std::move(service);
    secretsteps::readAlias(service_.get(), "default",
                           [self = shared_from_this()](std::optional<std::string> collection) {
                             if (!collection) return self->finish(Error{noAnswer});
                             if (collection->empty()) return self->createDefault();
                             self->unlockThenWrite(*collection);
                           });
  }

  // As libsecret's own store does on a desktop that has no keyring yet; the service asks the
  // person for the new keyring's password.
  void createDefault() {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string(newKeyringLabel));
    secretsteps::callWithPrompt(
        service_.get(), secretsteps::servicePath, secretsteps::serviceInterface, "CreateCollection",
        g_variant_new("(a{sv}s)", &properties, "default"), G_VARIANT_TYPE("(oo)"), asked_,
        [self = shared_from_this()](PromptedAnswer created) {
          if (!created.answer.reply) return self->finish(Error{refusalOf(created.answer)});
          if (created.prompted && created.outcome.end == PromptEnd::Gone) return self->finish(Error{noAnswer});
          GVariantPtr atOnce(g_variant_get_child_value(created.answer.reply.get(), 0));
          const std::string collection = pathIn(created.prompted ? created.outcome.result.get() : atOnce.get());
          if (collection.empty()) return self->finish(Error{refusedWithoutText});
          self->write(collection);
        });
  }

  void unlockThenWrite(const std::string& collection) {
    secretsteps::isLocked(
        service_.get(), collection, secretsteps::collectionInterface,
        [self = shared_from_this(), collection](bool locked) {
          if (!locked) return self->write(collection);
          secretsteps::unlock(self->service_.get(), {collection}, secretsteps::collectionInterface,
                              self->asked_, [self, collection](UnlockEnd end) {
                                if (end == UnlockEnd::Gone) return self->finish(Error{noAnswer});
                                // Still locked: a write would only ask the person again.
                                if (end == UnlockEnd::Locked) return self->finish(Error{stillLocked});
                                self->write(collection);
                              });
        });
  }

  GVariant* itemProperties() const {
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    GHashTableIter iter;
    gpointer name, value;
    const Attributes table = attributesFor(keyPath_);
    g_hash_table_iter_init(&iter, table.get());
    while (g_hash_table_iter_next(&iter, &name, &value))
      g_variant_builder_add(&attributes, "{ss}", static_cast<const char*>(name), static_cast<const char*>(value));
    // As libsecret files an item of a schema, so that a search by the schema finds it.
    g_variant_builder_add(&attributes, "{ss}", "xdg:schema", keySchema()->name);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                          g_variant_new_string(labelFor(keyPath_).c_str()));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                          g_variant_builder_end(&attributes));
    return g_variant_builder_end(&properties);
  }

  void write(const std::string& collection) {
    collection_ = collection;
    SecretValue* value = secret_value_new(secret_.c_str(), -1, "text/plain");
    GVariantPtr encoded(g_variant_ref_sink(secret_service_encode_dbus_secret(service_.get(), value)));
    secret_value_unref(value);
    if (!encoded) return finish(Error{refusedWithoutText});
    secretsteps::callWithPrompt(
        service_.get(), collection, secretsteps::collectionInterface, "CreateItem",
        g_variant_new("(@a{sv}@(oayays)b)", itemProperties(), encoded.get(), TRUE), G_VARIANT_TYPE("(oo)"),
        asked_, [self = shared_from_this()](PromptedAnswer written) {
          if (written.prompted && written.outcome.end == PromptEnd::Gone) return self->finish(Error{noAnswer});
          if (written.answer.error) return self->finish(Error{refusalOf(written.answer)});
          self->removeOthers(written.answer.reply ? refusedWithoutText : noAnswer);
        });
  }

  void removeOthers(const char* otherwise) {
    secretsteps::searchPaths(
        service_.get(), attributesFor(keyPath_).get(), keySchema(),
        [self = shared_from_this(), otherwise](std::optional<Paths> paths) {
          std::vector<std::string> others;
          if (paths)
            for (auto& item : paths->unlocked)
              if (!secretsteps::inCollection(item, self->collection_)) others.push_back(std::move(item));
          deleteItems(sharedRef(self->service_.get()),
                      std::move(others), 0, self->asked_, [self, otherwise](bool gone) {
                        if (gone) return self->finish(Error{noAnswer});
                        self->answerFromStored(otherwise);
                      });
        });
  }

  void answerFromStored(const char* otherwise) {
    lookup(keyPath_, [self = shared_from_this(), otherwise](Lookup stored) {
      if (stored.secret && *stored.secret == self->secret_) return self->finish(std::nullopt);
      self->finish(Error{stored.answered ? otherwise : noAnswer});
    });
  }

  void finish(std::optional<Error> refused) {
    if (auto done = std::move(done_)) done(std::move(refused));
  }

  std::string keyPath_;
  SecretText secret_;
  Done done_;
  const Asked asked_ = secretsteps::askedNow();
  GObjectPtr<SecretService> service_;
  std::string collection_;
};

// Every item of the key path goes: locked ones are unlocked first, by the person, and a deletion
// the service asks about is the person's to confirm. Gone means that a search then finds none.
class Forget : public std::enable_shared_from_this<Forget> {
 public:
  using Done = std::function<void(bool)>;

  static void start(const std::string& keyPath, Done done) {
    std::shared_ptr<Forget> self(new Forget(keyPath, std::move(done)));
    secretsteps::service([self](GObjectPtr<SecretService> service) { self->withService(std::move(service)); });
  }

 private:
  Forget(const std::string& keyPath, Done done) : keyPath_(keyPath), done_(std::move(done)) {}

  void search(std::function<void(std::optional<Paths>)> then) {
    secretsteps::searchPaths(service_.get(), attributesFor(keyPath_).get(), keySchema(), std::move(then));
  }

  void withService(GObjectPtr<SecretService> service) {
    if (!service) return finish(false);
    service_ = std::move(service);
    search([self = shared_from_this()](std::optional<Paths> paths) {
      if (!paths || paths->empty()) return self->finish(false);
      secretsteps::unlock(self->service_.get(), paths->locked, secretsteps::itemInterface, self->asked_,
                          [self](UnlockEnd end) {
                            if (end == UnlockEnd::Gone) return self->finish(false);
                            self->deleteUnlocked();
                          });
    });
  }

  void deleteUnlocked() {
    search([self = shared_from_this()](std::optional<Paths> paths) {
      if (!paths) return self->finish(false);
      deleteItems(sharedRef(self->service_.get()),
                  std::move(paths->unlocked), 0, self->asked_, [self](bool gone) {
                    if (gone) return self->finish(false);
                    self->search([self](std::optional<Paths> left) { self->finish(left && left->empty()); });
                  });
    });
  }

  void finish(bool removed) {
    if (auto done = std::move(done_)) done(removed);
  }

  std::string keyPath_;
  Done done_;
  const Asked asked_ = secretsteps::askedNow();
  GObjectPtr<SecretService> service_;
};

}  // namespace

void locate(const std::string& keyPath, std::function<void(Located)> done) {
  Locate::start(keyPath, [done = std::move(done)](Location where) {
    done(std::make_shared<const Location>(std::move(where)));
  });
}

void peek(const Located& entry, std::function<void(Peek)> done) {
  if (!entry) return done(Peek{});
  readAt(*entry, [done = std::move(done)](Lookup found) {
    done(Peek{std::move(found.secret), !found.locked.empty()});
  });
}

// A lookup that does not unlock, then, for a locked entry, an unlock left to the person, then the
// same lookup again once the entry is unlocked.
void find(const std::string& keyPath, std::function<void(std::optional<SecretText>)> done) {
  const Asked asked = secretsteps::askedNow();
  lookup(keyPath, [keyPath, asked, done = std::move(done)](Lookup found) mutable {
    if (found.secret || found.locked.empty()) return done(std::move(found.secret));
    // As a search for the first item gives it: the first locked entry alone.
    found.locked.resize(1);
    secretsteps::unlock(found.service.get(), found.locked, secretsteps::itemInterface, asked,
                        [keyPath, done = std::move(done)](UnlockEnd end) mutable {
                          if (end != UnlockEnd::Unlocked) return done(std::nullopt);
                          lookup(keyPath, [done = std::move(done)](Lookup unlocked) {
                            done(std::move(unlocked.secret));
                          });
                        });
  });
}

void put(const std::string& keyPath, const SecretText& secret, std::function<void(std::optional<Error>)> done) {
  Store::start(keyPath, secret, std::move(done));
}

void erase(const std::string& keyPath, std::function<void(bool)> done) { Forget::start(keyPath, std::move(done)); }

void abandonPrompts() { secretsteps::abandonAsked(); }

}  // namespace vtl::credstore
