#pragma once
// The access tables of the shell's built-in commands: besides the application's own commands
// (which go to the command gate), the shell offers pages a few commands of its own, grouped
// in areas (the application's name and version, events, windows, menus, ...). The tables,
// resolved when the application is built, fix which of them a page may call: the page in the
// window labelled "main", served from the carried page files, may call the default set of
// each area and nothing else; no other window and no outside content may call any built-in
// command; no notification command is granted at all.
//
// A built-in command's key is "<area>:<command>" ("app:version"). The page calls it through
// the same invoke function as the application's commands; a name with a colon is a built-in.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::app {

// One area of built-in commands: every command it has, and its permission set "default".
struct PermissionArea {
  std::string_view name;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> default_set;
};

// The catalog: app, event, image, menu, path, resources, tray, webview, window and
// notification. The core area has no commands; its default set is the default sets of every
// area but notification (core_default_areas).
std::span<const PermissionArea> permission_catalog();
std::span<const std::string_view> core_default_areas();

enum class ExecutionContext { local, remote };

struct Grant {
  ExecutionContext context = ExecutionContext::local;
  std::vector<std::string> windows;   // exact labels
  std::vector<std::string> webviews;  // none in the application's grants
};

struct AccessTable {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed;
  std::map<std::string, std::vector<Grant>, std::less<>> denied;
};

// The application's grant resolved: the core default set, for the window labelled "main",
// for local content only.
AccessTable resolve_access();

struct BuiltinCaller {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = false;  // the calling page was served from the carried page files
};

// Whether the caller may run the built-in command: the key's entry must hold a grant whose
// context matches and one of whose window patterns is the window's label, and no denial may
// name it. Refusals: "the shell command `{key}` is not allowed here".
Status check_builtin(const AccessTable& access, std::string_view key, const BuiltinCaller& caller);

struct AppContext;

// What an allowed built-in command answers. The app area's queries answer from the context;
// shell_version is the version of the web engine the shell runs on. Granted commands this
// shell does not provide answer "the shell command `{key}` is not provided by this shell".
Result<json::Value> builtin_answer(const AppContext& context, std::string_view key,
                                   std::string_view shell_version);

}  // namespace wf::app
