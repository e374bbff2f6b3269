/*
 * Wraps command arguments into the daemon's request, runs the exchange on a blocking worker, and
 * keeps the short-lived key files that an add needs. The stage functions work in a fixed order:
 * ensure_crews_stage yields the directory, crews_stage_key writes one file into it, and
 * crews_unstage removes that file after the exchange. They share no state beyond the paths handed
 * from one to the next.
 */
#include "grants/crews_request.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <chrono>
#include <future>

#include "core/io_error.hpp"
#include "core/task_runtime.hpp"

namespace wf::grants {

// Characters other than the underscore are copied unchanged, so crews_ceiling_set becomes
// crews-ceiling-set.
std::string crews_verb(std::string_view command) {
  std::string verb(command);
  for (char& c : verb) {
    if (c == '_') c = '-';
  }
  return verb;
}

json::Value crews_request_object(std::string_view verb, json::Value args) {
  json::Value request = json::Value::object();
  request["crews"] = std::move(args);
  request["schemaVersion"] = std::string(agent::control_schema);
  request["verb"] = std::string(verb);
  return request;
}

// The worker holds the link by reference, which works because this function does not return before
// the future is settled. The time-out is passed to the exchange; the wait on the future has no
// limit of its own.
Result<json::Value> crews_request(std::string_view verb, json::Value args, agent::Timeout timeout,
                                  const agent::DaemonLink& link) {
  std::promise<Result<json::Value>> promise;
  auto future = promise.get_future();
  json::Value request = crews_request_object(verb, std::move(args));
  TaskRuntime::shared().spawn_blocking(
      [&link, request = std::move(request), timeout, promise = std::move(promise)]() mutable {
        try {
          promise.set_value(link.configured(std::move(request), timeout));
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
      });
  try {
    // An error Result from the exchange passes through here unchanged; only an exception gets the
    // prefix below.
    return future.get();
  } catch (...) {
    return fail("the daemon could not be asked: " +
                detail::lost_worker_reason(std::current_exception()));
  }
}

Result<std::filesystem::path> ensure_crews_stage(const std::filesystem::path& personal_dir) {
  const std::filesystem::path stage = personal_dir / "config" / "crews-stage";
  auto refused = [](std::string words) { return fail("could not create the key stage: " + words); };
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link to a directory fails the directory test
  // below instead of being followed.
  if (::lstat(stage.c_str(), &st) != 0) {
    if (errno != ENOENT) return refused(io_error_text(errno));
    std::error_code ec;
    // Only the parent is made this way. The stage itself needs mkdir with 0700, so that it is
    // private from the moment it exists.
    std::filesystem::create_directories(stage.parent_path(), ec);
    if (ec) return refused(io_error_text(ec));
    // EEXIST means something else made the entry after the first lstat. The second lstat then
    // reads what is really there, and the type, owner and mode tests apply to it as well.
    if (::mkdir(stage.c_str(), 0700) != 0 && errno != EEXIST) return refused(io_error_text(errno));
    if (::lstat(stage.c_str(), &st) != 0) return refused(io_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) return refused(stage.string() + " is not a directory");
  if (st.st_uid != ::geteuid()) return refused(stage.string() + " belongs to another user");
  // A key must never sit where others can list or reach it, whatever made the folder.
  if ((st.st_mode & 07777) != 0700 && ::chmod(stage.c_str(), 0700) != 0) {
    return refused(io_error_text(errno));
  }
  return stage;
}

Result<std::filesystem::path> crews_stage_key(const std::filesystem::path& directory,
                                              std::string_view stem, std::string_view key) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 counts as 0, which keeps a minus sign out of the file name.
  const auto nanos = since.count() < 0
                         ? 0
                         : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // With stem crews-key, time 1000 and process 42 the name is crews-key-1000-42.txt. Should two
  // names still coincide, the exclusive open fails rather than reusing the file.
  const std::filesystem::path file =
      directory / (std::string(stem) + "-" + std::to_string(nanos) + "-" +
                   std::to_string(::getpid()) + ".txt");
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("could not stage the key: " + io_error_text(errno));
  std::size_t written = 0;
  // write may take fewer bytes than asked: if 60 of 100 go out, the next round starts at offset 60
  // with 40 left.
  while (written < key.size()) {
    const ssize_t n = ::write(fd, key.data() + written, key.size() - written);
    if (n < 0) {
      // An interrupted call wrote nothing, so the same range is tried again.
      if (errno == EINTR) continue;
      // Saved first because close and unlink can overwrite errno.
      const int err = errno;
      ::close(fd);
      ::unlink(file.c_str());
      return fail("could not stage the key: " + io_error_text(err));
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a write error that came late, so its failure discards the file too.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(file.c_str());
    return fail("could not stage the key: " + io_error_text(err));
  }
  return file;
}

// A file that is already gone counts as removed and is not logged.
void crews_unstage(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    g_log("wendlefax", G_LOG_LEVEL_WARNING, "crews key stage: could not remove %s: %s",
          file.c_str(), io_error_text(errno).c_str());
  }
}

}  // namespace wf::grants
