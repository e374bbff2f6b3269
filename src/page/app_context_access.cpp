/*
 * Decides which built-in shell commands a page may call, and answers the few that only need the
 * application context. Constant command lists are cut into areas, each with a default set;
 * resolve_access turns the default sets of the core areas into a table of grants keyed
 * "area:command". check_builtin then matches a caller against that table, and builtin_answer
 * produces the value. The two are separate steps: builtin_answer makes no access check, so
 * check_builtin has to pass first. After the table is built, nothing here changes it.
 */
#include "page/app_context_access.hpp"

#include <algorithm>
#include <array>

#include "page/app_context.hpp"

namespace wf::app {

namespace {

using namespace std::string_view_literals;

// Each area lists its default set first and then the commands that only an explicit grant
// would open; the application grants no such command. Nothing in a default set shows, hides,
// closes, moves, resizes, focuses or retitles a window: showing and hiding the main window
// belong to the native side.

constexpr std::array app_commands{"name"sv, "identifier"sv, "version"sv, "shell_version"sv,
                                  "bundle_type"sv, "default_window_icon"sv, "register_listener"sv,
                                  "remove_listener"sv,
                                  // outside the default set
                                  "show"sv, "hide"sv, "set_theme"sv, "exit"sv};
// Counts the leading entries of app_commands that form the default set, so "remove_listener" is
// the last one in and "show" the first one out. A command inserted above that boundary needs this
// number raised; otherwise the last default command silently drops out of the grants.
constexpr std::size_t app_default = 8;

constexpr std::array event_commands{"emit"sv, "emit_to"sv, "listen"sv, "unlisten"sv};
constexpr std::size_t event_default = 4;

constexpr std::array image_commands{"new"sv, "from_bytes"sv, "from_path"sv, "rgba"sv, "size"sv};
constexpr std::size_t image_default = 5;

constexpr std::array menu_commands{"new"sv,
                                   "append"sv,
                                   "prepend"sv,
                                   "insert"sv,
                                   "remove"sv,
                                   "remove_at"sv,
                                   "items"sv,
                                   "get"sv,
                                   "popup"sv,
                                   "create_default"sv,
                                   "set_as_app_menu"sv,
                                   "set_as_window_menu"sv,
                                   "text"sv,
                                   "set_text"sv,
                                   "is_enabled"sv,
                                   "set_enabled"sv,
                                   "set_accelerator"sv,
                                   "set_as_windows_menu"sv,
                                   "set_as_help_menu"sv,
                                   "is_checked"sv,
                                   "set_checked"sv,
                                   "set_icon"sv};
constexpr std::size_t menu_default = 22;

constexpr std::array path_commands{
    "resolve_directory"sv, "resolve"sv, "normalize"sv, "join"sv,
    "dirname"sv,           "extname"sv, "basename"sv,  "is_absolute"sv};
constexpr std::size_t path_default = 8;

constexpr std::array resources_commands{"close"sv};
constexpr std::size_t resources_default = 1;

constexpr std::array tray_commands{"new"sv,
                                   "get_by_id"sv,
                                   "remove_by_id"sv,
                                   "set_icon"sv,
                                   "set_menu"sv,
                                   "set_tooltip"sv,
                                   "set_title"sv,
                                   "set_visible"sv,
                                   "set_temp_dir_path"sv,
                                   "set_icon_as_template"sv,
                                   "set_show_menu_on_left_click"sv,
                                   "rect"sv};
constexpr std::size_t tray_default = 12;

constexpr std::array webview_commands{
    "get_all_webviews"sv, "webview_position"sv, "webview_size"sv, "toggle_devtools"sv,
    // outside the default set
    "create_webview"sv, "close_webview"sv, "set_webview_size"sv, "set_webview_position"sv,
    "set_webview_focus"sv, "set_webview_zoom"sv, "print"sv, "clear_browsing_data"sv};
// The first four entries only read positions and sizes or toggle the developer tools; creating,
// closing and changing web views starts at index 4 and stays ungranted.
constexpr std::size_t webview_default = 4;

constexpr std::array window_commands{
    "get_all_windows"sv, "scale_factor"sv, "inner_position"sv, "outer_position"sv, "inner_size"sv,
    "outer_size"sv, "is_fullscreen"sv, "is_minimized"sv, "is_maximized"sv, "is_focused"sv,
    "is_decorated"sv, "is_resizable"sv, "is_maximizable"sv, "is_minimizable"sv, "is_closable"sv,
    "is_visible"sv, "is_enabled"sv, "is_always_on_top"sv, "is_on_all_workspaces"sv, "title"sv,
    "theme"sv, "current_monitor"sv, "primary_monitor"sv, "monitor_from_point"sv,
    "available_monitors"sv, "cursor_position"sv, "is_content_protected"sv, "toggle_maximize"sv,
    // outside the default set
    "close"sv, "destroy"sv, "show"sv, "hide"sv, "minimize"sv, "maximize"sv, "unmaximize"sv,
    "set_focus"sv, "set_title"sv, "set_size"sv, "set_min_size"sv, "set_position"sv,
    "set_fullscreen"sv, "set_always_on_top"sv, "set_decorations"sv, "start_dragging"sv};
// The boundary falls after "toggle_maximize", the 28th entry. Raising the number by one without
// adding a default command would grant "close" to the page.
constexpr std::size_t window_default = 28;

constexpr std::array notification_commands{"is_permission_granted"sv,
                                           "request_permission"sv,
                                           "notify"sv,
                                           "register_action_types"sv,
                                           "register_listener"sv,
                                           "cancel"sv,
                                           "get_pending"sv,
                                           "remove_active"sv,
                                           "get_active"sv,
                                           "check_permissions"sv,
                                           "show"sv,
                                           "batch"sv,
                                           "list_channels"sv,
                                           "delete_channel"sv,
                                           "create_channel"sv,
                                           "permission_state"sv};
// The whole list is the default set, yet none of it is granted, because core_default leaves this
// area out.
constexpr std::size_t notification_default = 16;

// Pairs a command list with its leading default_count entries. Both spans view the array passed
// in, so it must outlive the area, as the constexpr lists above do. default_count must not exceed
// N: first() has undefined behaviour beyond the end.
template <std::size_t N>
PermissionArea area(std::string_view name, const std::array<std::string_view, N>& commands,
                    std::size_t default_count) {
  return PermissionArea{name, std::span<const std::string_view>(commands),
                        std::span<const std::string_view>(commands).first(default_count)};
}

// Built on the first call and kept for the life of the program, so the spans handed out by
// permission_catalog stay valid.
const std::array<PermissionArea, 10>& catalog() {
  static const std::array<PermissionArea, 10> areas{
      area("app", app_commands, app_default),
      area("event", event_commands, event_default),
      area("image", image_commands, image_default),
      area("menu", menu_commands, menu_default),
      area("path", path_commands, path_default),
      area("resources", resources_commands, resources_default),
      area("tray", tray_commands, tray_default),
      area("webview", webview_commands, webview_default),
      area("window", window_commands, window_default),
      area("notification", notification_commands, notification_default),
  };
  return areas;
}

// The areas whose default sets are granted. Adding a name here opens that area's default set to
// the main window, and each name must also stand in the catalog, since resolve_access looks it up
// without a check for a miss.
constexpr std::array core_default{"app"sv,       "event"sv, "image"sv,   "menu"sv,  "path"sv,
                                  "resources"sv, "tray"sv,  "webview"sv, "window"sv};

std::string refusal(std::string_view key) {
  return "the shell command `" + std::string(key) + "` is not allowed here";
}

// A grant matches when context, web view and window all agree. The two label lists treat emptiness
// in opposite ways: an empty webviews list admits any web view, while an empty windows list
// matches no window at all. Labels are compared exactly, without wildcards.
bool grant_matches(const Grant& grant, const BuiltinCaller& caller) {
  bool context_ok = grant.context == ExecutionContext::local ? caller.local : !caller.local;
  if (!context_ok) return false;
  if (!grant.webviews.empty() &&
      std::ranges::find(grant.webviews, caller.webview_label) == grant.webviews.end()) {
    return false;
  }
  return std::ranges::find(grant.windows, caller.window_label) != grant.windows.end();
}

}  // namespace

std::span<const PermissionArea> permission_catalog() { return catalog(); }

std::span<const std::string_view> core_default_areas() { return core_default; }

// Yields one entry per default command of the core areas, 92 keys in all, each holding a single
// grant. For example, "app" and "version" become "app:version", granted to local content in
// "main". The denied map stays empty, so refusals under this table come from a missing key or a
// grant that does not match.
AccessTable resolve_access() {
  AccessTable table;
  for (std::string_view area_name : core_default) {
    auto it = std::ranges::find(catalog(), area_name, &PermissionArea::name);
    for (std::string_view command : it->default_set) {
      std::string key = std::string(area_name) + ":" + std::string(command);
      // The empty last member leaves the web view unrestricted; the window label alone identifies
      // the caller.
      table.allowed[key].push_back(Grant{ExecutionContext::local, {std::string(main_label)}, {}});
    }
  }
  return table;
}

// Denials are read first, so a matching denial wins over any grant for the same key. With the
// table from resolve_access, "app:version" passes for local content in "main", fails for the same
// window showing remote content, and "window:close" fails for everyone because it has no entry.
Status check_builtin(const AccessTable& access, std::string_view key, const BuiltinCaller& caller) {
  if (auto denied = access.denied.find(key); denied != access.denied.end()) {
    // A denial refuses only the callers it matches; for others the search goes on to the allowed
    // entries.
    for (const auto& grant : denied->second) {
      if (grant_matches(grant, caller)) return fail(refusal(key));
    }
  }
  // An unknown command and a known but ungranted one get the same refusal, so the answer does not
  // reveal which commands exist.
  auto allowed = access.allowed.find(key);
  if (allowed == access.allowed.end()) return fail(refusal(key));
  for (const auto& grant : allowed->second) {
    // One matching grant is enough; the order of the grants does not matter.
    if (grant_matches(grant, caller)) return {};
  }
  return fail(refusal(key));
}

// Name and version come from the package record, the identifier from the identity record. The
// version is rebuilt from its parsed parts, so 0, 1 and 49 answer "0.1.49".
Result<json::Value> builtin_answer(const AppContext& context, std::string_view key,
                                   std::string_view shell_version) {
  if (key == "app:name") return json::Value(context.package.name);
  if (key == "app:version") return json::Value(context.package.version.text());
  if (key == "app:identifier") return json::Value(context.identity.identifier);
  if (key == "app:shell_version") return json::Value(std::string(shell_version));
  // Being granted does not mean being answered: "event:listen" passes check_builtin for the main
  // window but ends here.
  return fail("the shell command `" + std::string(key) + "` is not provided by this shell");
}

}  // namespace wf::app
