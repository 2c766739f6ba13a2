/*
 * Lets one web view accept server certificates that chain to an extra CA, by two routes that share
 * one chain check. load() first makes a TLS connection of its own, allows a matching certificate
 * for that host in the view's web context, then starts the view's load. Where the view itself
 * meets a certificate error, the signal handler makes the same check, adds the same exception and
 * loads the failing address again. A newer load() or the destructor cancels a connection under
 * way, and its callback then leaves the view alone.
 */
#include "platform/window/tls_trust_gtk.h"

namespace vtl {
namespace {

// True when `certificate` chains to the CA in `caFile` and names `host`.
bool chainsToCa(const std::string& caFile, GTlsCertificate* certificate, const std::string& host) {
  // The CA file is read anew for each check; one that cannot be read matches nothing.
  GErrorPtr error;
  GObjectPtr<GTlsDatabase> database(g_tls_file_database_new(caFile.c_str(), GErrorOut(error)));
  if (!database || host.empty()) return false;
  GObjectPtr<GSocketConnectable> identity(g_network_address_new(host.c_str(), 0));
  // The result is a set of error flags, so 0 means that chain, dates and host name all passed.
  return g_tls_database_verify_chain(database.get(), certificate,
                                     G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
                                     nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr) == 0;
}

std::string hostOf(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return "";
  // Copied before the unref, which frees the parsed host.
  std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  return host;
}

// A later load to another host of the same CA (a redirect, a link): allowed, then loaded again.
gboolean onTlsError(WebKitWebView* view, gchar* failingUri, GTlsCertificate* certificate,
                    GTlsCertificateFlags, gpointer data) {
  const auto* caFile = static_cast<const std::string*>(data);
  const std::string host = hostOf(failingUri);
  // FALSE leaves the error to WebKit's own handling.
  if (!chainsToCa(*caFile, certificate, host)) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                    host.c_str());
  webkit_web_view_load_uri(view, failingUri);
  return TRUE;
}

}  // namespace

// One handshake ahead of a load: the certificate it shows, accepted when it chains to the CA.
struct ExtraCaTrust::Check {
  WebKitWebView* view;
  std::shared_ptr<const std::string> caFile;
  // A reference of its own: the callback still asks it after the ExtraCaTrust is gone.
  GObjectPtr<GCancellable> cancellable;
  std::string address;
  std::string host;
  GObjectPtr<GTlsCertificate> accepted;

  static gboolean onAcceptCertificate(GTlsConnection*, GTlsCertificate* certificate,
                                      GTlsCertificateFlags, gpointer data) {
    auto* check = static_cast<Check*>(data);
    if (!chainsToCa(*check->caFile, certificate, check->host)) return FALSE;
    // The signal only lends the certificate; the reference keeps it until onConnected().
    check->accepted.reset(G_TLS_CERTIFICATE(g_object_ref(certificate)));
    return TRUE;
  }
  static void onEvent(GSocketClient*, GSocketClientEvent event, GSocketConnectable*,
                      GIOStream* connection, gpointer data) {
    // At this event the connection is the TLS one and its handshake has not begun, so the handler
    // is in time. GIO emits accept-certificate only when its own verification failed: a
    // certificate the system trusts leaves `accepted` empty.
    if (event == G_SOCKET_CLIENT_TLS_HANDSHAKING)
      g_signal_connect(connection, "accept-certificate", G_CALLBACK(onAcceptCertificate), data);
  }
  static void onConnected(GObject* client, GAsyncResult* result, gpointer data) {
    // Takes the check back from the C callback, so every return below frees it.
    std::unique_ptr<Check> check(static_cast<Check*>(data));
    GObjectPtr<GSocketConnection> connection(
        g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(client), result, nullptr));
    g_signal_handlers_disconnect_by_data(client, check.get());
    // Must come before any use of the view, which may be gone after a cancel.
    if (g_cancellable_is_cancelled(check->cancellable.get())) return;  // superseded, or the host went
    if (connection) g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    if (check->accepted)
      webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(check->view),
                                                        check->accepted.get(), check->host.c_str());
    // Whatever the handshake showed, the load goes ahead: the engine judges the certificate.
    webkit_web_view_load_uri(check->view, check->address.c_str());
  }
};

ExtraCaTrust::ExtraCaTrust(WebKitWebView* view, std::string caFile)
    : view_(view), caFile_(std::make_shared<const std::string>(std::move(caFile))) {
  // The handler gets its own copy of the path, deleted with the closure when the signal is
  // disconnected.
  errorHandler_ = g_signal_connect_data(
      view, "load-failed-with-tls-errors", G_CALLBACK(onTlsError), new std::string(*caFile_),
      [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
}

ExtraCaTrust::~ExtraCaTrust() {
  if (pending_) g_cancellable_cancel(pending_.get());
  g_signal_handler_disconnect(view_, errorHandler_);
}

void ExtraCaTrust::load(const std::string& address) {
  if (pending_) g_cancellable_cancel(pending_.get());
  pending_.reset();
  const std::string host = g_str_has_prefix(address.c_str(), "https://") ? hostOf(address.c_str()) : "";
  if (host.empty()) return webkit_web_view_load_uri(view_, address.c_str());

  pending_.reset(g_cancellable_new());
  auto* check = new Check{view_, caFile_, GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(pending_.get()))),
                          address, host, nullptr};
  GObjectPtr<GSocketClient> client(g_socket_client_new());
  g_socket_client_set_tls(client.get(), TRUE);
  g_signal_connect(client.get(), "event", G_CALLBACK(Check::onEvent), check);
  // 443 is only the default: an address with :8443 connects there.
  g_socket_client_connect_to_uri_async(client.get(), address.c_str(), 443, pending_.get(),
                                       Check::onConnected, check);
}

}  // namespace vtl
