/*
 * Each call builds a fresh control request, puts its arguments, if it has them, under "storage"
 * and sends it over the caller's link with one shared five-second limit, keeping no state between
 * calls.
 */
#include "agent/sealed_webdav.hpp"

#include <string>
#include <utility>

#include "agent/control_client.hpp"

namespace wf::agent {

namespace {
constexpr Timeout webdav_timeout = Timeout::secs(5);
}  // namespace

Result<json::Value> control_sealed_webdav_status(const DaemonLink& link) {
  return link.configured(control_request("sealed-webdav-status"), webdav_timeout);
}

Result<json::Value> control_sealed_webdav_enable(bool enabled, const DaemonLink& link) {
  json::Value request = control_request("sealed-webdav-enable");
  request["storage"] = {{"enabled", enabled}};
  return link.configured(std::move(request), webdav_timeout);
}

Result<json::Value> control_sealed_webdav_credential(std::string_view app_name, bool write,
                                                     const DaemonLink& link) {
  json::Value request = control_request("sealed-webdav-credential");
  // Both flags are sent even when write is false, and the name is copied because the view does not
  // own its text.
  request["storage"] = {{"appName", std::string(app_name)}, {"read", true}, {"write", write}};
  return link.configured(std::move(request), webdav_timeout);
}

}  // namespace wf::agent
