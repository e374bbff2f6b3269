// The private policy store on real files in a private home: reads and commits, the digest of
// the record's exact bytes (compared with sha256sum), a tamper matrix of linked, widened,
// hard-linked, wrongly locked, empty and oversized entries, and the all-off recovery of a
// damaged store whose later commits keep its incarnation.

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "core/json_text.hpp"
#include "support/temp_home.hpp"
#include "vistrel_policy/policy_operations.hpp"
#include "vistrel_policy/recovery.hpp"

namespace {

namespace fs = std::filesystem;
namespace vp = wf::vistrel_policy;
using wf::test::read_file;
using wf::test::write_file;

// Each test works on its own home folder. Since store() builds a new FileStore at every call,
// nothing is carried between calls in memory: whatever a later read or commit knows, it found in
// the files.
class PolicyStore : public ::testing::Test {
 protected:
  fs::path dir() const { return home.personal_dir() / "config" / "vistrel"; }
  fs::path record() const { return dir() / "policy.json"; }
  fs::path lock() const { return dir() / "vistrel-policy.lock"; }
  vp::FileStore store() const { return vp::FileStore(dir()); }

  // Saves the choices over the current version, as the page does after a preview.
  vp::PolicyResult<vp::PolicyView> save(const vp::PolicyInput& choices) {
    // The version just read becomes the version commit_policy must match. When the read fails, its
    // error is returned as it stands and commit_policy is not reached, so on a refused store
    // save() gives the same code and message as read_error().
    auto current = store().read();
    if (!current) return std::unexpected(current.error());
    auto normalized = vp::normalize_policy(choices);
    if (!normalized) return std::unexpected(normalized.error());
    // The raw choices go in together with the digest of the card drawn from their normalized form.
    // The two have to describe the same policy, because a card made from other choices is refused
    // as stale.
    return vp::commit_policy(store(), current->version, choices,
                             vp::render_card(*normalized).sha256, true);
  }
  vp::PolicyInput microphone_on() const {
    vp::PolicyInput p;
    p.microphone_allowed = true;
    return p;
  }
  // The error of a read as "code: message".
  std::string read_error() const {
    // Folding success into the plain word "read" lets the case tables below hold good and refused
    // outcomes in one string column.
    auto r = store().read();
    return r ? std::string("read") : r.error().code + ": " + r.error().message;
  }

  wf::test::TempHome home;
};

// Asks the system tool for a digest that does not depend on the program's own hashing. The tool
// prints 64 hex digits, then the file name, so the first 64 bytes are the digest. The path stands
// between single quotes and must not contain one itself. If the pipe cannot be opened the result
// is empty, and the comparison in the test fails.
std::string sha256sum(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  char buffer[128] = {};
  const std::size_t n = fread(buffer, 1, 64, pipe);
  pclose(pipe);
  return std::string(buffer, n);
}

TEST_F(PolicyStore, AMissingStoreReadsAllOffAndIsNotCreatedByReading) {
  auto view = store().read();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->state, vp::PolicyView::State::missing);
  // Revision 0 with the word "missing" in place of a digest is the version of a store that does
  // not exist yet. A first commit has to name exactly this pair.
  EXPECT_EQ(view->version, (vp::PolicyVersion{0, "missing"}));
  // The comparison is on the whole text, so a renamed, added or reordered key fails here as surely
  // as a changed value. With no policy stored, each of the six effective features reports its own
  // disabled code.
  EXPECT_EQ(wf::json::Ordered(vp::write_view(*view)).dump(),
            R"({"state":"missing","version":{"revision":0,"fileSha256":"missing"},"configured":)"
            R"({"mediaDestinationGrants":[],"microphoneAllowed":false,"roomAudience":{"kind":"nobody"},)"
            R"("dailyGenerationMicroCredits":0,"generatorAllowlist":[]},"effective":{"media":{"available":false,)"
            R"("code":"vistrel_media_disabled"},"microphone":{"available":false,"code":"vistrel_microphone_disabled"},)"
            R"("rooms":{"available":false,"code":"vistrel_rooms_disabled"},"budget":{"available":false,)"
            R"("code":"vistrel_budget_disabled"},"generators":{"available":false,"code":"vistrel_generators_disabled"},)"
            R"("live":{"available":false,"code":"vistrel_live_disabled"}}})");
  // A read must leave no trace, not even the folder; otherwise looking at an absent policy would
  // change what the next caller finds.
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(PolicyStore, TheFirstCommitMakesAPrivateStoreAndItsDigestIsSha256sumOfTheFile) {
  auto saved = save(microphone_on());
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->version.revision, 1u);
  // The stored digest is checked twice, against the system tool and then against sha256_hex over
  // the bytes read back. A mistake in the program's own hashing would pass the second check but
  // not the first.
  EXPECT_EQ(saved->version.file_sha256, sha256sum(record()));
  EXPECT_EQ(saved->version.file_sha256, vp::sha256_hex(read_file(record())));
  EXPECT_EQ(wf::test::mode_of(dir()), 0700u);
  // The parent folder is also made by the first commit and must be as private as the store folder
  // inside it.
  EXPECT_EQ(wf::test::mode_of(home.personal_dir() / "config"), 0700u);
  EXPECT_EQ(wf::test::mode_of(record()), 0600u);
  EXPECT_EQ(read_file(lock()), "zelph.vistrel-policy-lock/1\n");
  // The exact text matters because the version's digest is taken over these bytes. A change of
  // indentation, key order or the final line feed would give the same policy another version.
  EXPECT_EQ(read_file(record()),
            "{\n  \"schemaVersion\": \"zelph.vistrel-policy/1\",\n  \"revision\": 1,\n  \"policy\": {\n"
            "    \"mediaDestinationGrants\": [],\n    \"microphoneAllowed\": true,\n"
            "    \"roomAudience\": {\n      \"kind\": \"nobody\"\n    },\n"
            "    \"dailyGenerationMicroCredits\": 0,\n    \"generatorAllowlist\": []\n  }\n}\n");
  auto again = store().read();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->version, saved->version);
  EXPECT_TRUE(again->configured.microphone_allowed);
  // The next commit counts up and changes the digest.
  auto second = save(vp::all_off_choices());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->version.revision, 2u);
  EXPECT_EQ(second->version.file_sha256, sha256sum(record()));
  EXPECT_NE(second->version.file_sha256, saved->version.file_sha256);
}

TEST_F(PolicyStore, TheCommitChecksRunBeforeTheStoreIsTouched) {
  // Nothing has been stored in this test, so this is the version a correct commit would name. The
  // cases depart from it, or from the right card, by what their name says.
  const vp::PolicyVersion missing{0, "missing"};
  const std::string card = vp::render_card(vp::all_off_choices()).sha256;
  // The same digest with its letters raised. Digests are compared as text, so this spelling of the
  // right value must still be refused.
  std::string upper = card;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  struct Case {
    const char* name;
    vp::PolicyVersion expected;
    std::string card;
    bool acknowledged;
    const char* code;
  };
  // The first case is wrong in two ways, and its wanted code shows that acknowledgement is checked
  // before the card. The last one has the right card and differs from the stored state in the
  // revision alone, 1 against 0.
  const Case cases[] = {
      {"not acknowledged, bad digest", missing, "x", false, "vistrel_policy_acknowledgement_required"},
      {"upper-case digest", missing, upper, true, "vistrel_policy_card_stale"},
      {"prefixed digest", missing, "sha256:" + card, true, "vistrel_policy_card_stale"},
      {"another card", missing, vp::render_card(microphone_on()).sha256, true, "vistrel_policy_card_stale"},
      {"stale version", {1, "missing"}, card, true, "vistrel_policy_stale"},
  };
  // The cases share one untouched home, so the single check after the loop covers them together:
  // had one of them created the folder, it would still be there.
  for (const auto& c : cases) {
    auto r = vp::commit_policy(store(), c.expected, vp::all_off_choices(), c.card, c.acknowledged);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code, c.code) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir())) << "a failure before the lock changes nothing on disk";
}

TEST_F(PolicyStore, TamperMatrix) {
  // A real commit lays down the folder, the lock and the record. Its bytes are kept as the
  // starting point to which restore() returns before every case.
  ASSERT_TRUE(save(microphone_on()));
  const std::string good = read_file(record());
  // The lock file answers to this same rule and message, as the 29-byte lock case shows, although
  // the text speaks of the policy file.
  const std::string rule =
      "vistrel_policy_unsafe_path: the Vistrel policy file must be a bounded mode-0600 ordinary "
      "single-link file owned by this user";
  // Puts the store back in an order that matters. A linked folder is undone first, because the
  // later steps go through dir(). The files are removed and written anew rather than overwritten,
  // so a hard link is left behind with the old file and a symbolic link is not written through.
  // Setting the folder to exactly 0700 at the end also clears the sticky bit.
  auto restore = [&] {
    if (fs::is_symlink(dir())) {
      fs::remove(dir());
      fs::rename(dir().string() + "-real", dir());
    }
    // This has an effect after the case that gives the folder to another user, which needs the
    // superuser; otherwise the owner is already right.
    ASSERT_EQ(chown(dir().c_str(), geteuid(), getegid()), 0);
    fs::remove(record());
    write_file(record(), good, 0600);
    fs::remove(lock());
    write_file(lock(), "zelph.vistrel-policy-lock/1\n", 0600);
    fs::permissions(dir(), fs::perms::owner_all);
  };
  // A record of exactly `size` bytes: the good record padded with trailing white space.
  auto sized = [&](std::size_t size) {
    std::string bytes = good;
    // JSON allows white space after the document, so the length changes while the policy stays the
    // same. The wanted size must be larger than the good record, or resize would cut it short.
    bytes.resize(size, ' ');
    return bytes;
  };
  struct Case {
    const char* name;
    std::function<void()> tamper;
    std::string wanted;
  };
  // Sizes are tried on both sides of their limits. A record of 65,536 bytes reads, while 65,537
  // breaks the file rule. An empty record passes that rule and is refused later, with a message of
  // its own.
  const std::vector<Case> cases = {
      {"symbolic-linked folder",
       [&] {
         // The files behind the link keep their right contents and modes, so the link itself is
         // the one thing left to refuse.
         fs::rename(dir(), dir().string() + "-real");
         fs::create_directory_symlink(dir().string() + "-real", dir());
       },
       "vistrel_policy_unsafe_path: the Vistrel policy directory is not a real directory"},
      {"group-readable folder", [&] { fs::permissions(dir(), fs::perms(0750)); },
       "vistrel_policy_unsafe_path: the Vistrel policy directory must be a real mode-0700 directory owned by this user"},
      {"sticky bit is fine", [&] { fs::permissions(dir(), fs::perms(01700)); }, "read"},
      // Only the superuser can hand a folder to another user; elsewhere the folder stays ours.
      {"folder of another user", [&] { ASSERT_EQ(chown(dir().c_str(), geteuid() == 0 ? 65534 : geteuid(), -1), 0); },
       geteuid() == 0
           ? "vistrel_policy_unsafe_path: the Vistrel policy directory must be a real mode-0700 directory owned by this user"
           : "read"},
      {"hard-linked record", [&] { fs::create_hard_link(record(), dir() / "second-name"); }, rule},
      {"record linked to a private copy",
       [&] {
         // The link's target is a good record with mode 0600, which proves that a link is refused
         // for being a link and not for what it leads to.
         write_file(dir() / "copy.json", good, 0600);
         fs::remove(record());
         fs::create_symlink(dir() / "copy.json", record());
       },
       "vistrel_policy_unsafe_path: the Vistrel policy path is not an ordinary file"},
      {"group-readable record", [&] { fs::permissions(record(), fs::perms(0640)); }, rule},
      {"lock of 29 bytes", [&] { write_file(lock(), "zelph.vistrel-policy-lock/1\n\n"); }, rule},
      {"lock without its line feed", [&] {
         // The right lock text is 28 bytes. This one has 27, passes the file rule and fails on its
         // contents, whereas the 29-byte case is already stopped by the file rule.
         fs::remove(lock());
         write_file(lock(), "zelph.vistrel-policy-lock/1", 0600);
       },
       "vistrel_policy_unsafe_path: the permanent policy lock has unexpected contents"},
      {"lock removed", [&] { fs::remove(lock()); },
       "vistrel_policy_invalid: the policy exists without its permanent lock file"},
      {"record removed", [&] { fs::remove(record()); },
       "vistrel_policy_invalid: the initialized policy record is missing"},
      {"empty record", [&] { write_file(record(), ""); },
       "vistrel_policy_invalid: the policy must be a non-empty record no larger than 64 KiB"},
      {"record at its bound", [&] { write_file(record(), sized(65'536)); }, "read"},
      {"record one byte over", [&] { write_file(record(), sized(65'537)); }, rule},
      {"trailing text", [&] { write_file(record(), good + "x"); },
       "vistrel_policy_invalid: the policy is not a closed Vistrel record"},
  };
  for (const auto& c : cases) {
    // Restoring before each case rather than after it also undoes the commits made below: where
    // the store reads, save() has replaced the record with a later revision.
    restore();
    c.tamper();
    EXPECT_EQ(read_error(), c.wanted) << c.name;
    // A commit refuses the same store; a record at its bound is there to be replaced.
    auto committed = save(vp::all_off_choices());
    // The wanted text doubles as the expected fate of the commit: a store that reads must also
    // accept one, and a store that is refused must not.
    if (c.wanted == "read") EXPECT_TRUE(committed) << c.name;
    else EXPECT_FALSE(committed) << c.name;
    // restore() does not know about these two extra names, so they are cleared here. Removing a
    // name that is not there is no error.
    fs::remove(dir() / "second-name");
    fs::remove(dir() / "copy.json");
  }
}

TEST_F(PolicyStore, StoredRecordsAreCheckedWholly) {
  ASSERT_TRUE(save(microphone_on()));
  const std::string policy_all_off =
      R"({"mediaDestinationGrants":[],"microphoneAllowed":false,"roomAudience":{"kind":"nobody"},"dailyGenerationMicroCredits":0,"generatorAllowlist":[]})";
  // The third group starts with 4, which marks a version 4 UUID. The case with 169f in that place
  // is otherwise the same identifier and is refused for its version digit.
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // Well-formed grants are not enough. Stored choices must already be in the form normalization
  // gives, and a read refuses them rather than rearranging them quietly.
  const std::string unsorted =
      R"({"mediaDestinationGrants":[{"kind":"room","id":"b","label":"B","route":"directSealed"},)"
      R"({"kind":"device","id":"a","label":"A","route":"directSealed"}],"microphoneAllowed":false,)"
      R"("roomAudience":{"kind":"nobody"},"dailyGenerationMicroCredits":0,"generatorAllowlist":[]})";
  struct Case {
    std::string text;
    std::string message;  // empty: read
  };
  // The first three rows read: trailing white space, the members as an array in fixed order, and
  // an upper-case UUID in braces. Schema 1 as an object must not carry the incarnation member,
  // even as null, while schema 2 must have it. Revisions 0 and 9007199254740992, which is 2 to the
  // power 53, lie just outside the range. An unknown member and a repeated one are both refused.
  const std::vector<Case> cases = {
      {R"({"schemaVersion":"zelph.vistrel-policy/1","revision":3,"policy":)" + policy_all_off + "}\n\n ", ""},
      {R"(["zelph.vistrel-policy/1",3,null,)" + policy_all_off + "]", ""},
      {R"({"schemaVersion":"zelph.vistrel-policy/2","revision":1,"recoveryIncarnationId":"{)" +
           std::string("0F8FAD5B-D9CB-469F-A165-70867728950E") + R"(}","policy":)" + policy_all_off + "}",
       ""},
      {R"({"schemaVersion":"zelph.vistrel-policy/1","revision":1,"recoveryIncarnationId":null,"policy":)" +
           policy_all_off + "}",
       "the policy schema and recovery incarnation are not supported"},
      {R"({"schemaVersion":"zelph.vistrel-policy/2","revision":1,"recoveryIncarnationId":"0f8fad5b-d9cb-169f-a165-70867728950e","policy":)" +
           policy_all_off + "}",
       "the policy schema and recovery incarnation are not supported"},
      {R"({"schemaVersion":"zelph.vistrel-policy/2","revision":1,"policy":)" + policy_all_off + "}",
       "the policy schema and recovery incarnation are not supported"},
      {R"({"schemaVersion":"zelph.vistrel-policy/1","revision":0,"policy":)" + policy_all_off + "}",
       "the policy revision is outside the safe integer range"},
      {R"({"schemaVersion":"zelph.vistrel-policy/1","revision":9007199254740992,"policy":)" + policy_all_off + "}",
       "the policy revision is outside the safe integer range"},
      {R"({"schemaVersion":"zelph.vistrel-policy/1","revision":1,"policy":)" + unsorted + "}",
       "the policy record is not normalized"},
      {R"({"schemaVersion":"zelph.vistrel-policy/1","revision":1,"extra":1,"policy":)" + policy_all_off + "}",
       "the policy is not a closed Vistrel record"},
      {R"({"schemaVersion":"zelph.vistrel-policy/1","revision":1,"revision":1,"policy":)" + policy_all_off + "}",
       "the policy is not a closed Vistrel record"},
      {R"({"schemaVersion":"zelph.vistrel-policy/2","revision":1,"recoveryIncarnationId":")" + id +
           R"(","policy":{"mediaDestinationGrants":[],"microphoneAllowed":false,"roomAudience":{"kind":"nobody"},"dailyGenerationMicroCredits":9007199254740992,"generatorAllowlist":[]}})",
       "the daily generation ceiling exceeds the safe integer range"},
  };
  for (const auto& c : cases) {
    // Just the record's text changes from case to case; the lock stays the one the first commit
    // made. A refusal can therefore be put down to the text.
    write_file(record(), c.text);
    EXPECT_EQ(read_error(), c.message.empty() ? "read" : "vistrel_policy_invalid: " + c.message) << c.text;
  }
  // The last revision reads, but nothing can follow it.
  write_file(record(), R"({"schemaVersion":"zelph.vistrel-policy/1","revision":9007199254740991,"policy":)" +
                           policy_all_off + "}");
  // This revision is 2 to the power 53 minus 1. The next would be 9007199254740992, which the
  // table above shows to be unreadable, so the commit has to stop instead of writing a record that
  // locks its owner out.
  auto top = store().read();
  ASSERT_TRUE(top);
  auto exhausted = vp::commit_policy(store(), top->version, vp::all_off_choices(),
                                     vp::render_card(vp::all_off_choices()).sha256, true);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().message, "the policy revision is exhausted");
}

TEST_F(PolicyStore, AHeldLockMakesOthersBusyAndSixtyFourStagingNamesStopWrites) {
  ASSERT_TRUE(save(microphone_on()));
  {
    // A flock lock belongs to the open file description, so this second opening conflicts with the
    // store's own even inside one process. That lets the test play both parties without a child
    // process.
    const int held = open(lock().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    auto r = store().read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "vistrel_policy_busy");
    // Closing the descriptor releases the lock. Without it the save further down would end as busy
    // and not reach the staging names.
    close(held);
  }
  // Staging names carry the process id and a number, so using this process's id for 0 to 63 takes
  // the 64 names a commit tries. The error wanted below comes from the commit, which shows that
  // such leftovers do not disturb the read before it.
  for (int n = 0; n < 64; ++n) {
    write_file(dir() / (".policy-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp"), "", 0600);
  }
  auto r = save(vp::all_off_choices());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "vistrel_policy_unwritable");
  EXPECT_EQ(r.error().message, "a unique policy staging path could not be allocated");
}

TEST_F(PolicyStore, ADamagedStoreIsRecoveredAndLaterCommitsKeepItsIncarnation) {
  ASSERT_TRUE(save(microphone_on()));
  write_file(record(), "{");
  auto preview = vp::preview_recovery(store());
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->observation.damage, vp::RecoveryDamage::invalidPrivateRecord);
  // Recovery writes digests with the "sha256:" prefix, while an ordinary commit uses bare hex and
  // refuses a prefixed card. The two forms cannot be exchanged.
  EXPECT_EQ(preview->observation.file_sha256, "sha256:" + vp::sha256_hex("{"));
  EXPECT_TRUE(preview->card.rendered.starts_with(
      "Vistrel policy all-off recovery\n\nObserved damage: the private bounded policy record is malformed.\n"
      "Observed policy bytes: sha256:" + vp::sha256_hex("{") + ".\nRecovery review: " +
      vp::format_uuid(preview->review_id) + ".\n\nThis replaces the damaged record with these complete all-off choices:\n\n" +
      vp::render_card(vp::all_off_choices()).rendered + "\nRecovery invalidates"));
  EXPECT_EQ(preview->card.sha256, "sha256:" + vp::sha256_hex(preview->card.rendered));
  auto second = vp::preview_recovery(store());
  ASSERT_TRUE(second);
  // A new id is drawn for each preview, and the id is part of the card's text. Two previews of the
  // same damage therefore have different card digests.
  EXPECT_NE(second->review_id, preview->review_id);
  EXPECT_NE(second->card.sha256, preview->card.sha256);

  // Acknowledgement first, then the shape, then the card.
  auto unacknowledged = vp::commit_recovery(store(), {vp::RecoveryDamage::invalidPrivateRecord, "junk"},
                                            preview->review_id, "junk", false);
  EXPECT_EQ(unacknowledged.error().code, "vistrel_policy_acknowledgement_required");
  std::string upper = preview->card.sha256;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // An upper-case digest fails the shape check and is reported as recovery_stale, where
  // commit_policy answers card_stale for the same slip.
  EXPECT_EQ(vp::commit_recovery(store(), preview->observation, preview->review_id, upper, true).error().code,
            "vistrel_policy_recovery_stale");
  // Both values are well formed but come from different previews. The digest belongs to the first
  // card and the id to the second, so the card check refuses the pair.
  EXPECT_EQ(vp::commit_recovery(store(), preview->observation, second->review_id, preview->card.sha256, true)
                .error()
                .code,
            "vistrel_policy_card_stale");

  // The first review still commits after a second was taken.
  auto recovered = vp::commit_recovery(store(), preview->observation, preview->review_id, preview->card.sha256, true);
  ASSERT_TRUE(recovered) << recovered.error().message;
  // Counting starts again at 1, the same number the store had before it was damaged. The revision
  // alone cannot tell the two histories apart; the incarnation id in the record can.
  EXPECT_EQ(recovered->version.revision, 1u);
  EXPECT_EQ(recovered->version.file_sha256, sha256sum(record()));
  auto stored = wf::json::parse(read_file(record()));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["schemaVersion"], "zelph.vistrel-policy/2");
  const std::string incarnation = (*stored)["recoveryIncarnationId"];
  EXPECT_TRUE(vp::version4(*vp::parse_uuid(incarnation)));
  // The second preview was valid when taken, but the damage it observed has since been replaced.
  // Its commit must not reset the store a second time.
  auto again = vp::commit_recovery(store(), second->observation, second->review_id, second->card.sha256, true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, "vistrel_policy_recovery_stale");
  EXPECT_EQ(again.error().message, "the damaged policy state changed after review");
  EXPECT_EQ(vp::preview_recovery(store()).error().code, "vistrel_policy_recovery_not_required");

  // Ordinary commits, revision 2 with the microphone on and revision 3 all off, have to carry
  // schema 2 and the incarnation id forward from the record they replace.
  for (std::uint64_t revision = 2; revision <= 3; ++revision) {
    auto saved = save(revision == 2 ? microphone_on() : vp::all_off_choices());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->version.revision, revision);
    auto later = wf::json::parse(read_file(record()));
    EXPECT_EQ((*later)["schemaVersion"], "zelph.vistrel-policy/2");
    EXPECT_EQ((*later)["recoveryIncarnationId"], incarnation);
  }
}

TEST_F(PolicyStore, RecoveryAnswersForEveryStoreState) {
  // Gives the damage name when recovery is offered and the error code when it is not, so each
  // state below is checked against one string. The states build on one another, so their order
  // matters.
  auto code_of = [&] {
    auto r = vp::preview_recovery(store());
    return r ? std::string(vp::damage_name(r->observation.damage)) : r.error().code;
  };
  EXPECT_EQ(code_of(), "vistrel_policy_recovery_not_required");
  fs::create_directories(dir());
  fs::permissions(dir(), fs::perms::owner_all);
  EXPECT_EQ(code_of(), "vistrel_policy_recovery_not_required");
  // A damaged record without its lock cannot be recovered. Adding the lock two lines below turns
  // the same single byte into recoverable damage.
  write_file(record(), "{", 0600);
  EXPECT_EQ(code_of(), "vistrel_policy_recovery_unrecoverable");
  write_file(lock(), "zelph.vistrel-policy-lock/1\n", 0600);
  EXPECT_EQ(code_of(), "invalidPrivateRecord");
  // The text is cut short, yet it names a schema this program does not support. Recovery declines
  // to replace it, unlike the plain malformed record above.
  write_file(record(), R"({"schemaVersion":"zelph.vistrel-policy/3","revision":)");
  EXPECT_EQ(code_of(), "vistrel_policy_recovery_unrecoverable");
  // With the member given twice, the supported value in second place does not hide the unsupported
  // one in first place.
  write_file(record(), R"({"schemaVersion":"zelph.vistrel-policy/3","schemaVersion":"zelph.vistrel-policy/1"})");
  EXPECT_EQ(code_of(), "vistrel_policy_recovery_unrecoverable");
  // Neither a number at the top level nor a string in a nested object counts as naming another
  // schema, so this is ordinary damage.
  write_file(record(), R"({"schemaVersion":3,"nested":{"schemaVersion":"other"}})");
  EXPECT_EQ(code_of(), "invalidPrivateRecord");
  write_file(record(), "");
  EXPECT_EQ(code_of(), "invalidPrivateRecord");
  fs::remove(record());
  auto missing = vp::preview_recovery(store());
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->observation.file_sha256, "missing");
  EXPECT_NE(missing->card.rendered.find("\nObserved damage: the initialized policy record is missing.\n"),
            std::string::npos);
  // The text has the right length, 28 bytes, and differs in its last digit. The message then holds
  // the code of the underlying store error instead of a sentence.
  write_file(lock(), "zelph.vistrel-policy-lock/2\n");
  auto bad_lock = vp::preview_recovery(store());
  ASSERT_FALSE(bad_lock);
  EXPECT_EQ(bad_lock.error().code, "vistrel_policy_recovery_unrecoverable");
  EXPECT_EQ(bad_lock.error().message, "vistrel_policy_unsafe_path");
}

}  // namespace
