#include "hub/job_groups.hpp"

#include <string>
#include <utility>

#include "hub/hub_requests.hpp"

namespace wf::hub {
namespace {

// The id goes into the path unchanged: the uuid check admits only hyphens and hex digits, so
// nothing in it can reach another route or a query.
std::string group_path(std::string_view group_id) {
  std::string path = "v1/operator/job-groups/";
  path += group_id;
  return path;
}

}  // namespace

Result<json::Value> job_groups() {
  auto answer = authenticated_get("v1/operator/job-groups?limit=50", large_answer_limit);
  if (!answer) return fail(std::move(answer.error()));
  return pass_through(std::move(answer->body), answer->status);
}

Result<json::Value> job_group(std::string_view group_id) {
  if (auto checked = validate_uuid_public(group_id); !checked) {
    return fail(std::move(checked.error()));
  }
  auto answer = authenticated_get(group_path(group_id), large_answer_limit);
  if (!answer) return fail(std::move(answer.error()));
  return pass_through(std::move(answer->body), answer->status);
}

Result<json::Value> job_group_cancel(std::string_view group_id) {
  if (auto checked = validate_uuid_public(group_id); !checked) {
    return fail(std::move(checked.error()));
  }
  auto answer =
      authenticated_send("POST", group_path(group_id) + "/cancel", json::Value::object());
  if (!answer) return fail(std::move(answer.error()));
  return pass_through(std::move(answer->body), answer->status);
}

}  // namespace wf::hub
