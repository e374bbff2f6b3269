/*
 * Reads the hub's registered models and its catalog, and asks it to install one. The two reads
 * take the pool id from hub_target and put it into the query through query_value; the install
 * sends only the checked catalog id and the licence answer. A failed request comes back as a
 * failure, while an answer from the hub goes through pass_through together with its HTTP status.
 */
#include "hub/models.hpp"

#include <string>
#include <utility>

#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"

namespace wf::hub {
namespace {

bool slug_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// The pool id as a query value. A pool id from the hub's configuration is a uuid and passes
// unchanged; any byte outside the unreserved set is percent-encoded so that no configured
// value can add a parameter or end the query.
std::string query_value(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Unsigned, so that the shift below gives an index of 0 to 15 even for bytes above 0x7f: 0xE9
    // becomes %E9.
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0f];
    }
  }
  return out;
}

}  // namespace

Status validate_catalog_id(std::string_view catalog_id) {
  if (catalog_id.size() < 2 || catalog_id.size() > 120) return fail(std::string(catalog_id_text));
  for (char c : catalog_id) {
    if (!slug_byte(c)) return fail(std::string(catalog_id_text));
  }
  return {};
}

Result<json::Value> hub_models() {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  if (!target->pool_id) return fail(std::string(no_pool_yet_text));
  // Moved out of the target because it is needed twice, in the query and again in the reply.
  std::string pool = std::move(*target->pool_id);
  auto answer =
      authenticated_get("v1/operator/models?poolId=" + query_value(pool), large_answer_limit);
  if (!answer) return fail(std::move(answer.error()));
  json::Value reply = pass_through(std::move(answer->body), answer->status);
  reply["hubUrl"] = std::move(answer->hub_url);
  reply["poolId"] = std::move(pool);
  return reply;
}

Result<json::Value> hub_model_catalog() {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  std::string path = "v1/operator/model-catalog";
  // Unlike hub_models, this still asks a hub that names no pool; the path then goes out without a
  // query.
  if (target->pool_id) path += "?poolId=" + query_value(*target->pool_id);
  auto answer = authenticated_get(path, large_answer_limit);
  if (!answer) return fail(std::move(answer.error()));
  json::Value reply = pass_through(std::move(answer->body), answer->status);
  reply["hubUrl"] = std::move(answer->hub_url);
  return reply;
}

Result<json::Value> hub_model_install(std::string_view catalog_id, bool accept_license) {
  if (auto checked = validate_catalog_id(catalog_id); !checked) {
    return fail(std::move(checked.error()));
  }
  const json::Value body{{"acceptLicense", accept_license}, {"catalogId", catalog_id}};
  auto answer = authenticated_send("POST", "v1/operator/model-installs", body);
  if (!answer) return fail(std::move(answer.error()));
  return pass_through(std::move(answer->body), answer->status);
}

}  // namespace wf::hub
