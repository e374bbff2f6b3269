/*
 * Turns the daemon's record of a downloaded package into one run of the privileged installer.
 * package_update_install drives the rest: it reads path and digest from the daemon's status, has
 * check_staged_path look at the path and copy_and_hash make the private copy, compares the
 * digests, and only then calls run_package_installer. A step that fails ends the install with its
 * own text, so later steps can rely on the earlier ones having passed.
 */
#include "shell/updates/staged_package.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "agent/control_client.hpp"
#include "config/app_config.hpp"
#include "core/busy_flags.hpp"
#include "core/io_error.hpp"
#include "core/unique_fd.hpp"
#include "core/busy_flags.hpp"
#include "shell/updates/package_installer.hpp"
#include "shell/updates/package_installer.hpp"

namespace wf::shell {

namespace {

// Stands in front of the texts made by refuse; trouble while making the copy carries
// package_update_install_failed instead, so the two can be told apart.
constexpr std::string_view refused = "package_update_install_refused: ";
constexpr std::size_t chunk_size = 64 * 1024;

std::unexpected<std::string> refuse(std::string_view words) {
  return fail(std::string(refused) + std::string(words));
}

// A failure on our side of the copy, not a fault of the staged file.
std::unexpected<std::string> copy_failed(int errnum) {
  return fail("package_update_install_failed: the staged package could not be copied for the "
              "installer (" +
              io_error_text(errnum) + ")");
}

// Lets the unique_ptr in copy_and_hash free the digest context on each early return.
struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    // High four bits first, then the low four: the byte 0x3A gives "3a".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::filesystem::path temp_base() {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over, since the copy's path goes to another program and must not
  // depend on a working directory.
  if (tmp != nullptr && tmp[0] == '/') return tmp;
  return "/tmp";
}

// Steps 5 to 9 of the check: the path as the daemon named it, before any byte is read.
Status check_staged_path(const std::string& path, const std::filesystem::path& staging) {
  if (path.empty() || path.front() != '/') return refuse("the staged path is not absolute");
  const std::filesystem::path staged(path);
  // A name without an extension, and one that is only a point and "deb", have no extension.
  if (staged.extension() != ".deb") {
    return refuse("the staged file is not this platform's installer");
  }
  struct stat st {};
  // lstat looks at a link itself, so a symbolic link with a package's name fails the next test
  // even when its target is a regular file.
  if (::lstat(path.c_str(), &st) != 0) {
    return refuse("the staged file is not there (" + io_error_text(errno) + ")");
  }
  if (!S_ISREG(st.st_mode)) return refuse("the staged path is not a regular file");
  std::error_code ec_parent;
  std::error_code ec_staging;
  // Both directories are resolved first, so links or ".." in either spelling make no difference.
  // The parent must equal the staging directory, so staging/old/a.deb is refused. A directory that
  // cannot be resolved counts as a mismatch.
  const auto parent = std::filesystem::canonical(staged.parent_path(), ec_parent);
  const auto own = std::filesystem::canonical(staging, ec_staging);
  if (ec_parent || ec_staging || parent != own) {
    return refuse("the staged file is not in the daemon's own staging directory");
  }
  return {};
}

}  // namespace

std::optional<std::filesystem::path> package_staging_directory(const std::filesystem::path& state) {
  if (state.empty() || !state.has_relative_path()) return std::nullopt;
  // A state path of /x/y/state.json gives /x/y/package-update/staging.
  return state.parent_path() / "package-update" / "staging";
}

// The exchange leaves both paths of the source empty, and the destructor skips empty paths, so
// only the new owner deletes the copy.
PackageCopy::PackageCopy(PackageCopy&& other) noexcept
    : m_dir(std::exchange(other.m_dir, {})), m_file(std::exchange(other.m_file, {})) {}

PackageCopy::~PackageCopy() {
  // The file goes first because rmdir removes only an empty directory.
  if (!m_file.empty()) ::unlink(m_file.c_str());
  if (!m_dir.empty()) ::rmdir(m_dir.c_str());
}

Result<HashedCopy> copy_and_hash(const std::filesystem::path& staged,
                                 const std::filesystem::path& temp_base) {
  // Not following a final link, and not blocking should a pipe have taken the file's place
  // since it was looked at.
  UniqueFd in(::open(staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (in.get() < 0) return refuse(io_error_text(errno));
  struct stat st {};
  // fstat asks about the file already open, so the type tested is that of the very file read
  // below, whatever has happened at the path since check_staged_path looked.
  if (::fstat(in.get(), &st) != 0) return refuse(io_error_text(errno));
  if (!S_ISREG(st.st_mode)) return refuse("the staged path is not a regular file");

  std::string templ = (temp_base / "wendlefax-package-XXXXXX").string();
  // mkdtemp replaces the six X in place, so templ holds the real directory name afterwards.
  if (::mkdtemp(templ.data()) == nullptr) return copy_failed(errno);
  // From here on the copy's directory (and file, once made) go again on every way out.
  PackageCopy copy(templ);
  // The copy keeps the staged file's name and with it the .deb ending.
  const std::filesystem::path file = std::filesystem::path(templ) / staged.filename();
  UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return copy_failed(errno);
  // Told only once the open has succeeded; until then the destructor has just the directory to
  // remove.
  copy.hold(file);

  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  // OpenSSL reports failure through its return value and not through errno, so ENOMEM is given as
  // the reason.
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return copy_failed(ENOMEM);
  std::vector<char> buffer(chunk_size);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal has taken no bytes and is simply tried again; a result of 0
    // is the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(io_error_text(errno));
    if (n == 0) break;
    const auto size = static_cast<std::size_t>(n);
    // The same buffer feeds the digest and then the copy. Reading the file a second time for the
    // digest could meet different bytes.
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), size) != 1) return copy_failed(ENOMEM);
    if (auto written = write_all(out.get(), std::string_view(buffer.data(), size)); !written) {
      return fail("package_update_install_failed: the staged package could not be copied for "
                  "the installer (" +
                  written.error() + ")");
    }
  }
  // Some write errors show only at fsync or close, so both must succeed before the copy counts as
  // complete.
  if (::fsync(out.get()) != 0) return copy_failed(errno);
  if (!out.close()) return copy_failed(errno);

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return copy_failed(ENOMEM);
  // Moving the copy hands over the duty to delete it; the emptied local one removes nothing when
  // it goes.
  return HashedCopy{std::move(copy), hex(digest, size)};
}

Result<json::Value> package_update_install(const Programs& programs) {
  // Taken before the daemon is asked, so a second call during an install is turned away without
  // any other work.
  auto hold = BusyFlagHold::take(PACKAGE_INSTALL_IN_FLIGHT);
  if (!hold) return fail(std::string(package_install_busy));

  auto status = agent::control_request_with_timeout(agent::control_request("status"),
                                                    agent::Timeout::secs(5));
  if (!status) return fail(status.error());

  // Points into status and stays null unless packageUpdate.staged is found.
  const json::Value* staged = nullptr;
  if (status->is_object()) {
    auto update = status->find("packageUpdate");
    if (update != status->end() && update->is_object()) {
      auto found = update->find("staged");
      if (found != update->end()) staged = &*found;
    }
  }
  // A missing, null or mistyped record counts as nothing staged. The tests run left to right, so
  // each member is known to exist before it is indexed.
  if (staged == nullptr || !staged->is_object() || !staged->contains("path") ||
      !staged->contains("sha256") || !(*staged)["path"].is_string() ||
      !(*staged)["sha256"].is_string()) {
    return fail(std::string(package_nothing_staged));
  }
  const std::string path = (*staged)["path"].get<std::string>();
  const std::string recorded = (*staged)["sha256"].get<std::string>();

  // The directory comes from our own configuration and not from the daemon's answer, which gives
  // the check something independent to hold the path against.
  auto staging = package_staging_directory(app_config::agent_state_path());
  if (!staging) return refuse("no state directory");
  if (auto checked = check_staged_path(path, *staging); !checked) return fail(checked.error());

  auto hashed = copy_and_hash(path, temp_base());
  if (!hashed) return fail(hashed.error());
  // Compared byte for byte: a record in upper case never matches.
  if (hashed->sha256 != recorded) {
    return refuse("the staged package does not hash to what the daemon recorded");
  }
  // This call waits for the installer, so the copy held in hashed is deleted only after the
  // installer has finished with it.
  return run_package_installer({hashed->copy.file().string(), path}, programs);
}

}  // namespace wf::shell
