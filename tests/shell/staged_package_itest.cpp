// The staged package installation end to end: a fake daemon names the staged package in its
// status, the file lies in a real staging directory, and a fake pkexec and apt-get (with a fake
// systemctl on PATH) stand for the installer. Every refusal must leave the installer unrun.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/state_fingerprint.hpp"
#include "core/busy_flags.hpp"
#include "core/page_call.hpp"
#include "core/task_runtime.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/commands.hpp"
#include "shell/updates/staged_package.hpp"
#include "support/daemon_kit.hpp"
#include "support/fake_installer.hpp"
#include "support/fake_systemd.hpp"

namespace {

using wf::json::Value;
namespace fs = std::filesystem;

// The digest is computed from these bytes and the installer's record is compared with them, so the
// content can change without touching any expected value.
const std::string package_bytes = "!<arch>\ndebian-binary   2.0\ncontrol and data\n";

class StagedPackageTest : public ::testing::Test {
 protected:
  StagedPackageTest() {
    // Without the variable the staging directory falls back to its default place under the
    // personal directory, whatever the environment of the machine that runs the tests.
    home.home.unset_env("ZELPH_AGENT_STATE_PATH");
    // The fake programs' directory goes in front, so a program looked up on PATH is found there
    // before the system's own.
    home.home.prepend_path(home.home.bin_dir());
    // This has to equal the directory the installation works out for itself; a staged file
    // anywhere else is refused.
    staging = home.home.personal_dir() / "state" / "package-update" / "staging";
    fs::create_directories(staging);
    package = staging / "wendlefax_2.0_amd64.deb";
    wf::test::write_file(package, package_bytes, 0644);
    // The fake systemd has to know the daemon's unit, because a successful install restarts it and
    // the tests read that restart from the recorded actions.
    systemd.set_unit("wendlefax-agent.service", true, "agent-0");
  }

  // The daemon's status names this package with this digest.
  void stage(const std::string& path, const std::string& sha256) {
    // Path and digest go into the answer as given, with no check against the disk, so a case can
    // have the daemon report anything. A later call replaces the earlier answer.
    home.agent.on("status", Value{{"schemaVersion", "zelph.agent-control/1"},
                                  {"status", "ok"},
                                  {"packageUpdate",
                                   {{"state", "idle"},
                                    {"staged", {{"path", path},
                                                {"sha256", sha256},
                                                {"packageVersion", "2.0"}}}}}});
  }

  // Runs the whole installation on the calling thread with the fake programs, and comes back only
  // when it is finished or refused.
  wf::Result<Value> install() { return wf::shell::package_update_install(installer.programs()); }

  void expect_nothing_installed() {
    // Looks at each stage a refusal must not reach: the password prompt, the package tool and the
    // service restart. The in-flight flag must also be off again, or the next install would be
    // answered as busy.
    EXPECT_TRUE(installer.pkexec_calls().empty());
    EXPECT_TRUE(installer.apt_runs().empty());
    EXPECT_TRUE(systemd.actions().empty());
    EXPECT_FALSE(wf::PACKAGE_INSTALL_IN_FLIGHT.load());
  }

  const std::string digest = wf::config::sha256_hex(package_bytes);
  // Declared before the two fakes because both are built from its paths. Members are destroyed in
  // reverse, so the fakes are gone before the home they live in.
  wf::test::DaemonHome home;
  wf::test::FakeSystemd systemd{home.home.bin_dir(), home.home.root() / "systemd"};
  wf::test::FakeInstaller installer{home.home.bin_dir(), home.home.root() / "installer"};
  fs::path staging;
  fs::path package;
};

TEST_F(StagedPackageTest, RefusesAStagedFileThatFailsACheckAndInstallsNothing) {
  const std::string refused = "package_update_install_refused: ";
  const std::string not_installer = refused + "the staged file is not this platform's installer";
  const std::string not_regular = refused + "the staged path is not a regular file";
  const std::string elsewhere =
      refused + "the staged file is not in the daemon's own staging directory";
  // The digest is compared as text, not as a number: the same hash in upper case fails, and so do
  // 63 of its 64 characters.
  const std::string mismatch =
      refused + "the staged package does not hash to what the daemon recorded";
  auto upper = [](std::string text) {
    // toupper is undefined for negative values, so each char goes through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  // Each case makes what it needs and gives the path and digest the daemon reports.
  struct Case {
    const char* name;
    // Called inside the loop, just before its own case runs. The files it makes stay there for the
    // cases that follow, which is why each case uses a name of its own.
    std::function<std::pair<std::string, std::string>()> arrange;
    std::string answer;
  };
  // Apart from the digest cases at the end, every case reports the genuine digest, and the files
  // it writes hold the genuine bytes. A refusal can therefore come only from the path, name, type
  // or place under test, and the exact text shows which check gave it.
  const std::vector<Case> cases = {
      {"a relative path",
       [&] { return std::pair{std::string("staging/wendlefax_2.0_amd64.deb"), digest}; },
       refused + "the staged path is not absolute"},
      {"an empty path", [&] { return std::pair{std::string(), digest}; },
       refused + "the staged path is not absolute"},
      {"an upper-case extension",
       [&] {
         // The extension is compared with its case, so .DEB does not count as .deb.
         wf::test::write_file(staging / "p.DEB", package_bytes);
         return std::pair{(staging / "p.DEB").string(), digest};
       },
       not_installer},
      {"a name that is only the extension",
       [&] {
         // For std::filesystem a name that starts with its only dot has no extension: ".deb" is
         // all stem.
         wf::test::write_file(staging / ".deb", package_bytes);
         return std::pair{(staging / ".deb").string(), digest};
       },
       not_installer},
      {"a name without an extension",
       [&] {
         wf::test::write_file(staging / "wendlefax", package_bytes);
         return std::pair{(staging / "wendlefax").string(), digest};
       },
       not_installer},
      {"another platform's installer",
       [&] {
         // Bytes and digest are right and only the extension differs, so the name alone is enough
         // for a refusal.
         wf::test::write_file(staging / "wendlefax.rpm", package_bytes);
         return std::pair{(staging / "wendlefax.rpm").string(), digest};
       },
       not_installer},
      {"a file that is not there",
       [&] { return std::pair{(staging / "gone.deb").string(), digest}; },
       refused + "the staged file is not there (No such file or directory (os error 2))"},
      {"a symbolic link to the genuine package",
       [&] {
         // The target would pass every check, so this refusal shows that the link itself is
         // examined and not what it points to.
         fs::create_symlink(package, staging / "link.deb");
         return std::pair{(staging / "link.deb").string(), digest};
       },
       not_regular},
      {"a directory",
       [&] {
         // The name ends in .deb to get past the extension check, which leaves the file type as
         // the reason.
         fs::create_directories(staging / "dir.deb");
         return std::pair{(staging / "dir.deb").string(), digest};
       },
       not_regular},
      {"a file in a subdirectory of the staging directory",
       [&] {
         // The staging directory must be the file's direct parent; being somewhere above it is not
         // enough.
         fs::create_directories(staging / "sub");
         wf::test::write_file(staging / "sub" / "p.deb", package_bytes);
         return std::pair{(staging / "sub" / "p.deb").string(), digest};
       },
       elsewhere},
      {"a path whose parent steps lead out of the staging directory",
       [&] {
         // The text of this path begins with the staging directory, so a plain prefix comparison
         // would accept it. Once the parent step is resolved, the file lies one level higher, in
         // package-update.
         wf::test::write_file(staging.parent_path() / "p.deb", package_bytes);
         return std::pair{(staging / ".." / "p.deb").string(), digest};
       },
       elsewhere},
      {"a file outside the staging directory",
       [&] {
         wf::test::write_file(home.home.tmp_dir() / "p.deb", package_bytes);
         return std::pair{(home.home.tmp_dir() / "p.deb").string(), digest};
       },
       elsewhere},
      {"a digest recorded in upper case",
       [&] { return std::pair{package.string(), upper(digest)}; }, mismatch},
      {"another package's digest",
       [&] { return std::pair{package.string(), wf::config::sha256_hex("another")}; },
       mismatch},
      {"a digest cut short",
       [&] { return std::pair{package.string(), digest.substr(0, 63)}; }, mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [path, sha256] = c.arrange();
    // The daemon's answer is set only after arrange has run, since arrange both creates the file
    // and returns the path to report.
    stage(path, sha256);
    auto answer = install();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.answer);
    // Checked after every case, so an installer run is pinned to the case that caused it and not
    // found at the end of the table.
    expect_nothing_installed();
  }
  // The staged package stays where the daemon put it, unchanged.
  EXPECT_EQ(wf::test::read_file(package), package_bytes);
}

TEST_F(StagedPackageTest, AStatusWithoutBothTextsHasNothingStaged) {
  // Both path and sha256 have to be JSON strings. The answers leave out each level in turn or give
  // it another type, and the last is not even an object. Each counts as nothing staged, not as a
  // refusal.
  const std::vector<Value> answers = {
      Value{{"status", "ok"}},
      Value{{"status", "ok"}, {"packageUpdate", {{"state", "idle"}}}},
      Value{{"status", "ok"}, {"packageUpdate", {{"staged", nullptr}}}},
      Value{{"status", "ok"}, {"packageUpdate", {{"staged", {{"path", package.string()}}}}}},
      Value{{"status", "ok"},
            {"packageUpdate", {{"staged", {{"path", 7}, {"sha256", digest}}}}}},
      Value{{"status", "ok"},
            {"packageUpdate", {{"staged", {{"path", package.string()}, {"sha256", nullptr}}}}}},
      Value{{"status", "ok"}, {"packageUpdate", "staged"}},
      Value::array({1, 2}),
  };
  for (const auto& status : answers) {
    // The cases have no names, so the answer itself is printed with a failure.
    SCOPED_TRACE(status.dump());
    home.agent.on("status", status);
    auto answer = install();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(),
              "package_update_nothing_staged: nothing is downloaded and verified yet");
    expect_nothing_installed();
  }
}

TEST_F(StagedPackageTest, AStatePathWithoutAParentHasNoStagingDirectory) {
  // The staged package and its digest are in order, so only the state path can be the reason for
  // the refusal.
  stage(package.string(), digest);
  // std::filesystem gives "/" as the parent of "/", so looking for an empty parent would not catch
  // the root.
  for (const char* state : {"/", ""}) {
    SCOPED_TRACE(state);
    home.home.set_env("ZELPH_AGENT_STATE_PATH", state);
    auto answer = install();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "package_update_install_refused: no state directory");
    expect_nothing_installed();
  }
}

TEST_F(StagedPackageTest, TheStagingDirectoryFollowsTheAgentStatePath) {
  const fs::path elsewhere = home.home.root() / "agent-state";
  fs::create_directories(elsewhere / "package-update" / "staging");
  const fs::path moved = elsewhere / "package-update" / "staging" / "p.deb";
  wf::test::write_file(moved, package_bytes);
  // The variable names a file, and the staging directory is found beside it:
  // agent-state/identity.json leads to agent-state/package-update/staging. The file itself does
  // not have to exist; this test never creates it.
  home.home.set_env("ZELPH_AGENT_STATE_PATH", (elsewhere / "identity.json").string());

  // The package in the default staging directory is now elsewhere than the daemon's.
  stage(package.string(), digest);
  auto refused = install();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "package_update_install_refused: the staged file is not in the daemon's own staging "
            "directory");

  // With the same environment, the package in the moved directory is accepted. The two halves
  // together show that the directory is replaced and not added to the default one.
  stage(moved.string(), digest);
  auto answer = install();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["path"], moved.string());
}

TEST_F(StagedPackageTest, WithTheDaemonStoppedTheAnswerIsTheSocketsUnreachableText) {
  home.agent.stop();
  auto answer = install();
  ASSERT_FALSE(answer.has_value());
  // Only the fixed start is compared, because the system's own error text follows it.
  EXPECT_TRUE(answer.error().starts_with("the daemon control socket is unreachable: "))
      << answer.error();
  expect_nothing_installed();
}

TEST_F(StagedPackageTest, TheInstallerGetsAPrivateCopyOfTheVerifiedBytes) {
  stage(package.string(), digest);
  auto answer = install();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["status"], "installed");
  EXPECT_EQ((*answer)["path"], package.string());
  EXPECT_EQ((*answer)["daemonRestarted"], true);
  // Comparing the whole list shows that the daemon was restarted exactly once and that no other
  // action was recorded.
  EXPECT_EQ(systemd.actions(), (std::vector<std::string>{"restart wendlefax-agent.service"}));

  auto runs = installer.apt_runs();
  // These size checks use ASSERT because the lines after them index into the lists.
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].args.size(), 3u);
  EXPECT_EQ(runs[0].args[0], "install");
  EXPECT_EQ(runs[0].args[1], "--yes");
  // The last argument is the path handed to the package tool, and the checks below are about the
  // file it names.
  const fs::path given = runs[0].args[2];
  // Not the staged file, which others may be able to swap, but a copy of the very bytes that
  // were hashed, in a directory only this user can write, under the same file name.
  EXPECT_NE(given, package);
  EXPECT_EQ(given.filename(), package.filename());
  // The copy sits in a directory of its own straight under the temporary directory, as in tmp/<own
  // directory>/wendlefax_2.0_amd64.deb, so two steps up lead back to tmp.
  EXPECT_TRUE(given.parent_path().parent_path() == home.home.tmp_dir()) << given;
  EXPECT_EQ(runs[0].bytes, package_bytes);
  // The staged file was written with mode 0644, so 600 shows that the copy gets its own mode and
  // does not inherit the source's.
  EXPECT_EQ(runs[0].file_mode, "600");
  EXPECT_EQ(runs[0].dir_mode, "700");
  // The copy is gone again; the staged package is where the daemon put it.
  EXPECT_FALSE(fs::exists(given.parent_path()));
  EXPECT_EQ(wf::test::read_file(package), package_bytes);
  EXPECT_FALSE(wf::PACKAGE_INSTALL_IN_FLIGHT.load());
}

TEST_F(StagedPackageTest, TheCopyIsRemovedWhenTheInstallerRefuses) {
  stage(package.string(), digest);
  // pkexec exits with 126 when the user dismisses the authentication dialog, and the answer has to
  // tell that apart from a failed installation.
  installer.pkexec_exits(126);
  auto answer = install();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "package_update_install_declined: the password prompt was dismissed; nothing was "
            "installed");
  // The whole temporary directory is checked, so neither the copy nor the directory made for it
  // may remain. That works only as long as nothing else in this test writes there.
  EXPECT_TRUE(fs::is_empty(home.home.tmp_dir()));
  EXPECT_FALSE(wf::PACKAGE_INSTALL_IN_FLIGHT.load());
}

TEST_F(StagedPackageTest, AStagingDirectoryReachedThroughALinkIsAccepted) {
  // Here a directory on the way is a link, while the package at the end is a regular file. The
  // directories therefore have to be compared by where they lead, not by how they are written.
  fs::create_directory_symlink(staging, home.home.root() / "staging-link");
  const fs::path through = home.home.root() / "staging-link" / package.filename();
  stage(through.string(), digest);
  auto answer = install();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The answer repeats the path as the daemon reported it, not the resolved one.
  EXPECT_EQ((*answer)["path"], through.string());
  EXPECT_EQ(installer.apt_runs().size(), 1u);
}

TEST_F(StagedPackageTest, ASecondInstallWhileOneRunsIsBusyAndTheFlagStaysOn) {
  stage(package.string(), digest);
  const fs::path started = home.home.root() / "apt-started";
  const fs::path release = home.home.root() / "apt-release";
  // Holds the first install in the middle of its run: the fake apt-get creates the started file,
  // then waits until the release file appears. The test can act in between without guessing at
  // times.
  installer.apt_also_runs(": > " + wf::test::shell_quote(started.string()) + "\nwhile [ ! -e " +
                          wf::test::shell_quote(release.string()) + " ]; do sleep 0.02; done\n");

  // launch::async is required. A deferred call would not begin before get(), and the wait for the
  // started file would never end.
  auto first = std::async(std::launch::async, [&] { return install(); });
  while (!fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(wf::PACKAGE_INSTALL_IN_FLIGHT.load());

  // The first install is already inside the installer and has asked for its status, so any growth
  // of this count would come from the second one.
  const auto asked = home.agent.requests("status").size();
  auto second = install();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(),
            "package_update_install_busy: an install is already running on this machine; wait "
            "for it to finish");
  // The busy answer asks the daemon nothing and leaves the running install's flag alone.
  EXPECT_EQ(home.agent.requests("status").size(), asked);
  EXPECT_TRUE(wf::PACKAGE_INSTALL_IN_FLIGHT.load());

  // The release file must exist before get() is called, because the first install cannot finish
  // without it.
  wf::test::write_file(release, "");
  auto answer = first.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(wf::PACKAGE_INSTALL_IN_FLIGHT.load());
  EXPECT_EQ(installer.apt_runs().size(), 1u);
}

TEST_F(StagedPackageTest, IsAnAsynchronousCommandAnsweredThroughTheDispatcher) {
  class PromiseSink final : public wf::ReplySink {
   public:
    // A promise takes one value and a second set_value throws, so this sink serves exactly one
    // answer.
    void deliver(wf::Result<Value> answer) override { m_promise.set_value(std::move(answer)); }
    std::future<wf::Result<Value>> future() { return m_promise.get_future(); }

   private:
    std::promise<wf::Result<Value>> m_promise;
  };
  // Each object is built on the one before it, so they are destroyed the other way round and the
  // runtime goes last.
  wf::TaskRuntime runtime;
  wf::dispatch::RuntimeStarter starter{runtime};
  wf::dispatch::Dispatcher dispatcher{wf::shell::shell_commands(), starter};
  const auto* entry = dispatcher.find("control_package_update_install");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, wf::CommandKind::async);

  // This route goes through the registered command and is not handed the fake programs, so the
  // status names no package and the command ends before it needs an installer.
  home.agent.on("status", Value{{"status", "ok"}});
  auto sink = std::make_shared<PromiseSink>();
  // The future is taken before the call is handed over, as the answer may be delivered from
  // another thread at any moment after that.
  auto answer = sink->future();
  wf::PageCall call{"control_package_update_install", Value::object(), {}, "main",
                    wf::Reply(sink)};
  wf::dispatch::handle_page_call(dispatcher, std::move(call));
  // Blocks until the sink has its answer, which stands in for the page waiting on its reply.
  auto got = answer.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "package_update_nothing_staged: nothing is downloaded and verified yet");
  // Read straight after the answer arrives, so the flag has to be cleared before the reply is
  // delivered and not at some later point.
  EXPECT_FALSE(wf::PACKAGE_INSTALL_IN_FLIGHT.load());
}

}  // namespace
