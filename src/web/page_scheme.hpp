#pragma once
// The page scheme: the custom URI scheme under which the shell serves the carried page files
// to its web views. It is registered as secure, so pages served under it are secure contexts
// (crypto.subtle, crypto.randomUUID and the clipboard work), and every HTML page is served with
// the context's Content-Security-Policy header carrying the script hashes.

#include <webkit2/webkit2.h>

#include "page/app_context.hpp"

namespace wf::web {

// Registers the scheme on a web context. The application context must outlive the web
// context: requests are answered from its asset table and policy for as long as pages load.
void register_page_scheme(WebKitWebContext* web_context, const app::AppContext& context);

}  // namespace wf::web
