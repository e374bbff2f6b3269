/*
 * Lays down on disk what marks this machine as holding a pool's hub. check_hub_home judges the
 * places first and writes nothing; write_hub_home then makes the private directories, the CA file,
 * the configuration and the credential, and write_pool_record points the personal directory at
 * that home. The writers do not repeat the check, so it has to run before them. Each step returns
 * a Status, and the first failure ends the work, leaving in place what was already written.
 */
#include "standin_hub_home.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/io_error.hpp"
#include "core/json_text.hpp"
#include "core/personal_directory.hpp"
#include "core/private_file.hpp"
#include "core/time_text.hpp"

namespace wf::standin {
namespace {

namespace fs = std::filesystem;

// The directory made when missing and left with mode 0700 whatever the umask made of it: the
// credential's directory must not be writable by group or others.
Status private_dir(const fs::path& dir) {
  // An existing directory is no error here, so it too goes on to the chmod and ends up with mode
  // 0700. Missing parents are made as well, but only the last directory has its mode set.
  std::error_code made;
  fs::create_directories(dir, made);
  if (made) return fail("cannot make " + dir.string() + ": " + made.message());
  if (::chmod(dir.c_str(), 0700) != 0) {
    return fail("cannot protect " + dir.string() + ": " + io_error_text(errno));
  }
  return {};
}

Status write_new(const fs::path& path, std::string_view bytes, mode_t mode) {
  // O_EXCL makes the open fail when the name is already taken, even by a symbolic link, so nothing
  // is overwritten or written through a link. The umask can still take bits away from the mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail("cannot write " + path.string() + ": " + io_error_text(errno));
  // A write may take only part of the bytes, so the loop drops what was written and goes on with
  // the rest; an interrupted write is simply tried again.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept before the close, which may set errno itself and hide the real cause.
      const int err = errno;
      ::close(fd);
      return fail("cannot write " + path.string() + ": " + io_error_text(err));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

// The components that name something: "." and the empty names of repeated or trailing
// slashes change nothing about which directory a path reaches.
std::vector<std::string> named_components(const fs::path& path) {
  // "/srv/./pool/" and "/srv/pool" both give "/", "srv" and "pool". A ".." is kept, so a path
  // holding one cannot equal its resolved form.
  std::vector<std::string> out;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    out.push_back(part.string());
  }
  return out;
}

// The check and the writer both take the record's place from here, so they cannot disagree about
// which file is meant.
Result<fs::path> pool_record_path() {
  auto personal = wf::personal_support_directory();
  if (!personal) return fail("no personal directory: neither XDG_DATA_HOME nor HOME is set");
  return *personal / "hub" / "pool.json";
}

}  // namespace

fs::path hub_home_ca(const fs::path& dir) { return dir / "pki" / "ca.pem"; }

Result<fs::path> check_hub_home(const fs::path& dir) {
  if (!dir.is_absolute()) return fail("the hub home must be an absolute path");
  // Judged before anything is made, so that a path through a link makes nothing at its end.
  std::error_code resolved_error;
  // Resolves the links in the part of the path that exists and tidies the rest, so a home not yet
  // made can be judged too. If /data/link leads to /srv, "/data/link/pool" resolves to
  // "/srv/pool"; the components differ and the path is refused.
  const fs::path resolved = fs::weakly_canonical(dir, resolved_error);
  if (resolved_error || named_components(resolved) != named_components(dir)) {
    return fail("the hub home must be named by its canonical path, without symbolic links: " +
                dir.string());
  }
  std::error_code ignored;
  if (fs::exists(dir / "config.json", ignored) ||
      fs::exists(dir / "secrets" / "operator-credential.json", ignored)) {
    return fail(dir.string() + " already holds a hub home; the stand-in does not write over one");
  }
  auto record = pool_record_path();
  if (!record) return fail(std::move(record.error()));
  // Looks at the entry itself without following it, so a link that leads nowhere still counts as a
  // record in place.
  if (fs::exists(fs::symlink_status(*record, ignored))) {
    return fail(record->string() +
                " already names a pool; the stand-in does not write over a pool record");
  }
  return resolved;
}

Status write_hub_home(const HubHome& home, const std::string& credential) {
  if (auto made = private_dir(home.dir); !made) return made;
  if (auto made = private_dir(home.dir / "pki"); !made) return made;
  if (auto made = private_dir(home.dir / "secrets"); !made) return made;
  if (auto written = write_new(hub_home_ca(home.dir), home.ca_pem, 0644); !written) {
    return written;
  }
  const json::Value config{{"schemaVersion", "zelph.hub-config/1"},
                           {"controlPlaneUrl", home.url},
                           {"poolId", home.pool_id},
                           {"workloadId", nullptr}};
  if (auto written = write_private_json(home.dir / "config.json", config); !written) {
    return written;
  }
  // A file of its own, mode 0600 and one link, as the application's credential reader wants.
  const json::Value record{{"schemaVersion", "zelph.operator-credential/1"},
                           {"credential", credential}};
  // Coming last, the credential appears only in a home whose other files were all written.
  return write_new(home.dir / "secrets" / "operator-credential.json", json::compact(record), 0600);
}

Status write_pool_record(const HubHome& home) {
  auto path = pool_record_path();
  if (!path) return fail(std::move(path.error()));
  // Makes the personal directory as well when it is missing; only its hub directory is set to mode
  // 0700.
  if (auto made = private_dir(path->parent_path()); !made) return made;
  const json::Value record{{"schemaVersion", "zelph.personal-pool/1"},
                           {"hubHome", home.dir.string()},
                           {"hubPort", home.port},
                           {"postgresPort", nullptr},
                           {"createdAt", chrono_now()},
                           {"controlPlaneUrl", home.url},
                           {"poolId", home.pool_id}};
  return write_private_json(*path, record);
}

}  // namespace wf::standin
