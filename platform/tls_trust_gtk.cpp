#include "platform/tls_trust_gtk.h"

#include "platform/glib_ptr.h"

namespace vtl {
namespace {

gboolean onTlsError(WebKitWebView* view, gchar* failingUri, GTlsCertificate* certificate,
                    GTlsCertificateFlags, gpointer data) {
  const auto* caFile = static_cast<const std::string*>(data);
  GErrorPtr error;
  GObjectPtr<GTlsDatabase> database(g_tls_file_database_new(caFile->c_str(), GErrorOut(error)));
  if (!database) return FALSE;
  GUri* parsed = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return FALSE;
  const std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  g_uri_unref(parsed);
  GObjectPtr<GSocketConnectable> identity(g_network_address_new(host.c_str(), 0));
  const GTlsCertificateFlags flags = g_tls_database_verify_chain(
      database.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
      nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
  if (flags != 0) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                    host.c_str());
  webkit_web_view_load_uri(view, failingUri);
  return TRUE;
}

}  // namespace

void trustExtraCa(WebKitWebView* view, const std::string& caFile) {
  g_signal_connect_data(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsError),
                        new std::string(caFile),
                        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                        GConnectFlags(0));
}

}  // namespace vtl
