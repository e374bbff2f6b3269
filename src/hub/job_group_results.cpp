/*
 * Downloads the outputs of one job group, checks each against a SHA-256 digest and stores it in
 * the group's folder. job_group_results reads the group record first, then opens the folder once
 * through open_results_folder and keeps its descriptor, so write_output works relative to that
 * folder and not through a path looked up again. Shards are handled one after another in the
 * record's order. Some shard troubles become an entry with fetched false, others end the whole
 * call; files written before such an end stay.
 */
#include "hub/job_group_results.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "core/io_error.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8_text.hpp"
#include "core/encoding.hpp"
#include "hub/hub_requests.hpp"

namespace wf::hub {
namespace {

constexpr std::size_t preview_characters = 256;

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Opens (creating it mode 0700 when missing) one folder inside `parent`. `follow` admits a
// symbolic link in its place: the person's own Downloads folder may live elsewhere, but the
// folders this program makes are never entered through a link.
Result<UniqueFd> open_folder(int parent, const char* name, bool follow) {
  // EEXIST passes here even for a file or a link: the open below settles what stands there, as
  // O_DIRECTORY refuses a file and O_NOFOLLOW a link. An existing folder keeps its mode.
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return fail(io_error_text(errno));
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
  UniqueFd fd(::openat(parent, name, flags));
  if (!fd) return fail(io_error_text(errno));
  return fd;
}

// HOME/Downloads/Wendlefax-results/<group id>, each missing folder created.
Result<UniqueFd> open_results_folder(const std::filesystem::path& home, const std::string& group_id) {
  auto refused = [](std::string words) {
    return fail("could not create the results directory: " + std::move(words));
  };
  // A home that is not there yet is made as the folders below it are, mode 0700.
  std::filesystem::path made;
  // made grows by one part a turn: for /home/user it is /, then /home, then /home/user.
  for (const auto& part : home) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return refused(io_error_text(errno));
  }
  UniqueFd folder(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return refused(io_error_text(errno));
  struct Step {
    const char* name;
    bool follow;
  };
  const Step steps[] = {{"Downloads", true}, {"Wendlefax-results", false}, {group_id.c_str(), false}};
  // Each folder is opened relative to the descriptor of the one before, so swapping an earlier
  // part of the path cannot lead the later steps elsewhere.
  for (const auto& step : steps) {
    auto next = open_folder(folder.get(), step.name, step.follow);
    if (!next) return refused(std::move(next.error()));
    folder = std::move(*next);
  }
  return folder;
}

// A staging name no other write of this process uses at the same time.
std::string staging_name(const std::string& final_name) {
  // For shard-3.out in process 4711 the first name is .shard-3.out.4711-0.part; the pid separates
  // processes, the counter the calls within one.
  static std::atomic<std::uint64_t> counter{0};
  return "." + final_name + "." + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".part";
}

// Writes the bytes under a staging name in the folder and renames them over `name`. A
// failure removes the staging file and leaves any earlier file of that name as it was.
Status write_output(int folder, const std::string& name, std::string_view bytes) {
  const std::string staging = staging_name(name);
  // O_EXCL refuses a name that already exists. This failure returns without a removal, because a
  // file standing there was not made by this call.
  UniqueFd file(::openat(folder, staging.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return fail(io_error_text(errno));
  // The argument io_error_text(errno) is evaluated before the body runs, so unlinkat cannot
  // overwrite the errno being reported.
  auto drop = [&](std::string words) {
    ::unlinkat(folder, staging.c_str(), 0);
    return fail(std::move(words));
  };
  // The umask can take bits from the mode given to openat; this sets exactly 0600.
  if (::fchmod(file.get(), 0600) != 0) return drop(io_error_text(errno));
  if (auto written = write_all(file.get(), bytes); !written) return drop(std::move(written.error()));
  // Synced and closed before the rename: the other way round, a crash or a late write error could
  // leave the final name on incomplete bytes.
  if (::fsync(file.get()) != 0) return drop(io_error_text(errno));
  if (!file.close()) return drop(io_error_text(errno));
  if (::renameat(folder, staging.c_str(), folder, name.c_str()) != 0) return drop(io_error_text(errno));
  return {};
}

// The first 256 characters of the output read as UTF-8, ill-formed bytes replaced.
std::string preview_of(std::string_view bytes) {
  // A UTF-8 character takes at most four bytes, so the limit is 256 * 4 = 1024.
  std::string text = utf8_lossy_prefix(bytes, preview_characters * 4);
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the two bytes C3 A9
    // count once. The cut falls on the first byte of character 257, and no character is split.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (characters == preview_characters) return text.substr(0, at);
    ++characters;
  }
  return text;
}

json::Value member_or_null(const json::Value& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? json::Value() : *found;
}

bool shard_index_of(const json::Value& entry, std::uint64_t& index) {
  auto found = entry.find("shardIndex");
  if (found == entry.end()) return false;
  // Unsigned values are taken first, so an index above the int64 range is kept; a signed one
  // counts from zero up. A text such as "3" gives false and leaves index untouched.
  if (found->is_number_unsigned()) {
    index = found->get<std::uint64_t>();
    return true;
  }
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    index = static_cast<std::uint64_t>(found->get<std::int64_t>());
    return true;
  }
  return false;
}

}  // namespace

Result<json::Value> job_group_results(std::string_view group_id) {
  if (auto checked = validate_uuid_public(group_id); !checked) return fail(std::move(checked.error()));
  const std::string id(group_id);
  auto group = authenticated_get("v1/operator/job-groups/" + id, large_answer_limit);
  if (!group) return fail(std::move(group.error()));
  if (group->status != 200) {
    return fail("the hub answered " + std::to_string(group->status) + " for the group");
  }

  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail("the home directory is not set");
  const std::filesystem::path directory =
      std::filesystem::path(home) / "Downloads" / "Wendlefax-results" / id;
  // Opened only after the hub answered 200, so a failed group request creates no folders.
  auto folder = open_results_folder(home, id);
  if (!folder) return fail(std::move(folder.error()));

  const json::Value& record = group->body;
  json::Value shards = json::Value::array();
  if (record.is_object()) {
    auto found = record.find("shards");
    if (found != record.end() && found->is_array()) shards = *found;
  }

  json::Value results = json::Value::array();
  for (const auto& entry : shards) {
    std::uint64_t index = 0;
    // Entries without a usable index, or below without a text jobId, are left out of the results
    // altogether and raise no error.
    if (!entry.is_object() || !shard_index_of(entry, index)) continue;
    auto job = entry.find("jobId");
    if (job == entry.end() || !job->is_string()) continue;
    const std::string job_id = job->get<std::string>();
    const json::Value state = member_or_null(entry, "state");

    auto digest_sign = entry.find("outputDigest");
    // outputDigest only shows that an output exists; the comparison further down uses the digest
    // sent with the output itself.
    if (digest_sign == entry.end() || !digest_sign->is_string()) {
      results.push_back(
          {{"fetched", false}, {"jobId", job_id}, {"shardIndex", index}, {"state", state}});
      continue;
    }
    // The job id goes into a request path: it must be an identifier, nothing that could
    // reach another route.
    if (!validate_uuid_public(job_id)) {
      return fail("shard " + std::to_string(index) + ": the hub named a job that is not a uuid");
    }
    auto output = authenticated_get("v1/operator/jobs/" + job_id + "/output", large_answer_limit);
    if (!output) return fail(std::move(output.error()));
    // Another status concerns this shard alone and the loop goes on, whereas a failed request just
    // above ends the call.
    if (output->status != 200) {
      results.push_back({{"fetched", false},
                         {"httpStatus", output->status},
                         {"jobId", job_id},
                         {"shardIndex", index}});
      continue;
    }
    // Members that are missing or not text leave these empty; a missing digest then cannot equal
    // the computed one, so nothing is written.
    std::string encoded;
    std::string hub_digest;
    if (output->body.is_object()) {
      auto text = output->body.find("outputBase64");
      if (text != output->body.end() && text->is_string()) encoded = text->get<std::string>();
      auto digest = output->body.find("digest");
      if (digest != output->body.end() && digest->is_string()) hub_digest = digest->get<std::string>();
    }
    auto bytes = base64_decode(encoded);
    if (!bytes) return fail(std::move(bytes.error()));
    const std::string digest = sha256_digest(*bytes);
    if (digest != hub_digest) {
      return fail("shard " + std::to_string(index) + ": the output digest did not match the hub's record");
    }
    const std::string name = "shard-" + std::to_string(index) + ".out";
    const std::filesystem::path path = directory / name;
    // The write goes through the folder descriptor; path serves only the error text and the
    // answer.
    if (auto written = write_output(folder->get(), name, *bytes); !written) {
      return fail("could not write " + path_text(path) + ": " + written.error());
    }
    results.push_back({{"digest", digest},
                       {"fetched", true},
                       {"jobId", job_id},
                       {"path", path_text(path)},
                       {"preview", preview_of(*bytes)},
                       {"shardIndex", index},
                       {"sizeBytes", bytes->size()},
                       {"state", state}});
  }

  return json::Value{{"directory", path_text(directory)},
                     {"groupId", id},
                     {"phase", record.is_object() ? member_or_null(record, "phase") : json::Value()},
                     {"results", std::move(results)}};
}

}  // namespace wf::hub
