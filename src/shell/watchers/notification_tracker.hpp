#pragma once
// What the notification watcher announces, and when: the records of a happening and of a
// notice, the tracker that decides which happenings are new enough to announce, the reading of
// waiting updates out of the daemon's status answer, and the words of those notifications.
// Nothing here reads or writes anything; the watcher gathers the readings and shows the
// notices.
//
//   Tracker tracker;
//   tracker.observe(Kind::Device, {happening_a}, now);       // first look: silent, nothing
//   tracker.observe(Kind::Device, {happening_a, b}, now);    // b is new: b's own notice
//
// The first observation of a kind only records what is there, so that switching notifications
// on does not announce everything that already exists. Afterwards a happening is announced
// when its key was missing from the kind's previous observation and was not announced during
// the last day; two or more new ones of one kind share one summary.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json_text.hpp"

namespace wf::shell {

enum class Kind { Device, Update, SealedFile, Job };

struct Happening {
  // Two happenings with equal keys are the same happening.
  std::string key;
  // What a notification says when this happening is announced alone.
  std::string title;
  std::string body;
};

struct Notice {
  std::string title;
  std::string body;
  Kind kind;
};

// An announcement is forgotten once it is this many seconds old.
inline constexpr std::uint64_t announcement_memory_seconds = 86'400;
// The most characters (not bytes) a version may have to be named in a notification.
inline constexpr std::size_t plain_words_limit = 48;

// The trimmed text when it is short, non-empty and free of control characters; otherwise
// nothing. Trimming removes Unicode white space, and the limit counts characters.
std::optional<std::string> plain_words(const std::optional<std::string>& text);

// The update happenings of a daemon status answer, in their fixed order: the daemon ready,
// the daemon available, the app ready, the package ready, the package available.
std::vector<Happening> updates_waiting(const json::Value& status);

class Tracker {
 public:
  // What the tracker keeps of one kind.
  struct Memory {
    // The keys of the kind's latest observation; absent until it is first observed.
    std::optional<std::unordered_set<std::string>> last_keys;
    // Key → the moment of its announcement, in whole seconds since the Unix epoch.
    std::unordered_map<std::string, std::uint64_t> announced;
  };

  // Takes in the kind's happenings of this pass and gives the notice to show, if any.
  std::optional<Notice> observe(Kind kind, std::vector<Happening> happenings, std::uint64_t now);

  const std::map<Kind, Memory>& memories() const { return m_memories; }

 private:
  std::map<Kind, Memory> m_memories;
};

}  // namespace wf::shell
