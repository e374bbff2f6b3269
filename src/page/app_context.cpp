#include "page/app_context.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace wf::app {

namespace {

std::optional<std::uint64_t> number_part(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool identifier_list(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    auto part =
        text.substr(start, dot == std::string_view::npos ? text.size() - start : dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The application's picture for the window: a round badge in the brand's teal with a lighter
// ring, on a transparent ground. Drawn here rather than carried, since it is 4,096 bytes of
// plain pixels.
WindowIcon default_icon() {
  WindowIcon icon;
  icon.rgba.resize(static_cast<std::size_t>(icon.width * icon.height * 4));
  const double centre = (icon.width - 1) / 2.0;
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      double dx = x - centre;
      double dy = y - centre;
      double distance = dx * dx + dy * dy;
      auto* px = &icon.rgba[static_cast<std::size_t>((y * icon.width + x) * 4)];
      if (distance > 15.5 * 15.5) continue;  // transparent corners
      bool ring = distance > 12.5 * 12.5;
      px[0] = ring ? 0x7f : 0x1f;
      px[1] = ring ? 0xd1 : 0x8a;
      px[2] = ring ? 0xc4 : 0x80;
      px[3] = 0xff;
    }
  }
  return icon;
}

WindowDefinition main_window_definition() {
  WindowDefinition window;
  window.label = std::string(main_label);
  window.url = "index.html";
  window.title = "Wendlefax (public beta)";
  window.inner_size = Size{1160, 780};
  window.min_inner_size = Size{720, 560};
  return window;
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!identifier_list(version.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto minus = text.find('-'); minus != std::string_view::npos) {
    version.pre = std::string(text.substr(minus + 1));
    if (!identifier_list(version.pre)) return std::nullopt;
    text = text.substr(0, minus);
  }
  auto first = text.find('.');
  auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = number_part(text.substr(0, first));
  auto minor = number_part(text.substr(first + 1, second - first - 1));
  auto patch = number_part(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

const WindowDefinition& AppContext::main_window() const {
  auto it = std::ranges::find(windows, std::string_view(main_label), &WindowDefinition::label);
  // The context is built with exactly one window, labelled "main"; a context without it is a
  // programming fault that no input can cause.
  if (it == windows.end()) std::abort();
  return *it;
}

std::string page_address(const WindowDefinition& window) {
  std::string path = window.url;
  while (path.starts_with('/')) path.erase(0, 1);
  return std::string(page_scheme) + "://" + std::string(page_host) + "/" + path;
}

bool is_page_uri(std::string_view uri) {
  const std::string origin = std::string(page_scheme) + "://" + std::string(page_host);
  if (!uri.starts_with(origin)) return false;
  auto rest = uri.substr(origin.size());
  return rest.empty() || rest.starts_with('/');
}

}  // namespace wf::app

namespace wf::generated_context {

app::AppContext inner(assets::AssetTable assets) {
  app::AppContext context;
  context.identity =
      app::Identity{std::string(app::product_name), std::string(app::product_version),
                    std::string(application_identifier), std::nullopt};
  // The constant always reads; a failure here could only come from editing it wrongly.
  auto version = app::parse_semantic_version(app::product_version);
  context.package =
      app::PackageInfo{std::string(app::product_name),
                       version.value_or(app::SemanticVersion{}),
                       {},
                       "Wendlefax app: menubar surface over the daemon control socket",
                       "wendlefax-app"};
  context.windows.push_back(app::main_window_definition());
  // Scripts, style sheets, pictures, fonts and everything else come from the page scheme
  // only. The page's commands and events travel through the shell's script messages, which
  // open no connection, so the page may open none at all.
  context.security.content_security_policy =
      "default-src 'self'; style-src 'self'; script-src 'self'; connect-src 'none'";
  context.frontend_dist = "../ui/dist";
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.ico",    "icons/icon.png"};
  context.default_window_icon = app::default_icon();
  context.assets = assets;
  context.access = app::resolve_access();
  context.bridge_scripts = {assets::page_bridge_script()};
  return context;
}

}  // namespace wf::generated_context
