#include "standin_legal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "core/io_error.hpp"
#include "core/private_file.hpp"
#include "core/time_text.hpp"

namespace wf::standin {

namespace {

namespace fs = std::filesystem;
using json::Value;

constexpr std::string_view prefix = "wendlefax-standin-pool legal: ";
constexpr std::string_view usage =
    "usage: wendlefax-standin-pool legal show --json\n"
    "       wendlefax-standin-pool legal accept --confirm VERSION --surface SURFACE"
    " [--credits VERSION]\n"
    "       wendlefax-standin-pool legal notice-seen NOTICE --confirm VERSION";

// The views point at string literals, so a Document owns nothing. `key` is the name used under
// "accepted" in the record, and `file` is the name inside the bundle.
struct Document {
  std::string_view key;
  std::string_view file;
  std::string_view title;
  std::string_view text;
};

// The order here is the order in which the status lists the documents and the pending keys.
constexpr Document documents[] = {
    {"eula", "EULA.md", "End User Licence Agreement",
     "# End User Licence Agreement (stand-in)\n"
     "\n"
     "This is a placeholder of the Wendlefax stand-in pool, which scripts/try starts on a\n"
     "machine without the real agent. It is not a licence: it grants nothing and asks nothing\n"
     "of you. Accepting it only lets you try the \"Before you start\" card, and the stand-in\n"
     "forgets the acceptance when the try run ends.\n"},
    {"terms", "TERMS.md", "Terms of Service",
     "# Terms of Service (stand-in)\n"
     "\n"
     "This is a placeholder of the Wendlefax stand-in pool, not real terms of service. No\n"
     "service is offered here: the pool this run shows is a stand-in on your own machine, and\n"
     "nothing you do in it reaches anybody else.\n"},
    {"privacy", "PRIVACY.md", "Privacy Notice",
     "# Privacy Notice (stand-in)\n"
     "\n"
     "This is a placeholder of the Wendlefax stand-in pool, not a real privacy notice. The\n"
     "stand-in sends nothing anywhere; what it keeps lies in the try run's scratch directory,\n"
     "which is removed when the run ends.\n"},
    {"credits", "CREDITS-TERMS.md", "Credits Terms",
     "# Credits Terms (stand-in)\n"
     "\n"
     "This is a placeholder of the Wendlefax stand-in pool, not real credits terms. No credits\n"
     "are earned, spent or owed in a try run.\n"},
};

// What --confirm records; the Credits Terms are recorded by --credits alone.
constexpr std::string_view confirmed_keys[] = {"eula", "terms", "privacy"};

// accept spells these three out again in its refusal, so a surface added here needs adding to
// those words too.
constexpr std::string_view surfaces[] = {"first-run", "re-ask", "public-pool-join"};

// notice-seen takes a word from this list and no other, and the status reports the list in this
// order.
constexpr std::string_view notices[] = {"contribute", "sealed-storage", "public-pool", "pool-mesh",
                                        "connected-apps"};

// Matches whole words exactly, case included: "Re-ask" is not the surface "re-ask".
template <class Range>
bool one_of(const Range& range, std::string_view word) {
  return std::find(std::begin(range), std::end(range), word) != std::end(range);
}

// A word as a JSON string, so that a stray blank or control character shows.
std::string as_json_text(std::string_view word) { return json::compact(Value(std::string(word))); }

LegalOutcome answered(Value answer) { return LegalOutcome{0, std::move(answer), {}}; }

// Exit status 2 with the usage text, for calls whose words are wrong whatever the record holds.
LegalOutcome unknown_call(std::string words) {
  return LegalOutcome{2, nullptr, std::string(prefix) + words + "\n" + std::string(usage)};
}

// Exit status 1 without the usage text: the call was well formed but could not be granted or
// carried out.
LegalOutcome refused(std::string words) {
  return LegalOutcome{1, nullptr, std::string(prefix) + words};
}

// The record as kept, or nothing when there is none yet; an unreadable record is reported
// in `error` and counts as none.
struct KeptRecord {
  // An empty object rather than null, so that the lookups below treat a missing record as one in
  // which nothing is accepted.
  Value record = Value::object();
  bool present = false;
  std::optional<std::string> error;
};

// Three results are told apart: no file gives neither `present` nor `error`, a bad file gives
// `error` alone, and a good one gives `present` with the record.
KeptRecord read_record(const fs::path& file) {
  KeptRecord kept;
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as a file that is there and fails at
  // the open below with an error, instead of passing for "no record yet". Other lstat failures
  // also go on to the open.
  if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return kept;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    kept.error = "acceptance.json cannot be read";
    return kept;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  // Valid JSON of another kind, such as [], is turned down like broken text, because the code
  // after this looks members up by name.
  if (!parsed || !parsed->is_object()) {
    kept.error = "acceptance.json is not a JSON object";
    return kept;
  }
  kept.record = std::move(*parsed);
  kept.present = true;
  return kept;
}

// Gives the empty string when "accepted" or the key is missing or has the wrong type, so a damaged
// record reads as not accepted instead of throwing.
std::string accepted_version(const Value& record, std::string_view key) {
  auto accepted = record.find("accepted");
  if (accepted == record.end() || !accepted->is_object()) return {};
  auto version = accepted->find(std::string(key));
  return version != accepted->end() && version->is_string() ? version->get<std::string>() : "";
}

// Acceptance is tied to the exact version: a record holding "standin.0" for the licence leaves it
// pending while the documents are at "standin.1". The empty string for a missing entry never
// equals that version.
bool accepted_now(const Value& record, std::string_view key) {
  return accepted_version(record, key) == legal_documents_version;
}

// Writes the documents that are not in the bundle yet. One that is there is left as it is,
// so the application reads whatever the bundle holds, as it would from a real agent's.
Status ensure_bundle(const fs::path& bundle) {
  // A directory that already exists is no error here. Just the last level is made, so the parent
  // must exist.
  std::error_code made;
  fs::create_directory(bundle, made);
  if (made) return fail("cannot make the bundle directory: " + made.message());
  for (const auto& document : documents) {
    const fs::path target = bundle / document.file;
    struct stat st {};
    // Checked without following links, so even a dangling link under this name is left alone.
    if (::lstat(target.c_str(), &st) == 0) continue;
    // The text goes to a staging path first and is then placed at its target, so a reader of the
    // bundle does not come upon a half-written document. The lock is taken before the write and
    // held to the end of this round of the loop.
    const fs::path staging = staging_path(target);
    StagingLock lock(staging);
    auto written = write_staged(
        target, staging, document.text,
        StagedWriteTexts{"cannot stage a document: ", "cannot write a document: ",
                         "cannot place a document: "},
        CloseStaging::after_rename);
    // Stops at the first failure. Documents placed before it stay, and the next call skips them
    // and goes on with the rest.
    if (!written) return fail(std::string(document.file) + ": " + written.error());
  }
  return {};
}

// Works from the record already read and writes nothing. `directory` must be absolute, because the
// bundle path in the answer is read by another process that may have a different working
// directory.
Value legal_status(const fs::path& directory, const KeptRecord& kept) {
  const Value& record = kept.record;
  const bool has_acceptance = kept.present && record.contains("accepted");
  Value listed = Value::array();
  Value pending = Value::array();
  for (const auto& document : documents) {
    listed.push_back(Value{{"key", document.key},
                           {"title", document.title},
                           {"version", legal_documents_version},
                           {"link", nullptr}});
    // After an acceptance without --credits, for example, just "credits" is pending.
    if (!accepted_now(record, document.key)) pending.push_back(document.key);
  }
  Value known_notices = Value::array();
  for (auto notice : notices) known_notices.push_back(notice);
  // The privacy notice can be pending without closing either gate. With the licence and terms
  // accepted but not the Credits Terms, createAndJoin is "allowed" and publicPoolJoin "refused".
  const bool create_and_join = accepted_now(record, "eula") && accepted_now(record, "terms");
  const bool public_pool = create_and_join && accepted_now(record, "credits");
  return Value{
      {"schemaVersion", "zelph.legal-status/1"},
      {"documentsVersion", legal_documents_version},
      {"documents", std::move(listed)},
      {"gating",
       {{"active", true}, {"reason", "bundle"}, {"bundle", (directory / "bundle").string()}}},
      // A record that holds only notices seen is no acceptance yet: the card still asks first.
      {"record", has_acceptance ? record : Value(nullptr)},
      {"recordError", kept.error ? Value(*kept.error) : Value(nullptr)},
      {"pending", std::move(pending)},
      {"notices", std::move(known_notices)},
      {"createAndJoin", create_and_join ? "allowed" : "refused"},
      {"publicPoolJoin", public_pool ? "allowed" : "refused"},
      {"summary", nullptr},
  };
}

// A fresh record to change, or the one kept (an unreadable one is started over).
Value record_to_change(const KeptRecord& kept) {
  // Starts from a copy of the kept record, so earlier acceptances, seen notices and members
  // unknown to this code survive a change.
  Value record = kept.present ? kept.record : Value::object();
  record["schemaVersion"] = "zelph.legal-acceptance/1";
  record["agentVersion"] = "wendlefax-standin-pool";
  // notice_seen assigns into this member by name, so it has to be an object even if the kept
  // record holds something else there.
  if (!record.contains("noticesSeen") || !record["noticesSeen"].is_object()) {
    record["noticesSeen"] = Value::object();
  }
  return record;
}

// Gives nothing when the version matches, else the words of the refusal, which the caller turns
// into exit status 1.
std::optional<std::string> version_refusal(std::string_view option, const std::string& version) {
  if (version == legal_documents_version) return std::nullopt;
  return "the documents are at version " + std::string(legal_documents_version) + ", but " +
         std::string(option) + " names " + as_json_text(version);
}

// Checks all options before touching the record, so a refused call leaves the file as it was.
// Wrong words are reported ahead of a wrong version.
LegalOutcome accept(const fs::path& record_file, const KeptRecord& kept,
                    const std::vector<std::string>& args, const std::string& now) {
  std::optional<std::string> confirm, surface, credits;
  // args[0] is the verb, so options sit at 1, 3, 5 with their values right after. The word after
  // an option is taken as its value whatever it looks like: in "--confirm --surface re-ask",
  // --confirm gets "--surface" and "re-ask" is then refused as an unknown option.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    std::optional<std::string>* slot = nullptr;
    if (args[i] == "--confirm") slot = &confirm;
    if (args[i] == "--surface") slot = &surface;
    if (args[i] == "--credits") slot = &credits;
    if (slot == nullptr) return unknown_call("accept has no option " + as_json_text(args[i]));
    if (slot->has_value()) return unknown_call("accept takes " + args[i] + " once");
    if (i + 1 >= args.size()) return unknown_call(args[i] + " needs a value");
    *slot = args[i + 1];
  }
  if (!confirm || !surface) return unknown_call("accept needs --confirm and --surface");
  if (!one_of(surfaces, *surface)) {
    return unknown_call("no surface " + as_json_text(*surface) +
                        "; the surfaces are first-run, re-ask and public-pool-join");
  }
  if (auto refusal = version_refusal("--confirm", *confirm)) return refused(*refusal);
  if (credits) {
    if (auto refusal = version_refusal("--credits", *credits)) return refused(*refusal);
  }

  Value record = record_to_change(kept);
  if (!record.contains("accepted") || !record["accepted"].is_object()) {
    record["accepted"] = Value::object();
  }
  // Sets the keys one by one instead of replacing "accepted", so a Credits Terms entry from an
  // earlier call stays when this one has no --credits.
  for (auto key : confirmed_keys) record["accepted"][std::string(key)] = *confirm;
  record["acceptedAt"] = now;
  record["surface"] = *surface;
  if (credits) {
    record["accepted"]["credits"] = *credits;
    record["creditsAcceptedAt"] = now;
  } else if (!record.contains("creditsAcceptedAt")) {
    // Null is written just when there is no such member yet, so the time of an earlier credits
    // acceptance is not wiped.
    record["creditsAcceptedAt"] = nullptr;
  }
  // The record is given as the answer only after it was written, so a success printed to the
  // caller is one that was kept.
  if (auto written = write_private_json(record_file, record); !written) {
    return refused(written.error());
  }
  return answered(std::move(record));
}

LegalOutcome notice_seen(const fs::path& record_file, const KeptRecord& kept,
                         const std::vector<std::string>& args) {
  // The form is fixed: verb, notice, "--confirm", version, in that order.
  if (args.size() != 4 || args[2] != "--confirm") {
    return unknown_call("notice-seen takes a notice and --confirm VERSION");
  }
  const std::string& notice = args[1];
  if (!one_of(notices, notice)) return unknown_call("no notice " + as_json_text(notice));
  if (auto refusal = version_refusal("--confirm", args[3])) return refused(*refusal);

  Value record = record_to_change(kept);
  // Keyed by notice, so confirming the same one again overwrites its entry. "accepted" is not
  // touched, so this opens no gate.
  record["noticesSeen"][notice] = args[3];
  if (auto written = write_private_json(record_file, record); !written) {
    return refused(written.error());
  }
  return answered(std::move(record));
}

// Holds an exclusive lock on the directory's lock file, so that two calls at once (the page
// may read the status while it records a notice) never write over each other's record.
class DirectoryLock {
 public:
  // The lock file is created if needed and left in place afterwards: if it were deleted, two
  // callers could hold locks on different files of the same name. A symbolic link under that name
  // is refused.
  explicit DirectoryLock(const fs::path& directory)
      : m_fd(::open((directory / "legal.lock").c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (m_fd < 0) {
      m_error = io_error_text(errno);
      return;
    }
    // Waits until the other holder lets go; a signal that interrupts the wait just starts it
    // again.
    while (::flock(m_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        m_error = io_error_text(errno);
        return;
      }
    }
  }
  // Closing the descriptor releases the lock, also after a failed flock, since the object is fully
  // constructed by then.
  ~DirectoryLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor twice.
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  const std::optional<std::string>& error() const { return m_error; }

 private:
  int m_fd;
  std::optional<std::string> m_error;
};

}  // namespace

LegalOutcome answer_legal(const fs::path& given, const std::vector<std::string>& args,
                          const std::string& now) {
  // The verb, and the exact form of show, are settled before anything on disk is touched.
  if (args.empty()) return unknown_call("a verb is missing");
  const std::string& verb = args.front();
  if (verb == "show") {
    if (args.size() != 2 || args[1] != "--json") {
      return unknown_call("the stand-in shows the status only as JSON (show --json)");
    }
  } else if (verb != "accept" && verb != "notice-seen") {
    return unknown_call("no verb " + as_json_text(verb));
  }

  std::error_code ec;
  const fs::path directory = fs::absolute(given, ec).lexically_normal();
  if (ec) return refused("cannot make the directory absolute: " + ec.message());
  // Must come before the record is read and lasts until this function returns, after the write. If
  // two calls could read the same record first, the later write would drop the earlier one's
  // change.
  DirectoryLock lock(directory);
  if (lock.error()) return refused("cannot lock legal.lock: " + *lock.error());
  const fs::path record_file = directory / "acceptance.json";
  const KeptRecord kept = read_record(record_file);

  if (verb == "show") {
    // Only show fills the bundle; accept and notice-seen work without it.
    if (auto bundled = ensure_bundle(directory / "bundle"); !bundled) {
      return refused(bundled.error());
    }
    return answered(legal_status(directory, kept));
  }
  if (verb == "accept") return accept(record_file, kept, args, now);
  return notice_seen(record_file, kept, args);
}

int legal_main(const std::vector<std::string>& args) {
  // The name is copied into a string because getenv needs a terminating NUL, which a string_view
  // does not promise.
  const char* dir = std::getenv(std::string(legal_dir_variable).c_str());
  LegalOutcome outcome;
  std::error_code ec;
  if (dir == nullptr || *dir == '\0') {
    outcome = refused(std::string(legal_dir_variable) +
                      " is not set; the stand-in keeps its legal record only where it is told");
    // refused gives 1; a missing or wrong directory is reported as 2, like a call with wrong
    // words, but without the usage text.
    outcome.exit_status = 2;
  } else if (!fs::is_directory(dir, ec)) {
    outcome = refused(std::string(legal_dir_variable) + " names no directory: " + dir);
    outcome.exit_status = 2;
  } else {
    outcome = answer_legal(dir, args, chrono_now());
  }
  if (outcome.exit_status != 0) {
    std::cerr << outcome.refusal << "\n";
    return outcome.exit_status;
  }
  std::cout << json::compact(outcome.answer) << "\n";
  // Output that cannot be delivered turns into exit status 1, although a change to the record has
  // been saved by then.
  return std::cout.flush() ? 0 : 1;
}

}  // namespace wf::standin
