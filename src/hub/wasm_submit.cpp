/*
 * Registers work with the hub and starts it as a job group. wasm_submit sends the module, then the
 * workload that names its digest, then one artifact for each input, and last the group that ties
 * the workload id to the input digests; this order is needed because later bodies carry results of
 * earlier steps. run_test_job uses the configured workload and needs only an artifact and a group.
 * A failed step returns at once, and nothing here takes back what earlier steps registered.
 */
#include "hub/wasm_submit.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "core/white_space.hpp"
#include "core/encoding.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"

namespace wf::hub {
namespace {

constexpr std::string_view artifacts_path = "v1/operator/artifacts";
constexpr std::string_view modules_path = "v1/operator/workload-modules";
constexpr std::string_view workloads_path = "v1/operator/workloads";
constexpr std::string_view job_groups_path = "v1/operator/job-groups";

// Artifacts and the workload share this one value, so an input and the workload that reads it are
// classified alike.
constexpr std::string_view data_classification = "internal";

// The hub's own refusal code: its body's text `code`, else "unknown".
std::string hub_code(const json::Value& body) {
  if (body.is_object()) {
    auto found = body.find("code");
    if (found != body.end() && found->is_string()) return found->get<std::string>();
  }
  return "unknown";
}

// For a 413 whose body has the code "too_large", the artifact step reads: the hub refused the
// artifact (413): too_large.
std::string refused(std::string_view what, const SendAnswer& answer) {
  std::string text = "the hub refused the ";
  text += what;
  text += " (";
  text += std::to_string(answer.status);
  text += "): ";
  text += hub_code(answer.body);
  return text;
}

// A 409 does not pass here, which is why the workload step, where one can be acceptable, looks for
// an id instead of calling this.
bool registered(std::uint16_t status) { return status == 200 || status == 201; }

// Nanoseconds since the epoch, 0 for a clock that reads before it.
std::uint64_t epoch_nanoseconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::uint64_t epoch_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto count = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

// The process id separates two processes that read the same instant; within one process only the
// clock reading tells two marks apart.
std::string run_mark() {
  return std::to_string(epoch_nanoseconds()) + "-" + std::to_string(::getpid());
}

json::Value shard_of(const UploadedArtifact& artifact) {
  return json::Value{{"inputDigest", artifact.digest}, {"inputSizeBytes", artifact.size}};
}

// The idempotency key is made afresh on each call, so submitting the same work again goes out
// under a different key.
json::Value job_group_body(const std::string& pool_id, const std::string& workload_id,
                           json::Value shards, std::string_view key_prefix) {
  return json::Value{{"idempotencyKey", idempotency_key(key_prefix)},
                     {"poolId", pool_id},
                     {"shards", std::move(shards)},
                     {"workloadId", workload_id}};
}

// Only pool, module digest and name vary; the limits are fixed for whatever module is submitted:
// five minutes, 128 MiB of memory (128 × 1,048,576) and 16 MiB of storage.
json::Value workload_body(const std::string& pool_id, const std::string& module_digest,
                          const std::string& name) {
  return json::Value{
      {"allowedArchitectures", json::Value::array({"x86_64", "aarch64"})},
      {"allowedOperatingSystems", json::Value::array({"linux", "windows", "macos"})},
      {"dataClassification", data_classification},
      {"maxRuntimeSeconds", 300},
      {"moduleDigest", module_digest},
      {"name", name},
      {"poolId", pool_id},
      {"resources",
       {{"cpuLogicalCores", 1}, {"memoryBytes", 134217728}, {"storageBytes", 16777216}}},
      {"version", "1.0.0"},
  };
}

}  // namespace

// With the prefix "wendlefax-wasm", a clock at 1700000000000000000 and process 4242, the key is
// "wendlefax-wasm-1700000000000000000-4242".
std::string idempotency_key(std::string_view prefix) {
  std::string key(prefix);
  key += "-";
  key += run_mark();
  return key;
}

// The run mark makes the text, and with it the digest, differ from run to run, so a test uploads
// new content instead of repeating an earlier artifact.
std::string test_artifact_text() {
  std::string text = "Wendlefax connect-and-test \u00b7 ";
  text += std::to_string(epoch_seconds());
  text += " \u00b7 run-";
  text += run_mark();
  text += "\n";
  return text;
}

// A wished name that is too long or blank is replaced, not shortened or refused. An accepted one
// is returned as given, with its outer white space.
std::string workload_name(const std::optional<std::string>& wished, std::string_view module_digest) {
  if (wished && wished->size() <= workload_name_bytes_max && !trim_white_space(*wished).empty()) {
    return *wished;
  }
  constexpr std::string_view digest_prefix = "sha256:";
  // Skips the 7 bytes of "sha256:" and keeps 12 digits: "sha256:0123456789abcdef..." gives
  // "personal.wasm-0123456789ab". The digest must be at least 7 bytes long, or substr throws.
  return "personal.wasm-" + std::string(module_digest.substr(digest_prefix.size(), 12));
}

// Size and digest are those of the raw bytes, not of the base64 text that is sent, which is a
// third longer: 675,000 bytes become 900,000 characters.
Result<UploadedArtifact> upload_artifact(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > wasm_file_bytes_max) {
    return fail("an input must be 1 through 675000 bytes on this path");
  }
  UploadedArtifact artifact{sha256_digest(bytes), bytes.size()};
  const json::Value body{{"dataBase64", base64_encode(bytes)},
                         {"dataClassification", data_classification},
                         {"digest", artifact.digest}};
  auto answer = authenticated_send("POST", artifacts_path, body);
  if (!answer) return fail(std::move(answer.error()));
  if (!registered(answer->status)) return fail(refused("artifact", *answer));
  return artifact;
}

Result<json::Value> wasm_submit(std::string_view module_base64, const std::vector<WasmInput>& inputs,
                                const std::optional<std::string>& name) {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  if (!target->pool_id) return fail("the hub configuration names no pool yet");
  // Refers into target, which has to stay unchanged while the bodies below are built.
  const std::string& pool_id = *target->pool_id;

  // The block frees the decoded module once its digest is known, so it is not held in memory
  // during the requests.
  std::string module_digest;
  {
    auto module = base64_decode(module_base64);
    if (!module) return fail(std::move(module.error()));
    if (module->empty() || module->size() > wasm_file_bytes_max) {
      return fail("the module must be 1 through 675000 bytes on this path");
    }
    // The count is checked before the first request, so a bad selection registers nothing on the
    // hub.
    if (inputs.empty() || inputs.size() > wasm_inputs_max) {
      return fail("choose 1 through 1024 input files");
    }
    module_digest = sha256_digest(*module);
  }

  // The module goes as the caller's own text; only its digest is of the decoded bytes.
  const json::Value module_body{{"dataBase64", module_base64}, {"digest", module_digest}};
  auto module_answer = authenticated_send("POST", modules_path, module_body);
  if (!module_answer) return fail(std::move(module_answer.error()));
  if (!registered(module_answer->status)) return fail(refused("module", *module_answer));

  const std::string chosen_name = workload_name(name, module_digest);
  auto workload_answer =
      authenticated_send("POST", workloads_path, workload_body(pool_id, module_digest, chosen_name));
  if (!workload_answer) return fail(std::move(workload_answer.error()));
  // The status is not judged: a hub that already knows the workload may answer 409 and still
  // name it.
  const json::Value& workload = workload_answer->body;
  // find is used only on an object. The test below repeats the object check, so id is read only
  // when it points at a member.
  auto id = workload.is_object() ? workload.find("workloadId") : workload.end();
  if (!workload.is_object() || id == workload.end() || !id->is_string()) {
    return fail(refused("workload", *workload_answer));
  }
  const std::string workload_id = id->get<std::string>();
  auto existing = workload.find("existing");
  // An answer without this member gives null. The value is copied because it is returned after the
  // remaining requests.
  json::Value workload_existing = existing == workload.end() ? json::Value() : *existing;

  // One input decoded at a time, dropped before the next.
  json::Value shards = json::Value::array();
  // Shards keep the order of the inputs, and two equal inputs give two shards with the same
  // digest. An input that fails to decode or upload ends the submit here, with the module, the
  // workload and the inputs before it already registered.
  for (const auto& input : inputs) {
    auto bytes = base64_decode(input.data_base64);
    if (!bytes) return fail(std::move(bytes.error()));
    auto artifact = upload_artifact(*bytes);
    if (!artifact) return fail(std::move(artifact.error()));
    shards.push_back(shard_of(*artifact));
  }

  // Only a failed exchange is an error here. A refusal by the hub is returned as its body and
  // httpStatus, so the caller has to look at the status.
  auto group = authenticated_send(
      "POST", job_groups_path, job_group_body(pool_id, workload_id, std::move(shards), "wendlefax-wasm"));
  if (!group) return fail(std::move(group.error()));
  return json::Value{{"body", std::move(group->body)},
                     {"httpStatus", group->status},
                     {"moduleDigest", module_digest},
                     {"workloadExisting", std::move(workload_existing)},
                     {"workloadId", workload_id},
                     {"workloadName", chosen_name}};
}

Result<json::Value> run_test_job() {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  // Both ids are required up front, because this path registers no workload of its own.
  if (!target->pool_id || !target->workload_id) {
    return fail("the hub configuration names no pool or built-in workload for the test job yet");
  }
  // The temporary text lives until the call returns, which is enough: the result carries only
  // digest and size.
  auto artifact = upload_artifact(test_artifact_text());
  if (!artifact) return fail(std::move(artifact.error()));
  json::Value shards = json::Value::array({shard_of(*artifact)});
  auto group = authenticated_send(
      "POST", job_groups_path,
      job_group_body(*target->pool_id, *target->workload_id, std::move(shards), "wendlefax-test-job"));
  if (!group) return fail(std::move(group.error()));
  // As in wasm_submit, the hub's status is handed on unjudged; the digest lets the caller match
  // the group to its input.
  return json::Value{{"body", std::move(group->body)},
                     {"httpStatus", group->status},
                     {"inputDigest", artifact->digest},
                     {"workloadId", *target->workload_id}};
}

}  // namespace wf::hub
