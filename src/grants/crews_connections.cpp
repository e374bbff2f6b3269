/*
 * Turns the page's connection record into one daemon request and brings back the answer. The
 * record is checked as a whole before a key is written, so a refused record leaves no key file
 * behind. The keys then go to stage files, the request carries only their paths, and the files are
 * removed once the exchange returns, so the daemon has to read them while the request is open. The
 * window codec at the end decides which of two shapes the page sent, and the checks and the
 * request builder both branch on that choice.
 */
#include "grants/crews_connections.hpp"

#include "config/app_config.hpp"
#include "grants/crews_request.hpp"
#include "grants/crews_text.hpp"
#include "hub/hub_requests.hpp"

namespace wf::grants {

namespace {

// Doubles hold every whole number up to this bound exactly, but 9'007'199'254'740'993 would become
// 9'007'199'254'740'992. Keeping amounts below it lets them pass unchanged through a JSON reader
// that stores numbers as doubles.
constexpr std::uint64_t two_to_53 = 9'007'199'254'740'992ULL;
// Counted in Unicode scalar values, not bytes: 80 two-byte letters fill 160 bytes and still fit.
constexpr std::size_t label_max = 80;

json::Value window_object(const CrewsWindowInput& window) {
  if (const auto* fresh = std::get_if<CrewsNewWindow>(&window.shape)) {
    return json::Value{{"cycleAnchorDay", fresh->cycleAnchorDay},
                       {"grantMicros", fresh->grantMicros},
                       {"label", fresh->label}};
  }
  // The variant has two alternatives, so when the new window is not held this get finds the
  // choice.
  return json::Value{{"windowId", std::get<CrewsWindowChoice>(window.shape).windowId}};
}

json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

// Kind and provider are settled first because they decide which optional fields may be present;
// the later steps then only look at the content of whatever is there.
Status check_connection_add(const CrewsConnectionAdd& r) {
  if (r.kind == "code-host" && r.provider == "github") {
    // One repository passes and so do 32; an empty list or a 33rd entry is refused.
    if (r.window || r.adminKey || r.workspaceLabel || r.repositories.empty() ||
        r.repositories.size() > 32) {
      return fail("a code host names 1 to 32 repositories and nothing else");
    }
  } else if (r.kind == "provider-platform-api" && r.provider == "anthropic") {
    // The Admin key and the workspace label stay optional for this kind.
    if (!r.window || !r.repositories.empty()) {
      return fail("a platform key names its organization and no repository");
    }
  } else {
    return fail("a connection is an Anthropic platform key or a GitHub code host");
  }
  // A workspace label that is present but empty is refused, since it counts 0 characters; leaving
  // it out is the way to have none.
  if (!crews_words_valid(r.label, label_max) ||
      (r.workspaceLabel && !crews_words_valid(*r.workspaceLabel, label_max))) {
    return fail("a name is 1 to 80 characters with no hidden character, never a key");
  }
  if (r.window) {
    if (const auto* choice = std::get_if<CrewsWindowChoice>(&r.window->shape)) {
      if (auto ok = hub::validate_uuid_public(choice->windowId); !ok) return ok;
    } else {
      const auto& fresh = std::get<CrewsNewWindow>(r.window->shape);
      // A grant of 0 is accepted. The day defaults to 0, which the lower bound refuses.
      if (!crews_words_valid(fresh.label, label_max) || fresh.grantMicros >= two_to_53 ||
          fresh.cycleAnchorDay < 1 || fresh.cycleAnchorDay > 31) {
        return fail("an organization is a name, a monthly grant and a day from 1 to 31");
      }
    }
  }
  for (const auto& repository : r.repositories) {
    if (!crews_repository_valid(repository)) return fail("a repository is owner/name");
  }
  // The check runs on the trimmed text, the same text that is staged later, so a key pasted with a
  // trailing line break passes. The view points into r.key and copies nothing.
  const std::string_view key = trim_white_space(r.key);
  if (!crews_key_valid(key)) return fail("a key is one line of printable characters with no space");
  if (r.adminKey) {
    const std::string_view admin = trim_white_space(*r.adminKey);
    // Both sides are trimmed before the comparison, so the same key with an extra space at its end
    // still counts as a repeat.
    if (!crews_key_valid(admin) || admin == key) {
      return fail("an Admin key is a key of its own, one line with no space");
    }
  }
  return {};
}

Result<json::Value> crews_connection_add(const CrewsConnectionAdd& r, const CrewsAddSeams& seams) {
  auto personal = app_config::ensure_personal_directories();
  if (!personal) return fail(std::move(personal.error()));
  auto stage_dir = ensure_crews_stage(*personal);
  if (!stage_dir) return fail(std::move(stage_dir.error()));
  // The directories come first, so a directory failure is reported ahead of a fault in the record.
  // This check has to stay ahead of the first stage call.
  if (auto ok = check_connection_add(r); !ok) return fail(std::move(ok.error()));

  // The conditional yields a temporary KeyStager on either branch, and binding it to a const
  // reference keeps it alive until the function returns.
  const KeyStager& stage = seams.stage ? seams.stage : KeyStager(&crews_stage_key);
  auto key_file = stage(*stage_dir, "crews-key", trim_white_space(r.key));
  if (!key_file) return fail(std::move(key_file.error()));
  std::optional<std::filesystem::path> admin_file;
  if (r.adminKey) {
    auto staged = stage(*stage_dir, "crews-admin", trim_white_space(*r.adminKey));
    if (!staged) {
      // The first key is already on disk when the second stage fails, so it is removed before the
      // error goes back.
      crews_unstage(*key_file);
      return fail(std::move(staged.error()));
    }
    admin_file = std::move(*staged);
  }

  json::Value crews = json::Value::object();
  crews["adminKeyFile"] = admin_file ? json::Value(admin_file->string()) : json::Value(nullptr);
  crews["keyFile"] = key_file->string();
  crews["kind"] = r.kind;
  crews["label"] = r.label;
  crews["provider"] = r.provider;
  crews["repositories"] = r.repositories;
  crews["window"] = r.window ? window_object(*r.window) : json::Value(nullptr);
  crews["workspaceLabel"] = optional_text(r.workspaceLabel);
  // Calls the link directly because the add already occupies a blocking worker; crews_request
  // would take a second one while this one waited. The answer is kept in a local so the files can
  // be removed before it is returned, be it a success or an error.
  auto answer = seams.link->configured(crews_request_object("crews-connection-add", std::move(crews)),
                                       crews_long_timeout);
  crews_unstage(*key_file);
  if (admin_file) crews_unstage(*admin_file);
  return answer;
}

// No model at all is fine; a model that is present but empty is not.
Status check_model_id(const std::optional<std::string>& model_id) {
  if (model_id && !crews_model_id_valid(*model_id)) return fail("a model is named by its id");
  return {};
}

Status check_balance(std::uint64_t balance_micros) {
  if (balance_micros >= two_to_53) return fail("a balance is a whole number of micro-units");
  return {};
}

}  // namespace wf::grants

namespace wf::rec {

// The error of each attempt is dropped, so a misspelt field in either shape gives the same general
// message.
Result<grants::CrewsWindowInput> Codec<grants::CrewsWindowInput>::decode(const Value& v) {
  if (auto fresh = Codec<grants::CrewsNewWindow>::decode(v)) {
    return grants::CrewsWindowInput{std::move(*fresh)};
  }
  if (auto choice = Codec<grants::CrewsWindowChoice>::decode(v)) {
    return grants::CrewsWindowInput{std::move(*choice)};
  }
  return fail("data did not match any variant of untagged enum CrewsWindowInput");
}

// Writes the bare fields of the held shape with no tag, which is the form decode expects.
Ordered Codec<grants::CrewsWindowInput>::encode(const grants::CrewsWindowInput& v) {
  if (const auto* fresh = std::get_if<grants::CrewsNewWindow>(&v.shape)) {
    return Codec<grants::CrewsNewWindow>::encode(*fresh);
  }
  return Codec<grants::CrewsWindowChoice>::encode(std::get<grants::CrewsWindowChoice>(v.shape));
}

}  // namespace wf::rec
