/*
 * Plays a pool's hub in memory: serve() picks a handler by method and path under one lock, and the
 * handlers read and change the maps and the group list in State. Content has to be registered
 * before it is named: a module before its workload, a workload and its input artifacts before a
 * group. No timer or worker moves a job on; its state is worked out from the group's submission
 * time whenever it is asked for, unless a cancel has fixed it. Job outputs are made up at
 * submission and withheld until the job counts as accepted.
 */
#include "standin_work.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.hpp"
#include "core/encoding.hpp"

namespace wf::standin {
namespace {

using Clock = std::chrono::steady_clock;
using json::Value;

constexpr std::string_view groups_prefix = "/v1/operator/job-groups";
constexpr std::string_view jobs_prefix = "/v1/operator/jobs/";
// When a submitted group's jobs start running, and when they are accepted.
constexpr auto runs_after = std::chrono::milliseconds(1500);
// Both delays count from the submission, so a job is queued for 1500 ms and then runs for 2500 ms.
// This one must stay the larger, or no job would ever show as running.
constexpr auto accepted_after = std::chrono::milliseconds(4000);

// A random (version 4) UUID: byte 6 gets the version in its high four bits (0xab becomes 0x4b) and
// byte 8 the variant in its top two (0xff becomes 0xbf). Throws when no random bytes can be had.
std::string new_uuid() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the random source failed");
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string text;
  char digits[3];
  for (int i = 0; i < 16; ++i) {
    // Hyphens go before these bytes, which gives the 8-4-4-4-12 grouping of hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

void answer(httplib::Response& res, int status, const Value& body) {
  res.status = status;
  res.set_content(json::compact(body), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view code, std::string message) {
  answer(res, status, Value{{"code", code}, {"message", std::move(message)}});
}

// Nothing both for text that is not JSON and for JSON of another kind, such as an array, so the
// handlers can look members up without checking the type again.
std::optional<Value> body_object(const httplib::Request& req) {
  auto parsed = json::parse(req.body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// A missing member and one that is not a string both come back as an empty string; callers cannot
// tell the two apart.
std::string text_member(const Value& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

struct Workload {
  std::string id;
  std::string name;
  std::string version;
  // Decides in output_of() whether the jobs leave an output.
  bool builtin = false;
};

struct Job {
  std::string id;
  // The position in the submitted shards array, counted from 0.
  std::size_t shard = 0;
  std::string input_digest;
  std::uint64_t input_size = 0;
  // Set once the job is cancelled, or for a group made finished.
  std::optional<std::string> fixed_state;
  // Filled in when the group is added, long before it may be shown; readers must check for the
  // accepted state first. Stays empty for the built-in workload.
  std::optional<std::string> output;
};

// Keeps its own copy of the workload. All its jobs share one submission time, so without a cancel
// they change state together.
struct Group {
  std::string id;
  Workload workload;
  Clock::time_point submitted;
  std::vector<Job> jobs;
  bool cancelled = false;
};

}  // namespace

// The handlers take no lock themselves: serve() holds the mutex for the whole request, and the
// constructor seeds before anyone else can reach the object.
struct StandinWork::State {
  std::string pool_id;
  std::mutex mutex;
  std::map<std::string, std::string> modules;    // digest -> name hint
  std::map<std::string, std::string> artifacts;  // digest -> bytes
  std::map<std::string, Workload> workloads;     // id -> workload
  std::vector<Group> groups;                     // oldest first

  // A fixed state wins over the clock. Otherwise 1 s after the submission gives queued, 2 s gives
  // running, and from exactly 4 s on the job is accepted.
  std::string job_state(const Group& group, const Job& job) const {
    if (job.fixed_state) return *job.fixed_state;
    const auto waited = Clock::now() - group.submitted;
    if (waited < runs_after) return "queued";
    if (waited < accepted_after) return "running";
    return "accepted";
  }

  // What the pool made of one job's input: nothing for the built-in workload, else a short
  // text naming the input.
  std::optional<std::string> output_of(const Workload& workload, const Job& job) const {
    if (workload.builtin) return std::nullopt;
    return "stand-in output of shard " + std::to_string(job.shard) + " · input " +
           job.input_digest + " · " + std::to_string(job.input_size) + " bytes\n";
  }

  // The JSON view of a group, as of now. With two shards, both accepted gives completed; one
  // accepted and one cancelled makes two terminal but only one accepted, so failed. A group whose
  // jobs are all still queued already reads as running.
  Value record(const Group& group, bool with_jobs) const {
    std::size_t accepted = 0;
    std::size_t terminal = 0;
    Value shards = Value::array();
    for (const auto& job : group.jobs) {
      // Read once per job, so that the counts and the shard entry agree even if the clock passes a
      // threshold during the loop.
      const std::string state = job_state(group, job);
      if (state == "accepted") ++accepted;
      if (state == "accepted" || state == "cancelled") ++terminal;
      // Stays null until acceptance, and after it too for a job without an output.
      Value digest = nullptr;
      if (state == "accepted" && job.output) digest = ::wf::sha256_digest(*job.output);
      shards.push_back(Value{{"jobId", job.id},
                             {"outputDigest", digest},
                             {"replicaIndex", 0},
                             {"shardIndex", job.shard},
                             {"state", state}});
    }
    const std::size_t count = group.jobs.size();
    std::string phase = "running";
    if (terminal == count) phase = accepted == count ? "completed" : "failed";
    Value out{{"acceptedShards", accepted},
              {"groupId", group.id},
              {"phase", phase},
              {"poolId", pool_id},
              {"replicaCount", 1},
              {"shardCount", count},
              {"submittedShards", count},
              {"terminalShards", terminal},
              {"workloadId", group.workload.id},
              {"workloadName", group.workload.name},
              {"workloadVersion", group.workload.version}};
    if (with_jobs) out["shards"] = std::move(shards);
    return out;
  }

  // The pointer leads into the groups vector, so it holds only until the next add_group(), which
  // may move the elements.
  Group* group_by_id(const std::string& id) {
    for (auto& group : groups) {
      if (group.id == id) return &group;
    }
    return nullptr;
  }

  // Makes one job per input, in order, each with a fresh id. The reference returned is good only
  // until another group is added. A submission time in the past yields a group that is already
  // further along.
  Group& add_group(const Workload& workload, const std::vector<std::pair<std::string, std::uint64_t>>& inputs,
                   Clock::time_point submitted) {
    Group group{new_uuid(), workload, submitted, {}, false};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      Job job{new_uuid(), i, inputs[i].first, inputs[i].second, std::nullopt, std::nullopt};
      job.output = output_of(workload, job);
      group.jobs.push_back(std::move(job));
    }
    groups.push_back(std::move(group));
    return groups.back();
  }

  // Puts in the built-in workload and one earlier workload with a two-shard group. The inputs are
  // stored as artifacts too, and their sizes, 20 and 21 bytes, show up in the outputs.
  void seed() {
    workloads.emplace(std::string(builtin_workload_id),
                      Workload{std::string(builtin_workload_id), "builtin.sha256-manifest", "1.0.0", true});
    const Workload earlier{new_uuid(), "personal.wasm-3f9a1c07d2e4", "1.0.0", false};
    workloads.emplace(earlier.id, earlier);
    std::vector<std::pair<std::string, std::uint64_t>> inputs;
    for (const std::string text : {"first example input\n", "second example input\n"}) {
      artifacts.emplace(::wf::sha256_digest(text), text);
      inputs.emplace_back(::wf::sha256_digest(text), text.size());
    }
    // An hour is well past accepted_after, so this group reads as completed from the first request
    // on.
    add_group(earlier, inputs, Clock::now() - std::chrono::hours(1));
  }

  // A registration of content by digest: the decoded bytes must have that digest.
  std::optional<std::string> checked_content(const Value& body, httplib::Response& res) {
    // On failure the refusal is already written to res, so a caller that gets nothing back must
    // simply return. Empty content is refused like bad base64.
    auto bytes = ::wf::base64_decode(text_member(body, "dataBase64"));
    if (!bytes || bytes->empty()) {
      refuse(res, 400, "invalid_content", "dataBase64 must hold the content in base64");
      return std::nullopt;
    }
    if (::wf::sha256_digest(*bytes) != text_member(body, "digest")) {
      refuse(res, 400, "digest_mismatch", "the content does not have the digest given");
      return std::nullopt;
    }
    return std::move(*bytes);
  }

  // Only the digest is kept, not the module's bytes. Registering the same content again changes
  // nothing and answers 200 instead of 201.
  void register_module(const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req);
    if (!body) return refuse(res, 400, "invalid_body", "the body must be a JSON object");
    auto bytes = checked_content(*body, res);
    if (!bytes) return;
    const std::string digest = text_member(*body, "digest");
    const bool known = modules.contains(digest);
    modules.emplace(digest, "module");
    answer(res, known ? 200 : 201, Value{{"digest", digest}, {"existing", known}});
  }

  void register_artifact(const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req);
    if (!body) return refuse(res, 400, "invalid_body", "the body must be a JSON object");
    auto bytes = checked_content(*body, res);
    if (!bytes) return;
    const std::string digest = text_member(*body, "digest");
    const bool known = artifacts.contains(digest);
    // Unlike a module's, these bytes are kept: submit_group() takes the input size from them. A
    // digest already present keeps its first entry.
    artifacts.emplace(digest, std::move(*bytes));
    answer(res, known ? 200 : 201, Value{{"digest", digest}, {"existing", known}});
  }

  // Name and version together identify a workload: a second registration of the pair gets 409 with
  // the id of the first, whichever module it names. The module only has to be registered; the
  // workload does not record it.
  void register_workload(const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req);
    if (!body) return refuse(res, 400, "invalid_body", "the body must be a JSON object");
    if (text_member(*body, "poolId") != pool_id) return refuse(res, 403, "wrong_pool", "this hub serves another pool");
    const std::string module = text_member(*body, "moduleDigest");
    if (!modules.contains(module)) return refuse(res, 404, "unknown_module", "register the module first");
    const std::string name = text_member(*body, "name");
    const std::string version = text_member(*body, "version");
    for (const auto& [id, workload] : workloads) {
      if (workload.name == name && workload.version == version) {
        return answer(res, 409, Value{{"existing", true}, {"workloadId", id}});
      }
    }
    Workload workload{new_uuid(), name, version, false};
    workloads.emplace(workload.id, workload);
    answer(res, 201, Value{{"existing", false}, {"workloadId", workload.id}});
  }

  void submit_group(const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req);
    if (!body) return refuse(res, 400, "invalid_body", "the body must be a JSON object");
    if (text_member(*body, "poolId") != pool_id) return refuse(res, 403, "wrong_pool", "this hub serves another pool");
    auto workload = workloads.find(text_member(*body, "workloadId"));
    if (workload == workloads.end()) return refuse(res, 404, "unknown_workload", "no such workload");
    auto shards = body->find("shards");
    if (shards == body->end() || !shards->is_array() || shards->empty()) {
      return refuse(res, 400, "no_shards", "a group needs at least one shard");
    }
    // All shards are checked before anything is added, so a refused submission leaves no partial
    // group. Two shards may name the same artifact; each gets its own job.
    std::vector<std::pair<std::string, std::uint64_t>> inputs;
    for (std::size_t i = 0; i < shards->size(); ++i) {
      const Value& shard = (*shards)[i];
      const std::string digest = shard.is_object() ? text_member(shard, "inputDigest") : "";
      if (!artifacts.contains(digest)) {
        // Names the first shard whose input is not registered by its index, where other refusals
        // carry a message.
        return answer(res, 400, Value{{"code", "unknown_artifact"}, {"shardIndex", i}});
      }
      inputs.emplace_back(digest, artifacts[digest].size());
    }
    const Group& group = add_group(workload->second, inputs, Clock::now());
    answer(res, 202, Value{{"groupId", group.id}, {"shardCount", group.jobs.size()}});
  }

  void list(httplib::Response& res) {
    Value listed = Value::array();
    // Groups are appended as they come, so walking backwards lists the newest first; with 60
    // groups the 10 oldest are left out.
    for (auto it = groups.rbegin(); it != groups.rend() && listed.size() < 50; ++it) {
      listed.push_back(record(*it, false));
    }
    answer(res, 200, Value{{"groups", std::move(listed)}});
  }

  void cancel(Group& group, httplib::Response& res) {
    std::size_t stopped = 0;
    bool running = false;
    // A group can be cancelled while at least one job is not yet accepted, and only once. Three
    // shards cancelled after 2 s give a cancelledShards of 3; after 4 s the answer is 409.
    for (const auto& job : group.jobs) running = running || job_state(group, job) != "accepted";
    if (group.cancelled || !running) return refuse(res, 409, "group_finished", "the group has finished");
    for (auto& job : group.jobs) {
      const std::string state = job_state(group, job);
      if (state == "accepted") {
        job.fixed_state = state;
      } else {
        // Without a fixed state the clock would go on to turn these jobs into accepted ones.
        job.fixed_state = "cancelled";
        ++stopped;
      }
    }
    group.cancelled = true;
    answer(res, 202, Value{{"cancelledShards", stopped}, {"status", "cancelled"}});
  }

  // Searches every group's jobs, as there is no index by job id. A job that is still waiting, was
  // cancelled or belongs to the built-in workload gets no_output; an unknown id gets not_found.
  void output(const std::string& job_id, httplib::Response& res) {
    for (const auto& group : groups) {
      for (const auto& job : group.jobs) {
        if (job.id != job_id) continue;
        if (!job.output || job_state(group, job) != "accepted") {
          return refuse(res, 404, "no_output", "this job keeps no verified output");
        }
        return answer(res, 200, Value{{"digest", ::wf::sha256_digest(*job.output)},
                                      {"jobId", job.id},
                                      {"outputBase64", ::wf::base64_encode(*job.output)}});
      }
    }
    refuse(res, 404, "not_found", "no such job");
  }
};

StandinWork::StandinWork(std::string pool_id) : m_state(std::make_unique<State>()) {
  m_state->pool_id = std::move(pool_id);
  m_state->seed();
}

// Defined here because State is incomplete in the header, where unique_ptr could not delete it.
StandinWork::~StandinWork() = default;

// Where this returns false, res has not been touched, so the caller can try other routes.
bool StandinWork::serve(const httplib::Request& req, httplib::Response& res) {
  State& state = *m_state;
  std::lock_guard lock(state.mutex);
  const std::string& path = req.path;
  const bool post = req.method == "POST";
  const bool get = req.method == "GET";
  if (post && path == "/v1/operator/workload-modules") {
    state.register_module(req, res);
  } else if (post && path == "/v1/operator/artifacts") {
    state.register_artifact(req, res);
  } else if (post && path == "/v1/operator/workloads") {
    state.register_workload(req, res);
  } else if (path == groups_prefix) {
    if (post) state.submit_group(req, res);
    else if (get) state.list(res);
    else return false;
  } else if (path.starts_with(std::string(groups_prefix) + "/")) {
    std::string rest = path.substr(groups_prefix.size() + 1);
    // Only a POST has the suffix cut off; a GET ending in /cancel is looked up with the suffix as
    // part of the id and finds no group.
    const bool cancelling = post && rest.ends_with("/cancel");
    if (cancelling) rest.resize(rest.size() - std::string_view("/cancel").size());
    if (!get && !cancelling) return false;
    Group* group = state.group_by_id(rest);
    if (group == nullptr) {
      refuse(res, 404, "not_found", "no such job group");
    } else if (cancelling) {
      state.cancel(*group, res);
    } else {
      answer(res, 200, state.record(*group, true));
    }
  } else if (get && path.starts_with(jobs_prefix) && path.ends_with("/output")) {
    // The 7 is the length of "/output": a 27-character path ending in "jobs/ab/output" loses the
    // 18 of the prefix and these 7, which leaves "ab".
    const std::string job = path.substr(jobs_prefix.size(), path.size() - jobs_prefix.size() - 7);
    state.output(job, res);
  } else {
    return false;
  }
  return true;
}

}  // namespace wf::standin
