// The user id read from a fake id program: only a clean decimal u32 on a successful run
// counts.

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/child_process.hpp"
#include "core/programs.hpp"
#include "support/temp_home.hpp"

namespace {

// Each case writes a small shell script, names it as the id program and checks what current_uid
// makes of its output and exit status. The answer is either a number or nothing, so the reason for
// a refusal is not told apart. The remaining tests cover a program that does not exist and the one
// installed on the system.
TEST(CurrentUid, ReadsOnlyACleanAnswer) {
  struct Case {
    const char* name;
    const char* body;  // what the fake id does after checking it was asked for "-u" alone
    std::optional<std::uint32_t> uid;
  };
  // The limits sit on both sides of u32: 4294967295 is accepted and 4294967296, one more, is
  // refused rather than wrapped to 0.
  const Case cases[] = {
      {"plain", "echo 1000", 1000},
      {"zero", "echo 0", 0},
      {"largest", "echo 4294967295", 4294967295U},
      {"no newline", "printf 42", 42},
      {"white space around", "printf ' \\t 77 \\n\\n'", 77},
      {"unicode white space around", "printf '\\342\\200\\203 77\\302\\240\\n'", 77},
      {"one plus", "echo +12", 12},
      {"leading zeros", "echo 007", 7},
      {"exit status 1", "echo 1000; exit 1", std::nullopt},
      {"killed by a signal", "echo 1000; kill -KILL $$", std::nullopt},
      {"negative", "echo -1", std::nullopt},
      {"too large", "echo 4294967296", std::nullopt},
      {"far too large", "echo 99999999999999999999999", std::nullopt},
      {"two plus", "echo ++12", std::nullopt},
      {"plus alone", "echo +", std::nullopt},
      {"inner space", "echo '10 00'", std::nullopt},
      {"trailing letter", "echo 1000a", std::nullopt},
      {"hexadecimal", "echo 0x10", std::nullopt},
      {"empty", "true", std::nullopt},
      {"invalid UTF-8", "printf '1000\\377'", std::nullopt},
      {"only on standard error", "echo 1000 >&2", std::nullopt},
      {"endless answer", "head -c 1000000 /dev/zero | tr '\\0' 1", std::nullopt},
  };
  wf::test::TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wf::Programs programs;
    // If either check fails the script exits with 9, so a wrong call shows up in the cases that
    // expect a number.
    const std::string guard = "[ \"$#\" = 1 ] && [ \"$1\" = -u ] || exit 9\n";
    programs.id = home.write_script("id", guard + c.body + "\n").string();
    EXPECT_EQ(wf::current_uid(programs), c.uid);
  }
}

TEST(CurrentUid, NoneWhenTheProgramCannotRun) {
  wf::test::TempHome home;
  wf::Programs programs;
  programs.id = (home.bin_dir() / "no-such-id").string();
  EXPECT_EQ(wf::current_uid(programs), std::nullopt);
}

TEST(CurrentUid, TheSystemProgramAnswersOurId) {
  // A machine without this program skips the test, as there is nothing to compare with.
  if (::access("/usr/bin/id", X_OK) != 0) GTEST_SKIP() << "/usr/bin/id is not installed";
  EXPECT_EQ(wf::current_uid(), static_cast<std::uint32_t>(::getuid()));
}

}  // namespace
