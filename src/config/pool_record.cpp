#include "config/pool_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/io_error.hpp"
#include "core/unique_fd.hpp"
#include "core/personal_directory.hpp"

namespace wf::hub {
namespace {

// A record member read by name from a parsed object; members the record does not know are
// never looked at.
template <class T>
Status take(const json::Value& object, std::string_view key, T& out) {
  auto it = object.find(std::string(key));
  if (it == object.end()) {
    if constexpr (rec::is_optional_v<T>) {
      return {};
    } else {
      return fail("missing field `" + std::string(key) + "`");
    }
  }
  auto decoded = rec::Codec<T>::decode(*it);
  if (!decoded) return fail(std::move(decoded.error()));
  out = std::move(*decoded);
  return {};
}

Result<json::Value> parse_object(std::string_view text, std::string_view record) {
  auto value = json::parse(text);
  if (!value) return fail(std::move(value.error()));
  if (!value->is_object()) return fail(rec::invalid_type(*value, "struct " + std::string(record)));
  return std::move(*value);
}

}  // namespace

Result<std::string> bounded_read(const std::filesystem::path& path, std::size_t limit) {
  const std::string shown = path.string();
  const auto not_bounded = [&] { return fail(shown + " is not a bounded regular file"); };
  // Opened first and judged by what is open: what is looked at is what is read, and a pipe put
  // in the file's place cannot hold the reader, since nothing here waits for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    const int err = errno;
    // What cannot be opened because of what it is (a socket, say) is no regular file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_bounded();
    return fail(shown + " is unreadable: " + io_error_text(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(shown + " is unreadable: " + io_error_text(errno));
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) return not_bounded();
  // The size was checked on the open file; the read is bounded again in case the file grew.
  auto bytes = read_up_to(fd.get(), limit + 1);
  if (!bytes) return fail(shown + " is unreadable: " + bytes.error());
  if (bytes->size() > limit) return not_bounded();
  return std::move(*bytes);
}

Result<PersonalPoolRecord> parse_personal_pool_record(std::string_view text) {
  auto object = parse_object(text, "PersonalPoolRecord");
  if (!object) return fail(std::move(object.error()));
  PersonalPoolRecord r;
  Status s = take(*object, "schemaVersion", r.schemaVersion);
  if (s) s = take(*object, "hubHome", r.hubHome);
  if (s) s = take(*object, "hubPort", r.hubPort);
  if (s) s = take(*object, "postgresPort", r.postgresPort);
  if (s) s = take(*object, "createdAt", r.createdAt);
  if (s) s = take(*object, "controlPlaneUrl", r.controlPlaneUrl);
  if (s) s = take(*object, "poolId", r.poolId);
  if (!s) return fail(std::move(s.error()));
  return r;
}

Result<HubHomeConfig> parse_hub_home_config(std::string_view text) {
  auto object = parse_object(text, "HubHomeConfig");
  if (!object) return fail(std::move(object.error()));
  HubHomeConfig c;
  Status s = take(*object, "schemaVersion", c.schemaVersion);
  if (s) s = take(*object, "controlPlaneUrl", c.controlPlaneUrl);
  if (s) s = take(*object, "poolId", c.poolId);
  if (s) s = take(*object, "workloadId", c.workloadId);
  if (!s) return fail(std::move(s.error()));
  return c;
}

std::optional<PersonalPoolRecord> pool_record() {
  auto dir = wf::personal_support_directory();
  if (!dir) return std::nullopt;
  auto bytes = bounded_read(*dir / "hub" / "pool.json", record_limit);
  if (!bytes) return std::nullopt;
  auto record = parse_personal_pool_record(*bytes);
  if (!record || record->schemaVersion != personal_pool_schema) return std::nullopt;
  return std::move(*record);
}

std::optional<std::pair<std::string, std::optional<std::string>>> pool_record_hub() {
  auto record = pool_record();
  if (!record || !record->controlPlaneUrl) return std::nullopt;
  return std::pair{std::move(*record->controlPlaneUrl), std::move(record->poolId)};
}

json::Value pool_record_view() {
  auto record = pool_record();
  if (!record) return json::Value{{"isHub", false}};
  auto text_or_null = [](const std::optional<std::string>& v) -> json::Value {
    return v ? json::Value(*v) : json::Value(nullptr);
  };
  auto port_or_null = [](const std::optional<std::uint32_t>& v) -> json::Value {
    return v ? json::Value(*v) : json::Value(nullptr);
  };
  return json::Value{{"controlPlaneUrl", text_or_null(record->controlPlaneUrl)},
                     {"createdAt", text_or_null(record->createdAt)},
                     {"hubHome", record->hubHome},
                     {"hubPort", port_or_null(record->hubPort)},
                     {"isHub", true},
                     {"poolId", text_or_null(record->poolId)},
                     {"postgresPort", port_or_null(record->postgresPort)}};
}

}  // namespace wf::hub
