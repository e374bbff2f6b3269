#include "hub/operator_credential.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/child_process.hpp"
#include "core/json_text.hpp"
#include "core/unique_fd.hpp"

namespace wf::hub {
namespace {

// The components that name something: "." and the empty names of repeated or trailing
// slashes change nothing about which file a path reaches, so they are not compared.
std::vector<std::string> named_components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    out.push_back(name);
  }
  return out;
}

// The path with every symbolic link resolved; nothing when any part of it does not exist.
std::optional<std::filesystem::path> canonical_form(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

// Reads until the end of the file, but never more than one byte past the bound: enough to
// tell a file that grew past it after its size was checked.
Result<std::string> read_bounded(int fd) {
  std::string bytes;
  bytes.reserve(credential_limit + 1);
  char buf[4096];
  while (bytes.size() <= credential_limit) {
    std::size_t room = credential_limit + 1 - bytes.size();
    ssize_t n = ::read(fd, buf, room < sizeof buf ? room : sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      OPENSSL_cleanse(buf, sizeof buf);
      SecretText::wipe_string(bytes);
      return fail("the operator credential could not be read");
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  OPENSSL_cleanse(buf, sizeof buf);
  return bytes;
}

// Overwrites every text of a parsed record before the value is freed.
void wipe_strings(json::Value& value) {
  if (value.is_string()) {
    SecretText::wipe_string(value.get_ref<std::string&>());
  } else if (value.is_structured()) {
    for (auto& member : value) wipe_strings(member);
  }
}

}  // namespace

CredentialSystem CredentialSystem::real() {
  CredentialSystem system;
  system.running_uid = [] { return current_uid(); };
  system.directory_status = [](const char* path, struct stat* out) { return ::lstat(path, out); };
  system.file_status = [](int fd, struct stat* out) { return ::fstat(fd, out); };
  return system;
}

Result<SecretText> operator_credential(const std::filesystem::path& home) {
  return operator_credential(home, CredentialSystem::real());
}

Result<SecretText> operator_credential(const std::filesystem::path& home,
                                       const CredentialSystem& system) {
  const std::filesystem::path path = home / "secrets" / "operator-credential.json";
  if (!path.native().starts_with('/')) return fail("ZELPH_HUB_HOME must be an absolute path");

  auto canonical = canonical_form(path);
  if (!canonical) return fail("the hub home holds no operator credential");
  if (named_components(*canonical) != named_components(path)) {
    return fail("the operator credential path must be canonical, with no symlinks");
  }

  const std::optional<std::uint32_t> uid = system.running_uid();
  if (!uid) return fail("the running uid could not be determined");

  const std::filesystem::path directory = path.parent_path();
  if (directory.empty()) return fail("the operator credential has no parent directory");
  struct stat dir_status {};
  if (system.directory_status(directory.c_str(), &dir_status) != 0) {
    return fail("the operator credential directory is unreadable");
  }
  if (!S_ISDIR(dir_status.st_mode) || (dir_status.st_mode & 022) != 0 ||
      dir_status.st_uid != *uid) {
    return fail("the operator credential directory is not a private directory owned by this user");
  }

  // O_NONBLOCK keeps a FIFO planted at the path from holding the request forever; the type
  // check below refuses it, and a regular file reads the same either way.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail("the operator credential could not be opened");
  struct stat file_status {};
  if (system.file_status(fd.get(), &file_status) != 0) {
    return fail("the operator credential is unreadable");
  }
  if (!S_ISREG(file_status.st_mode) || file_status.st_uid != *uid ||
      (file_status.st_mode & 077) != 0 || file_status.st_nlink != 1 || file_status.st_size <= 0 ||
      static_cast<std::uint64_t>(file_status.st_size) > credential_limit) {
    return fail(
        "the operator credential is not a protected bounded regular file owned by this user");
  }

  auto bytes = read_bounded(fd.get());
  if (!bytes) return fail(std::move(bytes.error()));
  auto credential = credential_record(*bytes);
  SecretText::wipe_string(*bytes);
  return credential;
}

Result<SecretText> credential_record(std::string_view bytes) {
  if (bytes.empty()) return fail("the operator credential file is empty");
  if (bytes.size() > credential_limit) {
    return fail("the operator credential exceeds its bounded size");
  }
  auto parsed = json::parse(bytes);
  if (!parsed) return fail("the operator credential file is not a credential record");
  json::Value record = std::move(*parsed);
  auto text_member = [&record](const char* key) -> const std::string* {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
  };
  const std::string* schema = record.is_object() ? text_member("schemaVersion") : nullptr;
  const std::string* credential = record.is_object() ? text_member("credential") : nullptr;
  Result<SecretText> out = fail("the operator credential file is not a credential record");
  if (schema != nullptr && credential != nullptr) {
    if (*schema != operator_credential_schema || credential->empty()) {
      out = fail("the operator credential record has an unsupported version");
    } else {
      out = SecretText(*credential);
    }
  }
  wipe_strings(record);
  return out;
}

}  // namespace wf::hub
