/*
 * Extends a consent record by rewriting it whole: the old document is read, checked against its
 * kind's schema, given one entry, cut to the cap and written back. A missing file starts a new
 * document, while one that cannot be read or understood stops the call, so earlier consents are
 * not replaced by a fresh record.
 */
#include "social/consent_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/io_error.hpp"
#include "core/private_file.hpp"
#include "core/time_text.hpp"
#include "core/utf8_text.hpp"
#include "vistrel-policy/personal_directory.hpp"

namespace wf::social {

namespace fs = std::filesystem;

namespace {

// The whole file, or nothing when it does not exist; any other failure is its I/O text.
Result<std::optional<std::string>> read_whole(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file gives the empty optional. An empty file still reaches the parser, so it
    // is not taken for a first use.
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(io_error_text(errno));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may change errno, so the read's error is kept first.
      int err = errno;
      ::close(fd);
      return fail(io_error_text(err));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

Result<json::Value> append_consent_entry(const ConsentKind& kind, json::Value fields) {
  auto dir = vistrel_policy::personal_support_directory();
  if (!dir) return fail("no support directory for this user");
  // The directory is made like any directory of the person's (mode 0777 less the umask); the
  // record inside it is private.
  std::error_code ec;
  if (!fs::is_directory(*dir, ec)) {
    fs::create_directories(*dir, ec);
    // An error is passed over when the directory exists after all, for example because another
    // process made it meanwhile.
    if (ec && !fs::is_directory(*dir)) return fail(io_error_text(ec.value()));
  }
  fs::path path = *dir / std::string(kind.file);

  auto bytes = read_whole(path);
  if (!bytes) return fail(std::move(bytes.error()));
  json::Value document;
  if (!*bytes) {
    document = {{"entries", json::Value::array()}, {"schemaVersion", std::string(kind.schema)}};
  } else {
    auto parsed = json::parse(**bytes);
    if (!parsed) {
      return fail("the " + std::string(kind.word) + " record is unreadable: " + parsed.error());
    }
    document = std::move(*parsed);
    auto tag = document.is_object() ? document.find("schemaVersion") : document.end();
    // The order matters: the object test comes before the iterator is trusted, and the string test
    // before get_ref, which needs a string.
    if (!document.is_object() || tag == document.end() || !tag->is_string() ||
        tag->get_ref<const std::string&>() != kind.schema) {
      return fail("the " + std::string(kind.word) + " record uses an unsupported schema version");
    }
  }

  json::Value entry = std::move(fields);
  // Set after the caller's fields, so an "accepted" among them is overwritten by the present time.
  entry["accepted"] = chrono_now();
  auto entries = document.find("entries");
  if (entries == document.end() || !entries->is_array()) {
    return fail("the " + std::string(kind.word) + " record has no entries");
  }
  // A copy is stored because entry itself goes into the answer below. With a cap of 256, a full
  // record grows to 257 and loses its oldest entry; a longer one is cut down in the same loop.
  entries->push_back(entry);
  while (entries->size() > kind.cap) entries->erase(entries->begin());
  std::size_t count = entries->size();

  if (auto written = write_private_json(path, document); !written) {
    return fail(std::move(written.error()));
  }
  // A path may hold bytes that are not UTF-8, which JSON text cannot carry, hence the lossy form.
  return json::Value{{"entries", count},
                     {"entry", std::move(entry)},
                     {"path", utf8_lossy(path.native())},
                     {"recorded", true}};
}

}  // namespace wf::social
