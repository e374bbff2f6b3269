/*
 * Adds an entry to a consent record by reading the whole JSON document, changing it in memory and
 * writing it back whole. read_record keeps an absent file apart from one that cannot be read: the
 * first starts a new document, the second ends the append with an error. Every check comes before
 * the single write, so a refused record stays on disk as it was.
 */
#include "grants/consent_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/io_error.hpp"
#include "core/private_file.hpp"
#include "core/time_text.hpp"
#include "core/utf8_text.hpp"
#include "core/personal_directory.hpp"

namespace wf::grants {

namespace {

// The record's bytes; nothing when it does not exist. Only a regular file of at most the
// bound is read, and a symbolic link at its place is never followed.
Result<std::optional<std::string>> read_record(const std::filesystem::path& path,
                                               const ConsentKind& kind) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the file type test below
  // then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as no record. Treating, say, a permission error the same way
    // would lead the caller to start a new document over existing entries.
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(io_error_text(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks the open descriptor, not the path, so the tests and the reads concern the same file even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return fail(io_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(io_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return fail("the " + std::string(kind.word) + " record is not a regular file");
  }
  auto too_big = [&] {
    return fail("the " + std::string(kind.word) + " record is larger than " +
                std::to_string(consent_record_max_bytes) + " bytes");
  };
  if (static_cast<std::uint64_t>(st.st_size) > consent_record_max_bytes) return too_big();
  std::string bytes;
  char buffer[8192];
  // The file can grow after fstat, so the bound is enforced on the bytes read too. The loop ends
  // once the bound is passed, with at most one buffer (8192 bytes) in excess; exactly 4194304
  // bytes are still accepted.
  while (bytes.size() <= consent_record_max_bytes) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (bytes.size() > consent_record_max_bytes) return too_big();
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

Result<json::Value> append_consent_entry(const ConsentKind& kind, const json::Value& fields,
                                         std::optional<std::filesystem::path> directory) {
  const std::string word(kind.word);
  if (!directory) directory = wf::personal_support_directory();
  if (!directory) return fail("no support directory for this user");
  std::error_code ec;
  std::filesystem::create_directories(*directory, ec);
  if (ec) return fail(io_error_text(ec));
  const std::filesystem::path path = *directory / kind.file;

  auto bytes = read_record(path, kind);
  if (!bytes) return fail(std::move(bytes.error()));
  json::Value document;
  if (!*bytes) {
    // Only an absent file gets here; an existing but empty one goes to the parser like any other
    // content.
    document = json::Value{{"entries", json::Value::array()}, {"schemaVersion", kind.tag}};
  } else {
    auto parsed = json::parse(**bytes);
    if (!parsed) return fail("the " + word + " record is unreadable: " + parsed.error());
    document = std::move(*parsed);
    // The lookup is made only on an object, and the tests below run in an order that never
    // dereferences a missing tag.
    const auto tag = document.is_object() ? document.find("schemaVersion") : document.end();
    if (!document.is_object() || tag == document.end() || !tag->is_string() ||
        tag->get<std::string>() != kind.tag) {
      return fail("the " + word + " record uses an unsupported schema version");
    }
  }

  json::Value entry = fields;
  // Set after the fields are copied, so the time taken here replaces any `accepted` the caller
  // passed.
  entry["accepted"] = chrono_now();
  auto entries = document.find("entries");
  if (entries == document.end() || !entries->is_array()) {
    return fail("the " + word + " record has no entries");
  }
  entries->push_back(entry);
  // With a cap of 64, a full record reaches 65 and loses its oldest entry; one that held 70
  // reaches 71 and loses 7.
  if (entries->size() > kind.cap) {
    // The oldest entries go in one step: erasing them one at a time from the front would move
    // everything behind them once for each, which a long record makes slow.
    auto& list = entries->get_ref<json::Value::array_t&>();
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kind.cap));
  }
  // Counted after trimming, so the reported number never exceeds the cap.
  const std::size_t count = entries->size();

  if (auto written = write_private_json(path, document); !written) {
    return fail(std::move(written.error()));
  }
  return json::Value{
      {"entries", count}, {"entry", entry}, {"path", utf8_lossy(path.native())}, {"recorded", true}};
}

}  // namespace wf::grants
