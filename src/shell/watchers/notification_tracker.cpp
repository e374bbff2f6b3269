/*
 * Finds what deserves a desktop notice and keeps it from being announced again and again.
 * updates_waiting turns the daemon's status into Happening values whose keys name the part, the
 * stage and the version. Tracker::observe takes the whole current list of one kind at each look,
 * compares its keys with the previous look and with recent announcements, and gives at most one
 * Notice. Its memory is kept per Kind, so a look at one kind leaves the others alone.
 */
#include "shell/watchers/notification_tracker.hpp"

#include <utility>

#include "core/white_space.hpp"

namespace wf::shell {

namespace {

// One decoded character of a text and where it lies.
struct Char {
  char32_t code;
  std::size_t begin;
  // One past the last byte, so end - begin is the length in bytes.
  std::size_t end;
};

// The characters of a UTF-8 text. Texts here come out of the JSON reader, which has checked
// their encoding; a stray byte still counts as one character, so nothing is ever skipped.
std::vector<Char> characters(std::string_view text) {
  std::vector<Char> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    char32_t code = lead;
    // The lead byte gives the length and the top bits of the code. For 0xC3 0xA9 the length is 2
    // and the code starts as 0xC3 & 0x1F = 3; the loop below then makes (3 << 6) | 0x29 = 0xE9.
    if (lead >= 0xF0 && lead < 0xF8) {
      length = 4;
      code = lead & 0x07;
    } else if (lead >= 0xE0) {
      // Bytes from 0xF8 up begin no sequence and are taken as one character.
      length = lead < 0xF0 ? 3 : 1;
      code = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      code = lead & 0x1F;
    }
    // A sequence cut off by the end of the text falls back to a single byte, which also keeps
    // text[i + k] within the text.
    if (length > 1 && i + length <= text.size()) {
      for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
    } else {
      length = 1;
      code = lead;
    }
    out.push_back({code, i, i + length});
    i += length;
  }
  return out;
}

// Tab and line feed are in the first range, so plain_words turns down a text with a line break
// inside it.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// A member of an object of the named JSON type, or nullptr.
const json::Value* object_member(const json::Value& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  const auto found = v.find(std::string(name));
  if (found == v.end() || !found->is_object()) return nullptr;
  return &*found;
}

// Takes a pointer so that a result of object_member can be passed straight in: null gives nothing,
// just as a missing or mistyped member does.
std::optional<std::string> string_member(const json::Value* v, std::string_view name) {
  if (v == nullptr || !v->is_object()) return std::nullopt;
  const auto found = v->find(std::string(name));
  if (found == v->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The version is part of the key, so version 1.2 of "agent" gives update:agent:ready:1.2 and a
// later 1.3 counts as something new. A version that plain_words turns down becomes "unnamed" in
// the key and is left out of the body.
Happening ready(std::string_view name, const std::optional<std::string>& version) {
  const auto words = plain_words(version);
  const std::string label = words ? *words : "unnamed";
  const std::string version_words = words ? " " + *words : "";
  return {"update:" + std::string(name) + ":ready:" + label, "A Wendlefax update is ready",
          "Wendlefax" + version_words +
              " is downloaded and checked. Open Wendlefax to install it when you are ready."};
}

// The key differs from the one ready makes, so a version announced as available is announced once
// more when it has been downloaded.
Happening available(std::string_view name, const std::optional<std::string>& version) {
  const auto words = plain_words(version);
  const std::string label = words ? *words : "unnamed";
  const std::string version_words = words ? " " + *words : "";
  return {"update:" + std::string(name) + ":available:" + label,
          "A Wendlefax update is available",
          "Wendlefax" + version_words + " is available. Open Wendlefax to download it."};
}

// observe calls this only for two or more fresh happenings, hence the plural words.
Notice summary(Kind kind, std::size_t count) {
  const std::string n = std::to_string(count);
  switch (kind) {
    case Kind::Device:
      return {n + " devices joined your pool", "Open Wendlefax to see the devices in your pool.",
              kind};
    case Kind::Update:
      return {"Wendlefax updates are waiting", "Open Wendlefax to see them.", kind};
    case Kind::SealedFile:
      return {n + " sealed files need attention",
              "Open Wendlefax to see which ones, and what your pool holds of each.", kind};
    case Kind::Job:
      return {n + " jobs in your pool finished", "Open Wendlefax to see how each one went.", kind};
  }
  return {"", "", kind};
}

}  // namespace

std::optional<std::string> plain_words(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::vector<Char> all = characters(*text);
  // first and last bound the text without its outer white space, last being one past the end; a
  // text of nothing but white space leaves them equal.
  std::size_t first = 0;
  std::size_t last = all.size();
  while (first < last && is_white_space(all[first].code)) ++first;
  while (last > first && is_white_space(all[last - 1].code)) --last;
  if (first == last) return std::nullopt;
  // Counted in characters after trimming, not in bytes. A text over the limit is dropped whole,
  // never shortened.
  if (last - first > plain_words_limit) return std::nullopt;
  for (std::size_t i = first; i < last; ++i) {
    if (is_control(all[i].code)) return std::nullopt;
  }
  // Cut at byte offsets, so the kept part has its original bytes.
  return text->substr(all[first].begin, all[last - 1].end - all[first].begin);
}

std::vector<Happening> updates_waiting(const json::Value& status) {
  std::vector<Happening> out;
  if (!status.is_object()) return out;

  if (const json::Value* updates = object_member(status, "updates")) {
    // A missing mode gives an empty optional, which is not equal to "auto", so notices are then
    // given.
    const bool automatic = string_member(updates, "mode") == "auto";
    bool daemon_ready = false;
    std::optional<std::string> staged_version;
    if (!automatic) {
      if (const json::Value* staged = object_member(*updates, "staged")) {
        staged_version = string_member(staged, "agentVersion");
        out.push_back(ready("agent", staged_version));
        daemon_ready = true;
      }
      const json::Value* outcome = object_member(*updates, "lastOutcome");
      const json::Value* newer = object_member(*updates, "available");
      if (string_member(outcome, "code") == "available" && newer != nullptr) {
        const auto version = string_member(newer, "agentVersion");
        // The staged update already is the newer daemon: one notice says it all.
        if (!(daemon_ready && staged_version == version)) out.push_back(available("agent", version));
      }
    }
    // Read whatever the mode is, unlike the agent's updates above.
    if (const json::Value* app = object_member(*updates, "appUpdate")) {
      if (const json::Value* staged = object_member(*app, "staged")) {
        out.push_back(ready("app", string_member(staged, "packageVersion")));
      }
    }
  }

  if (const json::Value* package = object_member(status, "packageUpdate")) {
    bool package_ready = false;
    std::optional<std::string> staged_version;
    // A staged package is reported in automatic mode too; there the mode silences only the
    // available notice below.
    if (const json::Value* staged = object_member(*package, "staged")) {
      staged_version = string_member(staged, "packageVersion");
      out.push_back(ready("package", staged_version));
      package_ready = true;
    }
    if (string_member(package, "mode") != "auto") {
      const json::Value* check = object_member(*package, "lastCheck");
      // check may be null: object_member needs an object to look in, hence the test, while
      // string_member accepts null.
      const json::Value* candidate = check ? object_member(*check, "candidate") : nullptr;
      if (string_member(check, "code") == "available" && candidate != nullptr) {
        const auto version = string_member(candidate, "packageVersion");
        // With 1.3 staged, a candidate 1.3 adds nothing and a candidate 1.4 adds a second
        // happening. Two missing versions compare equal as well.
        if (!(package_ready && staged_version == version)) {
          out.push_back(available("package", version));
        }
      }
    }
  }
  return out;
}

std::optional<Notice> Tracker::observe(Kind kind, std::vector<Happening> happenings,
                                       std::uint64_t now) {
  Memory& memory = m_memories[kind];

  // Forget announcements a day old or older; a moment in the future (the clock went back)
  // counts as just now.
  std::erase_if(memory.announced, [now](const auto& entry) {
    // The comparison guards the unsigned subtraction, which would otherwise wrap to a huge age and
    // drop the entry.
    const std::uint64_t age = now > entry.second ? now - entry.second : 0;
    return age >= announcement_memory_seconds;
  });

  std::unordered_set<std::string> keys;
  for (const Happening& h : happenings) keys.insert(h.key);
  // The new keys replace the old before any return, so each look is the basis for the next. An
  // empty list is stored as an empty set, not as nothing, so the first happening after it is news.
  std::optional<std::unordered_set<std::string>> previous =
      std::exchange(memory.last_keys, std::move(keys));
  // The first look at a kind is the baseline: what is there already is not news.
  if (!previous) return std::nullopt;

  std::vector<Happening*> fresh;
  for (Happening& h : happenings) {
    // The second test catches a key that went away and came back: if A was announced, then missing
    // at one look, previous lacks it at the next, but announced still holds it until it expires.
    if (previous->contains(h.key) || memory.announced.contains(h.key)) continue;
    bool repeated = false;
    // A key listed twice counts once, which keeps the number in summary right.
    for (const Happening* kept : fresh) repeated = repeated || kept->key == h.key;
    if (!repeated) fresh.push_back(&h);
  }
  // Every fresh key is recorded, also when only a summary is shown. Baseline happenings never get
  // here, so they are not remembered as announced.
  for (const Happening* h : fresh) memory.announced[h->key] = now;

  if (fresh.empty()) return std::nullopt;
  // The strings can be moved out because happenings was taken by value and is not used again.
  if (fresh.size() == 1) return Notice{std::move(fresh[0]->title), std::move(fresh[0]->body), kind};
  return summary(kind, fresh.size());
}

}  // namespace wf::shell
