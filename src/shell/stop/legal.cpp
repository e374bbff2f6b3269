/*
 * Puts the agent's legal sub-command behind four blocking calls: its status, one document's text,
 * an acceptance and a seen notice. The two recording calls first check the page's words against
 * fixed tables and a character rule, then run the agent. The document call runs the agent for a
 * checked status, takes the bundle directory from it and reads the file itself. Every run goes
 * through legal_agent, which turns the child's end and output into a JSON value or an error text.
 * Nothing is cached, so each document request starts the agent again.
 */
#include "shell/stop/legal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/white_space.hpp"
#include "config/app_config.hpp"
#include "core/child_process.hpp"
#include "core/io_error.hpp"
#include "core/record.hpp"
#include "core/unique_fd.hpp"
#include "core/utf8_text.hpp"
#include "core/white_space.hpp"

namespace wf::shell {

namespace {

using json::Value;

struct DocumentFile {
  std::string_view key;
  std::string_view file;
};

// A key from the page only selects a row here and never becomes part of a path itself, so "../x"
// is refused as unknown.
constexpr DocumentFile document_files[] = {
    {"eula", "EULA.md"},
    {"terms", "TERMS.md"},
    {"privacy", "PRIVACY.md"},
    {"credits", "CREDITS-TERMS.md"},
};

struct Surface {
  std::string_view ask;
  std::string_view surface;
};

constexpr Surface surfaces[] = {
    {"first", "first-run"},
    {"again", "re-ask"},
    {"public-pool", "public-pool-join"},
};

// Plain range tests keep the locale out of it, and a char with a negative value, such as a UTF-8
// byte, simply gives false.
bool ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string unreadable(std::string_view file, std::string_view what) {
  return "legal_document_unreadable: " + std::string(file) + std::string(what);
}

std::string unreadable_error(std::string_view file, int errnum) {
  return unreadable(file, ": " + io_error_text(errnum));
}

}  // namespace

Result<json::Value> legal_agent(const std::string& executable, const std::vector<std::string>& args,
                                std::chrono::milliseconds limit) {
  ChildSpec child_spec;
  child_spec.program = executable;
  child_spec.args = args;
  child_spec.timeout = limit;
  child_spec.capture_limit = legal_output_limit;
  auto run = run_child(child_spec);
  if (!run) return fail("could not start the agent's legal verb: " + run.error());
  // The time-out is tested before success(), since a child stopped at the limit would otherwise be
  // reported as a refusal by the agent.
  if (run->timed_out) return fail(std::string(legal_agent_timeout_text));
  if (!run->exited && run->signal == 0) {
    // The child was reaped behind our back, so how it ended is lost.
    return fail("legal_agent_failed: waiting for the agent: " + io_error_text(ECHILD));
  }
  // On failure the message is taken from the agent's standard error; its standard output is
  // ignored, even when it holds JSON.
  if (!run->success()) {
    return fail("the agent refused: " +
                std::string(trim_white_space(bounded_output(run->err))));
  }
  const std::string out = bounded_output(run->out);
  auto value = json::parse(trim_white_space(out));
  // Empty output ends here too, and so does an object cut off at the capture limit, because
  // neither parses.
  if (!value) return fail(std::string(legal_no_json_text));
  return std::move(*value);
}

Result<json::Value> legal_agent(const std::vector<std::string>& args) {
  return legal_agent(app_config::agent_executable(), args);
}

Result<json::Value> legal_status_checked(json::Value answer) {
  // The tag stays null for an answer that is not an object or has no schemaVersion, so one message
  // serves every mismatch: {"schemaVersion": 2} gives "answered 2", an array gives "answered
  // null".
  Value tag = nullptr;
  if (answer.is_object()) {
    auto it = answer.find("schemaVersion");
    if (it != answer.end()) tag = *it;
  }
  if (tag.is_string() && tag.get_ref<const std::string&>() == legal_status_schema) {
    return answer;
  }
  return fail("legal_status_unreadable: the agent answered " + json::compact(tag) + " where " +
              std::string(legal_status_schema) + " was wanted");
}

bool legal_version_word(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  // The version becomes an argument of the agent, and this test keeps it from looking like an
  // option: "1.2-b" passes, "--json" does not.
  if (!ascii_alnum(text.front())) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return ascii_alnum(c) || c == '.' || c == '-'; });
}

std::optional<std::string_view> legal_document_file(std::string_view key) {
  for (const auto& d : document_files) {
    if (d.key == key) return d.file;
  }
  return std::nullopt;
}

// Each step checks that a member exists, and its type where the next step relies on it, before
// going deeper. Any miss gives nothing, which legal_document reports as an install without
// documents.
std::optional<std::filesystem::path> legal_bundle_directory(const json::Value& status) {
  if (!status.is_object()) return std::nullopt;
  auto gating = status.find("gating");
  if (gating == status.end() || !gating->is_object()) return std::nullopt;
  auto active = gating->find("active");
  if (active == gating->end() || *active != true) return std::nullopt;
  auto reason = gating->find("reason");
  if (reason == gating->end() || *reason != "bundle") return std::nullopt;
  auto bundle = gating->find("bundle");
  if (bundle == gating->end() || !bundle->is_string()) return std::nullopt;
  const auto& dir = bundle->get_ref<const std::string&>();
  // A relative path would be resolved against this process's working directory, so only one that
  // starts with "/" is taken.
  if (dir.empty() || dir.front() != '/') return std::nullopt;
  return std::filesystem::path(dir);
}

Result<std::string> read_legal_document(const std::filesystem::path& directory,
                                        std::string_view key) {
  auto file = legal_document_file(key);
  if (!file) {
    return fail("legal_document_unknown: " + rec::quoted_debug(key) +
                " is not one of the four documents");
  }
  const std::filesystem::path path = directory / *file;

  struct stat st {};
  // lstat looks at the link itself, so a symbolic link is refused below as not a regular file. One
  // put there after this check is stopped by O_NOFOLLOW and shows up as an open error instead.
  if (::lstat(path.c_str(), &st) != 0) return fail(unreadable_error(*file, errno));
  if (!S_ISREG(st.st_mode)) return fail(unreadable(*file, " is not a regular file"));

  // The path may have changed since it was looked at, so the opened file is looked at again.
  // Non-blocking, so that a pipe put in its place cannot hold the worker; reads of a regular
  // file are not affected.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(unreadable_error(*file, errno));
  if (::fstat(fd.get(), &st) != 0) return fail(unreadable_error(*file, errno));
  if (!S_ISREG(st.st_mode)) return fail(unreadable(*file, " is not a regular file"));

  // One byte past the bound tells a document that is too large from one that just fits.
  auto bytes = read_up_to(fd.get(), legal_document_limit + 1);
  if (!bytes) return fail(unreadable(*file, ": " + bytes.error()));
  // A file of 262144 bytes passes; a larger one yields 262145 bytes and is refused without the
  // rest being read.
  if (bytes->size() > legal_document_limit) {
    return fail(
        unreadable(*file, " holds more than " + std::to_string(legal_document_limit) + " bytes"));
  }
  if (!valid_utf8(*bytes)) return fail(unreadable(*file, " is not UTF-8 text"));
  return bytes;
}

std::optional<std::string_view> legal_surface(std::string_view ask) {
  for (const auto& s : surfaces) {
    if (s.ask == ask) return s.surface;
  }
  return std::nullopt;
}

Result<json::Value> legal_status() {
  auto answer = legal_agent({"legal", "show", "--json"});
  if (!answer) return fail(std::move(answer.error()));
  return legal_status_checked(std::move(*answer));
}

// The key is looked up last, so an unknown key on an install without documents gets the unbundled
// text, and a failed status hides both.
Result<json::Value> legal_document(const std::string& key) {
  auto status = legal_status();
  if (!status) return fail(std::move(status.error()));
  // Whether the install carries the documents is told first, for every key, known or not.
  auto directory = legal_bundle_directory(*status);
  if (!directory) return fail(std::string(legal_unbundled_text));
  auto text = read_legal_document(*directory, key);
  if (!text) return fail(std::move(text.error()));
  return Value{{"key", key}, {"text", std::move(*text)}};
}

Result<json::Value> legal_accept(const std::string& version, const std::string& ask) {
  if (!legal_version_word(version)) {
    return fail("legal_accept_refused: the documents' version is not a version word");
  }
  auto surface = legal_surface(ask);
  if (!surface) return fail("legal_accept_refused: the app does not ask " + rec::quoted_debug(ask));
  // For version "1.2" and ask "again" the agent gets: legal accept --confirm 1.2 --surface re-ask.
  // The ask "public-pool" adds --credits 1.2, so the one version also stands for the credits.
  std::vector<std::string> args = {"legal", "accept",    "--confirm",
                                   version, "--surface", std::string(*surface)};
  if (ask == "public-pool") {
    args.emplace_back("--credits");
    args.push_back(version);
  }
  return legal_agent(args);
}

Result<json::Value> legal_notice_seen(const std::string& notice, const std::string& version) {
  // The notice goes to the agent as a bare argument, so it must equal a listed name exactly; the
  // agent is not started for any other text.
  if (std::find(std::begin(legal_notices), std::end(legal_notices), notice) ==
      std::end(legal_notices)) {
    return fail("legal_notice_refused: the app shows no notice " + rec::quoted_debug(notice));
  }
  if (!legal_version_word(version)) {
    return fail("legal_notice_refused: the documents' version is not a version word");
  }
  return legal_agent({"legal", "notice-seen", notice, "--confirm", version});
}

}  // namespace wf::shell
