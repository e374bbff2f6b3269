#include "core/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

#include "core/io_error.hpp"
#include "core/unique_fd.hpp"

namespace wf {
namespace {

// The mutexes of the staging paths in use, by normalised absolute path. Entries of paths no
// writer holds any more are swept out as the table grows.
struct StagingRegistry {
  std::mutex guard;
  std::map<std::string, std::weak_ptr<std::mutex>> locks;
};

StagingRegistry& registry() {
  static StagingRegistry instance;
  return instance;
}

std::string staging_key(const std::filesystem::path& staging) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(staging, ec);
  if (ec) absolute = staging;
  return absolute.lexically_normal().string();
}

std::string with_prefix(std::string_view prefix, const std::string& text) {
  return std::string(prefix) + text;
}

template <class J>
Status write_json(const std::filesystem::path& target, const J& value) {
  const std::string text = json::pretty(value) + "\n";
  const auto staging = staging_path(target);
  StagingLock lock(staging);
  return write_staged(target, staging, text,
                      StagedWriteTexts{"could not stage the record: ", "",
                                       "could not write the record: "},
                      CloseStaging::after_rename);
}

}  // namespace

StagingLock::StagingLock(const std::filesystem::path& staging) {
  const std::string key = staging_key(staging);
  {
    StagingRegistry& reg = registry();
    std::lock_guard<std::mutex> hold(reg.guard);
    auto& slot = reg.locks[key];
    m_mutex = slot.lock();
    if (!m_mutex) {
      m_mutex = std::make_shared<std::mutex>();
      slot = m_mutex;
    }
    if (reg.locks.size() > 64) {
      for (auto it = reg.locks.begin(); it != reg.locks.end();) {
        it = it->second.expired() ? reg.locks.erase(it) : std::next(it);
      }
    }
  }
  m_lock = std::unique_lock<std::mutex>(*m_mutex);
}

std::filesystem::path staging_path(const std::filesystem::path& target) {
  auto staging = target;
  staging.replace_extension("next");
  return staging;
}

Status write_staged(const std::filesystem::path& target, const std::filesystem::path& staging,
                    std::string_view bytes, const StagedWriteTexts& texts, CloseStaging close) {
  // O_NOFOLLOW: a symbolic link planted at the staging path is refused rather than followed,
  // so the write can never truncate the file it points at.
  UniqueFd fd(::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                    0600));
  if (fd.get() < 0) return fail(with_prefix(texts.stage, io_error_text(errno)));
  // A staging file left behind with wider permissions must not pass them on to the target
  // through the rename.
  if (::fchmod(fd.get(), 0600) != 0) return fail(with_prefix(texts.stage, io_error_text(errno)));

  if (auto written = write_all(fd.get(), bytes); !written) {
    return fail(with_prefix(texts.write, written.error()));
  }
  if (::fsync(fd.get()) != 0) return fail(with_prefix(texts.write, io_error_text(errno)));

  if (close == CloseStaging::before_rename) fd.reset();
  if (std::rename(staging.c_str(), target.c_str()) != 0) {
    return fail(with_prefix(texts.place, io_error_text(errno)));
  }
  return {};
}

Status write_private_json(const std::filesystem::path& target, const json::Value& value) {
  return write_json(target, value);
}

Status write_private_json(const std::filesystem::path& target, const json::Ordered& value) {
  return write_json(target, value);
}

}  // namespace wf
