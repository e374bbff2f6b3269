#include "agent/sealed_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "agent/control_client.hpp"
#include "agent/identifier.hpp"
#include "config/app_config.hpp"
#include "core/encoding.hpp"
#include "core/io_error.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8_text.hpp"

namespace wf::agent {

namespace fs = std::filesystem;

namespace {

constexpr Timeout seal_timeout = Timeout::secs(5);

// Paths go to the daemon and the page as text. The personal directory and HOME are almost
// always valid UTF-8; when they are not, the invalid bytes are replaced.
std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::string not_offered_text() {
  return "sealed_pins_forget_not_offered: a remembered key is forgotten only for a machine left "
         "out of a sealed question because its key changed";
}

}  // namespace

std::string sanitized_file_name(std::string_view name) {
  // Walking bytes is the same as walking characters here: every byte of a multi-byte UTF-8
  // character is outside ASCII and so dropped, and only ASCII characters are ever kept.
  std::string kept;
  for (char c : name) {
    if (kept.size() == 120) break;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    if (keep) kept += c;
  }
  if (kept.empty()) return "file";
  return kept;
}

std::string sealed_file_name(std::string_view prefix, std::string_view name) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (nanos < 0) nanos = 0;
  std::string out(prefix);
  out += '-';
  out += std::to_string(nanos);
  out += '-';
  out += std::to_string(::getpid());
  out += '-';
  out += sanitized_file_name(name);
  return out;
}

Status create_private_directories(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  // The directory first; only when a parent is missing are the parents made (each with mode
  // 0700, so nothing on the way is ever readable by others) and the directory tried again.
  // A path blocked by a file therefore reports what blocked the directory itself.
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  int err = errno;
  if (err == ENOENT) {
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return fail(io_error_text(err));
    if (auto made = create_private_directories(parent); !made) return made;
    if (::mkdir(dir.c_str(), 0700) == 0) return {};
    err = errno;
  }
  // Another writer may have made it in the meantime; a directory is all that matters.
  if (fs::is_directory(dir, ec)) return {};
  return fail(io_error_text(err));
}

Result<json::Value> control_seal_get(std::string_view file_id,
                                     const std::optional<std::string>& name,
                                     const DaemonLink& link) {
  if (auto checked = check_identifier(file_id); !checked) return fail(checked.error());
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail("the home directory is not set");

  fs::path folder = fs::path(home) / "Downloads" / "Wendlefax-sealed" / std::string(file_id);
  if (auto made = create_private_directories(folder); !made) {
    return fail("could not create the results directory: " + made.error());
  }
  std::string out_path = path_text(folder / sealed_file_name("read", name.value_or("sealed-file")));

  json::Value request = control_request("seal-get");
  request["seal"] = {{"fileId", std::string(file_id)}, {"outPath", out_path}};
  auto answer = link.configured(std::move(request), seal_timeout);
  if (!answer) return fail(std::move(answer.error()));
  return json::Value{{"outPath", out_path}, {"response", std::move(*answer)}};
}

Result<json::Value> control_seal_put(std::string_view file_name, std::string_view bytes_base64,
                                     const DaemonLink& link) {
  // The text's length is checked before decoding, so an oversized text costs nothing.
  if (bytes_base64.empty() || bytes_base64.size() > seal_put_max_base64) {
    return fail("a file to seal from the app is 1 byte through " +
                std::to_string(seal_put_max_bytes) + " bytes on this path");
  }
  auto bytes = wf::base64_decode(bytes_base64);
  if (!bytes) return fail(std::move(bytes.error()));
  if (bytes->empty() || bytes->size() > seal_put_max_bytes) {
    return fail("the file is empty or exceeds the app's seal bound");
  }

  auto personal = app_config::ensure_personal_directories();
  if (!personal) return fail(std::move(personal.error()));
  fs::path inbox = *personal / "config" / "seal-inbox";
  if (auto made = create_private_directories(inbox); !made) {
    return fail("could not create the seal inbox: " + made.error());
  }

  std::string name = sanitized_file_name(file_name);
  fs::path staged = inbox / sealed_file_name("seal", file_name);
  // Created new and never through a symbolic link, so staging can neither overwrite a file
  // nor be redirected somewhere else; the daemon reads it, nobody else may.
  UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail("could not stage the file: " + io_error_text(errno));
  if (auto written = write_all(fd.get(), *bytes); !written) {
    return fail("could not stage the file: " + written.error());
  }
  if (::fsync(fd.get()) != 0) return fail("could not stage the file: " + io_error_text(errno));
  std::size_t size = bytes->size();
  bytes->clear();
  bytes->shrink_to_fit();

  // The staged file stays open until the daemon has answered, then the descriptor closes.
  std::string staged_path = path_text(staged);
  json::Value request = control_request("seal-put");
  request["seal"] = {{"name", name}, {"path", staged_path}};
  auto answer = link.configured(std::move(request), seal_timeout);
  if (!answer) return fail(std::move(answer.error()));
  return json::Value{
      {"response", std::move(*answer)}, {"sizeBytes", size}, {"stagedPath", staged_path}};
}

bool sealed_pins_forget_offered(const json::Value& status, std::string_view node_id) {
  if (!status.is_object()) return false;
  auto receipts = status.find("receipts");
  if (receipts == status.end() || !receipts->is_array() || receipts->empty()) return false;
  for (auto it = receipts->rbegin(); it != receipts->rend(); ++it) {
    const json::Value& item = *it;
    if (!item.is_object()) continue;
    auto node = item.find("nodeId");
    if (node == item.end() || !node->is_string()) continue;
    const auto& node_text = node->get_ref<const std::string&>();
    if (node_text.size() != 36 || node_text != node_id) continue;
    auto event = item.find("event");
    if (event == item.end() || !event->is_string()) continue;
    const auto& event_text = event->get_ref<const std::string&>();
    if (event_text == "sealed-pins-forgotten") return false;
    if (event_text == "sealed-recipient-dropped") {
      auto reason = item.find("reason");
      return reason != item.end() && reason->is_string() &&
             reason->get_ref<const std::string&>() == "recipient_attestation_changed";
    }
  }
  return false;
}

Result<json::Value> control_sealed_pins_forget(std::string_view node_id, const DaemonLink& link) {
  if (!is_identifier(node_id)) {
    return fail("sealed_pins_forget_requires_node_id: the machine is named by its node id");
  }
  auto status = link.configured(control_request("status"), seal_timeout);
  if (!status) return fail(std::move(status.error()));
  if (!sealed_pins_forget_offered(*status, node_id)) return fail(not_offered_text());

  json::Value request = control_request("sealed-pins-forget");
  request["sealed"] = {{"nodeId", std::string(node_id)}};
  return link.configured(std::move(request), seal_timeout);
}

}  // namespace wf::agent
