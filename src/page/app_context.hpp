#pragma once
// The application context: one constant record, fixed when the application is built, that
// tells the shell everything it needs before its event loop starts: who the application is,
// which window to create and how, which content security policy guards the page, which page
// files are carried, the window icon, the bridge script installed in pages, and which of the
// shell's built-in commands a page may call (app_context_access.hpp).
//
// The start-up builds it once (generated_context::inner) and hands it to the shell, which
// reads it from any thread without locks: nothing writes to it afterwards. Nothing here
// touches GTK or WebKit; the GTK side (src/web) creates the window from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/application_id.hpp"
#include "page/app_context_access.hpp"
#include "page/page_assets.hpp"

namespace wf::app {

inline constexpr std::string_view product_name = "Wendlefax";
inline constexpr std::string_view product_version = "0.1.49";

// The page scheme: the custom URI scheme the shell serves the carried page files under, and
// the host every page address names. The main page is "wendlefax-page://app/index.html".
inline constexpr std::string_view page_scheme = "wendlefax-page";
inline constexpr std::string_view page_host = "app";

// The label of the main window and its web view; the command gate admits page calls from this
// label only.
inline constexpr std::string_view main_label = "main";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // empty: no pre-release part
  std::string build;  // empty: no build metadata

  std::string text() const;
};

// Reads "MAJOR.MINOR.PATCH[-pre][+build]"; nothing for anything else.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;  // none: no separate main executable name
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct Size {
  int width = 0;
  int height = 0;
};

// The one window the application defines. Settings not named here keep the shell's default.
struct WindowDefinition {
  std::string label;
  std::string url;  // a path inside the carried page files, served by the page scheme
  std::string title;
  Size inner_size;
  Size min_inner_size;
  std::optional<Size> max_inner_size;
  bool centred = false;
  bool created_at_start = true;
  bool visible_when_created = false;
  bool skip_taskbar = true;
  bool shell_drop_handling = false;  // files dropped on the window reach the page
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool focus_when_shown = true;
  bool focusable = true;
  bool shadow = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool private_browsing = false;  // web storage (the theme choice) persists between runs
  bool zoom_hotkeys = false;
  bool browser_extensions = false;
  std::optional<bool> developer_tools;  // unset: the definition does not switch them on
};

struct SecuritySettings {
  std::string content_security_policy;
  std::optional<std::string> development_policy;  // none: the same policy always applies
  bool add_script_hashes = true;     // the shell adds the carried scripts' hash sources
  bool local_file_protocol = false;  // the page can reach no file of the machine
  bool freeze_prototypes = false;
};

struct Switches {
  bool script_bridge = true;         // the bridge object is installed in every page
  bool tray_icon_in_config = false;  // the tray is built by the setup hook
  bool toolkit_id_from_identifier = false;
};

// A 32 x 32 picture as uncompressed RGBA, row after row from the top.
struct WindowIcon {
  int width = 32;
  int height = 32;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  Identity identity;
  PackageInfo package;
  std::vector<WindowDefinition> windows;  // exactly one: main
  SecuritySettings security;
  Switches switches;
  std::string frontend_dist;  // where the page files came from, relative to the shell config
  std::vector<std::string> bundle_icons;  // packaging metadata only
  WindowIcon default_window_icon;
  assets::AssetTable assets;
  AccessTable access;
  std::vector<std::string_view> bridge_scripts;

  // The window labelled "main".
  const WindowDefinition& main_window() const;
};

// The page address of a window definition: the page scheme's URI of its path.
std::string page_address(const WindowDefinition& window);

// Whether a URI (as the web engine reports it, scheme and host in lower case) lies in the page
// scheme's own origin: "wendlefax-page://app" followed by nothing or by a path.
bool is_page_uri(std::string_view uri);

}  // namespace wf::app

namespace wf::generated_context {

// Builds the application context around the embedded asset table. Called exactly once, on
// the start-up's creation thread, before the shell exists. It has no input to fail on.
app::AppContext inner(assets::AssetTable assets);

}  // namespace wf::generated_context
