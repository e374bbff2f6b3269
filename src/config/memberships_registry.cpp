#include "config/memberships_registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>

#include "config/app_config.hpp"
#include "core/child_process.hpp"
#include "core/io_error.hpp"
#include "core/personal_directory.hpp"
#include "core/private_file.hpp"
#include "core/unique_fd.hpp"
#include "core/personal_directory.hpp"

namespace wf::memberships {
namespace {

constexpr std::string_view unreadable_prefix = "the memberships list could not be read: ";

// Changes read, change and rename the file; one at a time within this process, so two joins
// cannot each drop the other's entry.
std::mutex g_write_lock;

// The file's bytes through one descriptor: what is looked at is what is read, however the path
// changes meanwhile. Only a regular file of at most the bound is read, and never more than one
// byte past it. Non-blocking, so that a pipe put in its place cannot hold the reader; reads of a
// regular file are not affected. Nothing when the file does not exist.
Result<std::optional<std::string>> read_bounded(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(std::string(unreadable_prefix) + io_error_text(errno));
  }
  const auto too_large = [] {
    return fail("the memberships list is not a file of at most " +
                std::to_string(registry_max_bytes) + " bytes");
  };
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(std::string(unreadable_prefix) + io_error_text(errno));
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > registry_max_bytes) {
    return too_large();
  }
  // A file may hold more than its size says (or grow while it is read): one byte past the
  // bound tells one that is too large from one that just fits.
  auto bytes = read_up_to(fd.get(), registry_max_bytes + 1);
  if (!bytes) return fail(std::string(unreadable_prefix) + bytes.error());
  if (bytes->size() > registry_max_bytes) return too_large();
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

std::optional<std::filesystem::path> registry_path() {
  auto dir = wf::personal_support_directory();
  if (!dir) return std::nullopt;
  return *dir / "config" / "memberships.json";
}

Result<MembershipsRegistry> read_registry() {
  auto path = registry_path();
  if (!path) return MembershipsRegistry{};
  auto bytes = read_bounded(*path);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!*bytes) return MembershipsRegistry{};
  auto registry = rec::decode_text<MembershipsRegistry>(**bytes);
  if (!registry)
    return fail("the memberships list is not this version's JSON: " + registry.error());
  if (registry->schemaVersion != registry_schema) {
    return fail("the memberships list is " + rec::quoted_debug(registry->schemaVersion) +
                ", not zelph.memberships/1");
  }
  return std::move(*registry);
}

std::optional<MembershipEntry> membership(std::string_view id) {
  auto registry = read_registry();
  if (!registry) return std::nullopt;
  for (auto& entry : registry->memberships) {
    if (entry.id == id) return std::move(entry);
  }
  return std::nullopt;
}

bool valid_membership_id(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  if (id[0] < 'a' || id[0] > 'z') return false;
  for (char c : id.substr(1)) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<MembershipEntry> membership_entry(std::string_view id) {
  if (!valid_membership_id(id)) return fail("the membership id must be a short lowercase word");
  auto found = membership(id);
  if (!found) return fail("no membership named " + std::string(id));
  return std::move(*found);
}

void put_entry(MembershipsRegistry& registry, MembershipEntry entry) {
  std::erase_if(registry.memberships, [&](const MembershipEntry& e) { return e.id == entry.id; });
  registry.memberships.push_back(std::move(entry));
}

std::string registry_text(const MembershipsRegistry& registry) {
  return json::pretty(rec::encode(registry));
}

Result<std::filesystem::path> write_registry(
    const std::function<void(MembershipsRegistry&)>& change) {
  std::lock_guard lock(g_write_lock);
  if (auto made = app_config::ensure_personal_directories(); !made) return fail(made.error());
  auto path = registry_path();
  if (!path) return fail("the personal support directory could not be derived");
  // A registry that is there but unreadable may hold memberships whose daemons still run;
  // writing over it would lose them, so the change is refused with the reader's words.
  auto registry = read_registry();
  if (!registry) return fail(registry.error());
  registry->schemaVersion = std::string(registry_schema);
  change(*registry);

  std::filesystem::path staging = *path;
  staging += ".next";
  StagingLock staging_lock(staging);
  std::string text = registry_text(*registry);
  text += '\n';
  const StagedWriteTexts texts{"could not stage the memberships registry: ", "",
                               "could not write the memberships registry: "};
  if (auto written = write_staged(*path, staging, text, texts, CloseStaging::before_rename);
      !written) {
    return fail(written.error());
  }
  return *path;
}

std::optional<std::filesystem::path> membership_root(std::string_view id) {
  auto dir = wf::personal_support_directory();
  if (!dir) return std::nullopt;
  return *dir / "memberships" / std::string(id);
}

std::optional<std::string> membership_socket_path(std::string_view id) {
  auto uid = current_uid();
  if (!uid) return std::nullopt;
  return "/tmp/wendlefax-" + std::to_string(*uid) + "/" + std::string(id) + ".sock";
}

json::Value guest_profile_json(const std::optional<GuestProfileView>& profile) {
  if (!profile) return nullptr;
  json::Value out = json::Value::object();
  out["tiers"] = json::Value{{"native", profile->tiers.native},
                             {"serving", profile->tiers.serving},
                             {"shardHosting", profile->tiers.shardHosting},
                             {"wasmBatch", profile->tiers.wasmBatch}};
  if (profile->label) out["label"] = *profile->label;
  return out;
}

}  // namespace wf::memberships
