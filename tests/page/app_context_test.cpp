// The application context as the shell reads it (identity, window, policy, icon, bridge) and
// the access tables of the shell's built-in commands.

#include "page/app_context.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "page/app_context_access.hpp"

namespace {

using wf::app::AppContext;
using wf::app::BuiltinCaller;

// Built on the first call and shared by the tests below, which only read it. It is built over the
// embedded asset table itself, which the icon and policy test later confirms by address.
const AppContext& context() {
  static const AppContext built = wf::generated_context::inner(wf::assets::embedded_assets());
  return built;
}

TEST(AppContext, TheOneWindowIsMainHiddenAtStartAndOutOfTheTaskBar) {
  // Stops the test here unless there is exactly one window, since the checks below speak for that
  // window alone.
  ASSERT_EQ(context().windows.size(), 1u);
  const auto& window = context().main_window();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  // The window's own url is relative; page_address puts the page scheme and the host app in front
  // of it.
  EXPECT_EQ(wf::app::page_address(window), "wendlefax-page://app/index.html");
  EXPECT_EQ(window.title, "Wendlefax (public beta)");
  EXPECT_EQ(window.inner_size.width, 1160);
  EXPECT_EQ(window.inner_size.height, 780);
  EXPECT_EQ(window.min_inner_size.width, 720);
  EXPECT_EQ(window.min_inner_size.height, 560);
  EXPECT_FALSE(window.max_inner_size.has_value());
  // Creation and visibility are separate settings: the window exists from the start but is not
  // shown yet.
  EXPECT_TRUE(window.created_at_start);
  EXPECT_FALSE(window.visible_when_created);
  EXPECT_TRUE(window.skip_taskbar);
  EXPECT_FALSE(window.shell_drop_handling);
  EXPECT_FALSE(window.centred);
  EXPECT_FALSE(window.private_browsing);
  EXPECT_FALSE(window.zoom_hotkeys);
  // Unset, which is a different state from being switched off.
  EXPECT_FALSE(window.developer_tools.has_value());
}

TEST(AppContext, OnlyThePageSchemesOwnOriginCountsAsThePage) {
  struct Case {
    std::string uri;
    bool page;
  };
  // The host has to be exactly app, so comparing prefixes is not enough: application and app.evil
  // both begin with it. In app@evil the word app is user information and the host is evil, and a
  // port makes another origin. Path, query and fragment do not matter, and the path may be
  // missing.
  const std::vector<Case> cases{
      {"wendlefax-page://app/index.html", true},
      {"wendlefax-page://app/", true},
      {"wendlefax-page://app", true},
      {"wendlefax-page://app/vistrel/index.html?x=1#y", true},
      {"wendlefax-page://application/index.html", false},
      {"wendlefax-page://app.evil/index.html", false},
      {"wendlefax-page://app@evil/index.html", false},
      {"wendlefax-page://app:8080/index.html", false},
      {"wendlefax-page://other/index.html", false},
      {"https://app/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wf::app::is_page_uri(c.uri), c.page) << c.uri;
}

TEST(AppContext, IdentityPackagePolicyAndIcon) {
  const auto& c = context();
  EXPECT_EQ(c.identity.product_name, "Wendlefax");
  EXPECT_EQ(c.identity.version, "0.1.49");
  EXPECT_EQ(c.identity.identifier, wf::application_identifier);
  // The three numbers must agree with the version text in the identity, so a release has to change
  // both expectations.
  EXPECT_EQ(c.package.version.major, 0u);
  EXPECT_EQ(c.package.version.minor, 1u);
  EXPECT_EQ(c.package.version.patch, 49u);
  EXPECT_EQ(c.package.version.text(), "0.1.49");
  EXPECT_TRUE(c.package.authors.empty());
  EXPECT_EQ(c.package.description, "Wendlefax app: menubar surface over the daemon control socket");
  EXPECT_EQ(c.package.package_name, "wendlefax-app");
  // This is the policy without script hashes; they are added when a page is served.
  EXPECT_EQ(c.security.content_security_policy,
            "default-src 'self'; style-src 'self'; script-src 'self'; connect-src 'none'");
  EXPECT_FALSE(c.security.development_policy.has_value());
  EXPECT_FALSE(c.security.local_file_protocol);
  // Four bytes to a pixel make this 1024 pixels, as in a 32 by 32 icon.
  EXPECT_EQ(c.default_window_icon.rgba.size(), 4096u);
  EXPECT_TRUE(c.switches.script_bridge);
  ASSERT_EQ(c.bridge_scripts.size(), 1u);
  EXPECT_NE(c.bridge_scripts[0].find("wendlefaxBridge"), std::string_view::npos);
  // Comparing addresses shows that the context refers to the embedded entries and holds no copy of
  // them.
  EXPECT_EQ(c.assets.entries.data(), wf::assets::embedded_assets().entries.data());
}

TEST(AppContext, SemanticVersionsReadAsWrittenAndNothingElse) {
  struct Case {
    std::string text;
    bool reads;
  };
  // Exactly three numbers are needed, without leading zeros. The parts after - and + are optional,
  // but once begun they may not be empty, which refuses "1.2.3-", "1.2.3+" and the gap in "a..b".
  const std::vector<Case> cases{
      {"0.1.49", true},
      {"1.2.3-beta.1", true},
      {"1.2.3+build.5", true},
      {"1.2.3-rc.1+b", true},
      {"1.2", false},
      {"01.2.3", false},
      {"1.2.3.4", false},
      {"1.2.x", false},
      {"1.2.3-", false},
      {"1.2.3-a..b", false},
      {"", false},
      {"1.2.3+", false},
  };
  for (const auto& c : cases) {
    auto version = wf::app::parse_semantic_version(c.text);
    EXPECT_EQ(version.has_value(), c.reads) << c.text;
    if (version) {
      // Writing the version out again must give the same text, with pre-release and build parts
      // kept.
      EXPECT_EQ(version->text(), c.text);
    }
  }
}

TEST(AccessTables, TheGrantIsTheNineDefaultSetsForMainAndLocalContentOnly) {
  const auto& access = context().access;
  // The total of the nine area counts below: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28. A command added
  // to a granted set changes both this number and its area's count.
  EXPECT_EQ(access.allowed.size(), 92u);
  EXPECT_TRUE(access.denied.empty());
  std::map<std::string, int> per_area;
  for (const auto& [key, grants] : access.allowed) {
    // The area is the text before the first colon, so window:inner_size counts towards window.
    per_area[key.substr(0, key.find(':'))] += 1;
    // Guards the reads of grants[0] below and rules out a second, wider grant for the same
    // command.
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].context, wf::app::ExecutionContext::local) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grants[0].webviews.empty()) << key;
  }
  const std::map<std::string, int> expected{{"app", 8},   {"event", 4},   {"image", 5},
                                            {"menu", 22}, {"path", 8},    {"resources", 1},
                                            {"tray", 12}, {"webview", 4}, {"window", 28}};
  // Whole maps are compared, so an extra area fails as surely as a wrong count.
  EXPECT_EQ(per_area, expected);

  // The catalog knows the notification area and its default set, yet the expected grant above
  // leaves that area out.
  for (const auto& area : wf::app::permission_catalog()) {
    if (area.name != "notification") continue;
    EXPECT_EQ(area.default_set.size(), 16u);
  }
}

TEST(AccessTables, WhoMayCallWhat) {
  const auto& access = context().access;
  // Each of the other two callers differs from this one in one respect: other_window carries
  // different labels, and outside_content has the right labels but is not local content.
  const BuiltinCaller main_page{"main", "main", true};
  const BuiltinCaller other_window{"vistrel", "vistrel", true};
  const BuiltinCaller outside_content{"main", "main", false};
  struct Case {
    std::string key;
    BuiltinCaller caller;
    bool allowed;
  };
  // The same command, app:version, is allowed or refused by caller alone. For the main page,
  // asking for the window's size is allowed while closing, hiding, resizing or retitling it is
  // not. An unknown command such as no:such is refused like one that was not granted.
  const std::vector<Case> cases{
      {"app:version", main_page, true},
      {"event:listen", main_page, true},
      {"event:unlisten", main_page, true},
      {"window:inner_size", main_page, true},
      {"app:version", other_window, false},
      {"event:listen", other_window, false},
      {"app:version", outside_content, false},
      {"notification:notify", main_page, false},
      {"notification:is_permission_granted", main_page, false},
      {"window:close", main_page, false},
      {"window:close", other_window, false},
      {"window:hide", main_page, false},
      {"window:set_title", main_page, false},
      {"window:set_size", main_page, false},
      {"window:set_focus", main_page, false},
      {"app:hide", main_page, false},
      {"no:such", main_page, false},
  };
  for (const auto& c : cases) {
    auto checked = wf::app::check_builtin(access, c.key, c.caller);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.key << " from " << c.caller.window_label;
    // The refusal has the same wording for an unknown command, an ungranted one and a wrong
    // caller.
    if (!checked) {
      EXPECT_EQ(checked.error(), "the shell command `" + c.key + "` is not allowed here");
    }
  }
}

TEST(AccessTables, TheVersionQueryAnswersThePackageVersion) {
  // The last argument is the shell's own version. app:version must ignore it and answer from the
  // package; app:shell_version below hands it back.
  auto version = wf::app::builtin_answer(context(), "app:version", "2.50.6");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, "0.1.49");
  EXPECT_EQ(wf::app::builtin_answer(context(), "app:name", "x").value(), "Wendlefax");
  EXPECT_EQ(wf::app::builtin_answer(context(), "app:shell_version", "2.50.6").value(), "2.50.6");
  // builtin_answer is given no caller, so it cannot decide who may ask; that is check_builtin's
  // part. Its own refusal says that the shell has no answer for the command, not that the command
  // is forbidden.
  auto absent = wf::app::builtin_answer(context(), "menu:new", "x");
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error(), "the shell command `menu:new` is not provided by this shell");
}

}  // namespace
