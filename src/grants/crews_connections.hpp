#pragma once
// Crews connections: the connection record the page hands over, its checks, and the add that
// stages the keys as private files for the one request that carries their paths.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/daemon_link.hpp"
#include "core/json_text.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace wf::grants {

struct CrewsNewWindow {
  std::string label;
  std::uint64_t grantMicros = 0;
  std::uint8_t cycleAnchorDay = 0;
  static constexpr auto fields = rec::table<CrewsNewWindow>(
      "CrewsNewWindow", rec::field("label", &CrewsNewWindow::label),
      rec::field("grantMicros", &CrewsNewWindow::grantMicros),
      rec::field("cycleAnchorDay", &CrewsNewWindow::cycleAnchorDay));
};

struct CrewsWindowChoice {
  std::string windowId;
  static constexpr auto fields = rec::table<CrewsWindowChoice>(
      "CrewsWindowChoice", rec::field("windowId", &CrewsWindowChoice::windowId));
};

// Told apart by their fields alone; the new-window shape is tried first.
struct CrewsWindowInput {
  std::variant<CrewsNewWindow, CrewsWindowChoice> shape;
};

struct CrewsConnectionAdd {
  std::string kind;
  std::string provider;
  std::string label;
  std::string key;
  std::optional<std::string> adminKey;
  std::optional<std::string> workspaceLabel;
  std::optional<CrewsWindowInput> window;
  std::vector<std::string> repositories;
  static constexpr auto fields = rec::table<CrewsConnectionAdd>(
      "CrewsConnectionAdd", rec::field("kind", &CrewsConnectionAdd::kind),
      rec::field("provider", &CrewsConnectionAdd::provider),
      rec::field("label", &CrewsConnectionAdd::label), rec::field("key", &CrewsConnectionAdd::key),
      rec::field("adminKey", &CrewsConnectionAdd::adminKey),
      rec::field("workspaceLabel", &CrewsConnectionAdd::workspaceLabel),
      rec::field("window", &CrewsConnectionAdd::window),
      rec::field("repositories", &CrewsConnectionAdd::repositories));
};

// Where an add stages its keys; tests replace it to make a stage fail.
using KeyStager = std::function<Result<std::filesystem::path>(
    const std::filesystem::path& directory, std::string_view stem, std::string_view key)>;

struct CrewsAddSeams {
  const agent::DaemonLink* link = &agent::DaemonLink::live();
  KeyStager stage;  // empty: crews_stage_key
};

// Every check of the record, in order; the first failure's words.
Status check_connection_add(const CrewsConnectionAdd& request);

// The whole add on the calling thread (a blocking worker): the personal and stage
// directories, the checks, the key stage, the request with its 60 s time-out, and the
// removal of every stage file whatever came back.
Result<json::Value> crews_connection_add(const CrewsConnectionAdd& request,
                                         const CrewsAddSeams& seams = {});

// The single checks of the other connection commands.
Status check_model_id(const std::optional<std::string>& model_id);
Status check_balance(std::uint64_t balance_micros);

}  // namespace wf::grants

template <>
struct wf::rec::Codec<wf::grants::CrewsWindowInput> {
  static std::string expected() { return "enum CrewsWindowInput"; }
  static Result<wf::grants::CrewsWindowInput> decode(const Value& v);
  static Ordered encode(const wf::grants::CrewsWindowInput& v);
};
