/*
 * Serves the application's own pages to WebKit from the context's assets under a private URI
 * scheme. Registration gives WebKit the callback and a plain pointer to the context; each later
 * request turns its path into a body, a content type and perhaps a policy header, or into a
 * not-found error.
 */
#include "web/page_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "page/page_assets.hpp"

namespace wf::web {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  // The literal form takes the text as it is, so a percent sign in it is not read as a format.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Runs on the main thread for every request of the scheme; answers before it returns.
void serve_request_cb(WebKitURISchemeRequest* request, gpointer data) {
  const auto& context = *static_cast<const app::AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets::serve(context.assets, path != nullptr ? path : "",
                              context.security.content_security_policy);
  if (!served) {
    finish_with_error(request, served.error());
    return;
  }
  // Moved to the heap so the bytes can use the text without copying it; the lambda deletes the
  // string when the last reference goes, which may be after this callback returns.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  if (served->policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", served->policy->c_str());
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, const app::AppContext& context) {
  const std::string scheme(app::page_scheme);
  // The null last argument means WebKit frees nothing: the context stays the caller's and must
  // live as long as requests can come. The cast only fits gpointer; the callback reads the context
  // as const again.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_request_cb,
                                         const_cast<app::AppContext*>(&context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace wf::web
