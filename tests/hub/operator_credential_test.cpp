// The operator credential reader on real files: each requirement on the path, the directory
// and the file refuses with its own sentence, and no sentence ever carries the file's
// content. Ownership by another user cannot be arranged by a test running as root or as an
// ordinary user alike, so those cases change what the checks see through CredentialSystem.

#include "hub/operator_credential.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/hub_home.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using wf::hub::credential_record;
using wf::hub::CredentialSystem;
using wf::hub::operator_credential;

// Most cases write this text into the record and then search the refusal sentences for it, so it
// has to be a string that no sentence could contain by chance.
constexpr const char* secret = "SECRET-opc-4417";

const std::string not_canonical =
    "the operator credential path must be canonical, with no symlinks";
const std::string not_private_dir =
    "the operator credential directory is not a private directory owned by this user";
// One sentence stands for several causes (type, mode, owner, link count, size), so a case that
// expects it must break one requirement only; otherwise the test could pass for the wrong reason.
const std::string not_protected_file =
    "the operator credential is not a protected bounded regular file owned by this user";

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary home
// and a valid credential. The paths below are initialised in declaration order, each from the one
// before it.
class OperatorCredential : public ::testing::Test {
 public:
  wf::test::TempHome temp;
  // The temporary root may itself lie behind a symlink, and then the canonical-path check would
  // refuse every case. Only the root is resolved, because fs::canonical needs an existing path and
  // hub-home is not written until the constructor body runs.
  fs::path home = fs::canonical(temp.root()) / "hub-home";
  fs::path secrets = home / "secrets";
  fs::path file = secrets / "operator-credential.json";

  OperatorCredential() { wf::test::write_operator_credential(home, secret); }

  // chmod sets the exact bits, whatever the umask. A failed ASSERT leaves only this helper, so the
  // calling test carries on with the old mode.
  static void set_mode(const fs::path& path, unsigned mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  // Gives one string for both outcomes: an unexpected success becomes "ok: ..." and so fails the
  // caller's comparison with a refusal sentence. Each refusal that passes through here is also
  // searched for the secret, so callers need no leak check of their own.
  std::string read_error(const fs::path& from, const CredentialSystem& system) {
    auto got = operator_credential(from, system);
    if (got) return "ok: " + std::string(got->view());
    EXPECT_EQ(got.error().find(secret), std::string::npos) << got.error();
    return got.error();
  }
  std::string read_error(const fs::path& from) {
    return read_error(from, CredentialSystem::real());
  }
};

TEST_F(OperatorCredential, PrivateFileInPrivateDirectoryIsRead) {
  auto got = operator_credential(home);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->view(), secret);
}

TEST_F(OperatorCredential, PathRequirementsEachHaveTheirSentence) {
  // Lies beside the hub home, not under it, so clearing the home does not clear it and the loop
  // has to remove it separately.
  const fs::path real_secrets = temp.root() / "elsewhere";
  struct Case {
    const char* what;
    // Changes the valid home on disk and returns the path to hand to the reader, which need not be
    // the fixture's own home.
    std::function<fs::path(OperatorCredential&)> arrange;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a relative home", [](OperatorCredential&) { return fs::path("relative/hub-home"); },
       "ZELPH_HUB_HOME must be an absolute path"},
      {"an empty home", [](OperatorCredential&) { return fs::path(); },
       "ZELPH_HUB_HOME must be an absolute path"},
      {"no credential file",
       [](OperatorCredential& t) {
         fs::remove(t.file);
         return t.home;
       },
       "the hub home holds no operator credential"},
      {"no hub home at all", [](OperatorCredential& t) { return t.home / "missing"; },
       "the hub home holds no operator credential"},
      {"the home named through a link",
       [](OperatorCredential& t) {
         // The home behind the link remains complete and private, so the way the path is named is
         // the only ground for refusal.
         fs::create_directory_symlink(t.home, t.home.parent_path() / "linked-home");
         return t.home.parent_path() / "linked-home";
       },
       not_canonical},
      {"secrets is a link to a private directory",
       [real_secrets](OperatorCredential& t) {
         // A rename keeps the directory's mode and owner, so the link's target would still pass
         // the privacy check; only the link in the path is wrong.
         fs::rename(t.secrets, real_secrets);
         fs::create_directory_symlink(real_secrets, t.secrets);
         return t.home;
       },
       not_canonical},
      {"the file is a link to a private file",
       [real_secrets](OperatorCredential& t) {
         // The rename on the next line needs an existing target directory, and the loop has just
         // removed this one.
         fs::create_directories(real_secrets);
         fs::rename(t.file, real_secrets / "credential.json");
         fs::create_symlink(real_secrets / "credential.json", t.file);
         return t.home;
       },
       not_canonical},
      {"a dot-dot on the way",
       [](OperatorCredential& t) { return t.home / ".." / t.home.filename(); }, not_canonical},
      {"secrets writable by the group",
       [](OperatorCredential& t) {
         set_mode(t.secrets, 0775);
         return t.home;
       },
       not_private_dir},
      {"secrets writable by others",
       [](OperatorCredential& t) {
         set_mode(t.secrets, 0757);
         return t.home;
       },
       not_private_dir},
      {"the credential is a directory",
       [](OperatorCredential& t) {
         fs::remove(t.file);
         fs::create_directory(t.file);
         // A new directory's mode depends on the umask and could be refused for its group or other
         // bits. With 0700 only the file type is left to refuse.
         set_mode(t.file, 0700);
         return t.home;
       },
       not_protected_file},
      {"the credential is a pipe",
       [](OperatorCredential& t) {
         fs::remove(t.file);
         // EXPECT is used because a fatal assertion returns void, which this lambda cannot do.
         // Opening a pipe that has no writer normally blocks, so a reader that waited in open
         // would hang here instead of failing.
         EXPECT_EQ(::mkfifo(t.file.c_str(), 0600), 0);
         return t.home;
       },
       not_protected_file},
      {"a second hard link",
       [](OperatorCredential& t) {
         // Mode, owner and content stay as they were; only the link count rises, from 1 to 2.
         fs::create_hard_link(t.file, t.secrets / "copy.json");
         return t.home;
       },
       not_protected_file},
      {"an empty file",
       [](OperatorCredential& t) {
         // The refusal comes from the file's status, before its content is parsed:
         // credential_record has a different sentence for empty bytes.
         wf::test::write_file(t.file, "", 0600);
         return t.home;
       },
       not_protected_file},
      {"a file of 16,385 bytes",
       [](OperatorCredential& t) {
         // Trailing blanks are allowed in a record, so the padded text is still a valid one and
         // its size, one byte over 16,384, is the only fault.
         std::string text = wf::test::credential_record_text(secret);
         text.resize(16385, ' ');
         wf::test::write_file(t.file, text, 0600);
         return t.home;
       },
       not_protected_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh, valid hub home.
    fs::remove_all(home);
    // Removing the home deletes a secrets link but not the directory it points to. A leftover
    // directory with content would make the next rename onto it fail.
    fs::remove_all(real_secrets);
    // Creating a symlink throws when the name is taken. fs::remove deletes the link itself, even
    // when it dangles, and does nothing when there is none.
    fs::remove(home.parent_path() / "linked-home");
    wf::test::write_operator_credential(home, secret);
    const fs::path from = c.arrange(*this);
    EXPECT_EQ(read_error(from), c.expected);
  }
}

TEST_F(OperatorCredential, ModesAcceptedAndRefused) {
  struct Case {
    unsigned dir_mode;
    unsigned file_mode;
    bool accepted;
  };
  // The directory may be readable and searchable by others but not writable by group or others:
  // 0755 & 022 is 0, while 0775 & 022 is 020. The file may have no group or other bit at all: 0640
  // & 077 is 040. The owner's own bits may vary, as 0400 and 0700 show.
  const Case cases[] = {
      {0700, 0600, true},  {0755, 0600, true},  {0711, 0400, true},  {0700, 0700, true},
      {0775, 0600, false}, {0757, 0600, false}, {0700, 0640, false}, {0700, 0604, false},
      {0700, 0601, false}, {0700, 0660, false}, {0770, 0600, false},
  };
  for (const auto& c : cases) {
    // The modes are printed in decimal: 0700 with 0600 shows as "448 384".
    SCOPED_TRACE(std::to_string(c.dir_mode) + " " + std::to_string(c.file_mode));
    // Both modes are set on every round because the rows share one home; otherwise a refused mode
    // would carry over into the next row.
    set_mode(secrets, c.dir_mode);
    set_mode(file, c.file_mode);
    auto got = operator_credential(home);
    // On an unexpected success the message says "read" and not the value, so the credential stays
    // out of the test output.
    EXPECT_EQ(got.has_value(), c.accepted) << (got ? "read" : got.error());
  }
}

TEST_F(OperatorCredential, ExactlyTheBoundIsRead) {
  std::string text = wf::test::credential_record_text(secret);
  // Pairs with the refused file of 16,385 bytes: together they fix the limit at 16,384 inclusive.
  // Line feeds after the closing brace do not spoil the record.
  text.resize(16384, '\n');
  wf::test::write_file(file, text, 0600);
  auto got = operator_credential(home);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->view(), secret);
}

TEST_F(OperatorCredential, WhatTheSystemTellsDecidesOwnershipAndFailures) {
  const auto me = static_cast<std::uint32_t>(::getuid());
  struct Case {
    const char* what;
    std::function<void(CredentialSystem&)> change;
    std::string expected;
  };
  // When the running user differs, directory and file both have the wrong owner, yet the
  // directory's sentence is expected: the directory is judged before the file.
  const std::vector<Case> cases = {
      {"the running user cannot be determined",
       [](CredentialSystem& s) { s.running_uid = [] { return std::optional<std::uint32_t>(); }; },
       "the running uid could not be determined"},
      {"another user runs the application",
       [me](CredentialSystem& s) { s.running_uid = [me] { return std::optional(me + 1); }; },
       not_private_dir},
      {"another user owns secrets",
       [me](CredentialSystem& s) {
         // The real lstat runs first and only the owner is altered, so type and mode remain true
         // and ownership alone decides.
         s.directory_status = [me](const char* path, struct stat* out) {
           const int rc = ::lstat(path, out);
           out->st_uid = me + 1;
           return rc;
         };
       },
       not_private_dir},
      {"the directory's metadata cannot be read",
       [](CredentialSystem& s) {
         // Failure is told by the return value alone and the struct stays unwritten. It has its
         // own sentence, separate from that of a directory that was read and found not private.
         s.directory_status = [](const char*, struct stat*) { return -1; };
       },
       "the operator credential directory is unreadable"},
      {"another user owns the file",
       [me](CredentialSystem& s) {
         // Takes a descriptor where the directory check takes a path: the file is judged after it
         // is opened, so the status belongs to the very file that will be read.
         s.file_status = [me](int fd, struct stat* out) {
           const int rc = ::fstat(fd, out);
           out->st_uid = me + 1;
           return rc;
         };
       },
       not_protected_file},
      {"the opened file's metadata cannot be read",
       [](CredentialSystem& s) { s.file_status = [](int, struct stat*) { return -1; }; },
       "the operator credential is unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CredentialSystem system = CredentialSystem::real();
    // Must come before the change: set afterwards, it would undo the first two cases, which
    // replace this same function.
    system.running_uid = [me] { return std::optional(me); };
    c.change(system);
    EXPECT_EQ(read_error(home, system), c.expected);
  }
}

TEST_F(OperatorCredential, TheFileIsReadAfreshForEveryRequest) {
  auto first = operator_credential(home);
  ASSERT_TRUE(first.has_value()) << first.error();
  // Replaces the record while the first result is still held, so a value cached by path would show
  // up as the old credential.
  wf::test::write_operator_credential(home, "a-new-credential");
  auto second = operator_credential(home);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->view(), "a-new-credential");
}

TEST(CredentialRecord, BytesThatAreNotAUsableRecord) {
  const std::string not_record = "the operator credential file is not a credential record";
  const std::string unsupported = "the operator credential record has an unsupported version";
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // A std::string is needed because the rows below join it to literals with +, which two character
  // pointers do not support.
  const std::string s = secret;
  // The size is checked before parsing, since 16,385 blanks get the size sentence. A repeated key
  // is refused even when both values agree. A version of the wrong type makes the bytes no record,
  // while an unknown version string, or an empty credential, gives the unsupported sentence.
  const std::vector<Case> cases = {
      {"", "the operator credential file is empty"},
      {std::string(16385, ' '), "the operator credential exceeds its bounded size"},
      {s, not_record},
      {"{\"schemaVersion\":\"zelph.operator-credential/1\",\"credential\":\"" + s + "\"",
       not_record},
      {"{\"schemaVersion\":\"zelph.operator-credential/1\",\"credential\":\"" + s + "\"} x",
       not_record},
      {"{\"schemaVersion\":\"zelph.operator-credential/1\"}", not_record},
      {"{\"credential\":\"" + s + "\"}", not_record},
      {"{\"schemaVersion\":\"zelph.operator-credential/1\",\"credential\":\"" + s +
           "\",\"credential\":\"" + s + "\"}",
       not_record},
      {"{\"schemaVersion\":\"zelph.operator-credential/1\",\"credential\":7}", not_record},
      {"{\"schemaVersion\":1,\"credential\":\"" + s + "\"}", not_record},
      {"[\"zelph.operator-credential/1\",\"" + s + "\"]", not_record},
      {"{\"schemaVersion\":\"zelph.operator-credential/2\",\"credential\":\"" + s + "\"}",
       unsupported},
      {"{\"schemaVersion\":\"zelph.operator-credential/1\",\"credential\":\"\"}", unsupported},
  };
  for (const auto& c : cases) {
    // Keeps the 16,385 blanks out of the trace; on the empty input substr(0, 80) is valid and
    // gives an empty string.
    SCOPED_TRACE(c.bytes.substr(0, 80));
    auto got = credential_record(c.bytes);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.expected);
    // Most rows contain the secret, so a parser message that quoted its input would be caught
    // here.
    EXPECT_EQ(got.error().find(secret), std::string::npos);
  }
}

TEST(CredentialRecord, ExtraKeysAndWhiteSpaceAreAccepted) {
  auto got = credential_record(
      " {\"note\":{\"a\":[1]},\"credential\":\"tok en\\u00e9\","
      "\"schemaVersion\":\"zelph.operator-credential/1\"}\n\n");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->view(), "tok en\xc3\xa9");
}

TEST(SecretText, MovingLeavesNothingBehind) {
  // Common std::string implementations keep so short a text inside the object, where a move copies
  // the characters, and the standard does not promise an empty source. SecretText has to empty it
  // itself.
  wf::hub::SecretText first(std::string("short"));
  wf::hub::SecretText second(std::move(first));
  EXPECT_EQ(second.view(), "short");
  EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move): the point of the test
  wf::hub::SecretText third;
  // Goes through move assignment, which is separate code from the move constructor used above.
  third = std::move(second);
  EXPECT_EQ(third.view(), "short");
  EXPECT_TRUE(second.empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
