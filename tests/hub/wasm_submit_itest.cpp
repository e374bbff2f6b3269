// Putting work on the pool against the stand-in hub over TLS: the exact requests of a
// WebAssembly run and of the connect-and-test job, in order, with their bodies; the bounds
// that stop a call before anything is sent; and the hub's refusal at each step.

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "hub/commands.hpp"
#include "core/encoding.hpp"
#include "hub/hub_requests.hpp"
#include "support/hub_home.hpp"
#include "support/table_command.hpp"

namespace {

using wf::json::Value;
using wf::test::HubAnswer;
using wf::test::HubKit;

constexpr const char* modules_path = "/v1/operator/workload-modules";
constexpr const char* workloads_path = "/v1/operator/workloads";
constexpr const char* artifacts_path = "/v1/operator/artifacts";
constexpr const char* wasm_groups_path = "/v1/operator/job-groups";
constexpr const char* wasm_group_id = "7d1e0f52-3c9a-4b6e-8f21-0a5d9c4e7b13";
const std::string wasm_pool_id(wf::test::test_pool_id);

Value body_of(const wf::test::HubRequestLog& request) { return Value::parse(request.body); }

// A hub that registers everything and accepts the group.
void accept_everything(HubKit& kit) {
  // The digest in this answer matches no module. The command must report the digest it computed
  // from the bytes itself, and a test would show this word if it took the hub's.
  kit.hub.on("POST", modules_path, HubAnswer::json(201, {{"digest", "ignored"}}));
  // `workloadId` is the one value here that a later request needs: the job group has to name it.
  kit.hub.on("POST", workloads_path,
             HubAnswer::json(201, {{"existing", false}, {"workloadId", "wl-7"}}));
  kit.hub.on("POST", artifacts_path, HubAnswer::json(201, Value::object()));
  kit.hub.on("POST", wasm_groups_path, HubAnswer::json(202, {{"groupId", wasm_group_id}}));
}

// Without a name the argument is still present, as JSON null, which the command treats as no name
// given.
Value submit_args(const std::string& module_base64, const Value& inputs, const Value& name = nullptr) {
  return Value{{"moduleBase64", module_base64}, {"inputs", inputs}, {"name", name}};
}

// Gives method and path in the order the hub logged them, so that one comparison checks both which
// requests were sent and their sequence.
std::vector<std::string> paths_of(const HubKit& kit) {
  std::vector<std::string> paths;
  for (const auto& request : kit.hub.requests()) paths.push_back(request.method + " " + request.path);
  return paths;
}

// The failing `ASSERT_TRUE` leaves only this helper, not the test that called it. It keeps `get`
// from running on a value that is not a string.
void expect_key(const Value& key, const std::string& prefix) {
  ASSERT_TRUE(key.is_string());
  // The command runs inside the test process, so the last part of the key is this process's own
  // id. With the id 4242 a fitting key is `wendlefax-wasm-17-4242`.
  const std::regex form(prefix + "-[0-9]+-" + std::to_string(::getpid()));
  EXPECT_TRUE(std::regex_match(key.get<std::string>(), form)) << key;
}

TEST(WasmSubmit, TwoInputsGoAsModuleWorkloadArtifactsThenTheGroup) {
  HubKit kit;
  accept_everything(kit);
  // The length has to be given: the literal begins with a zero byte, and without the 8 the string
  // would end there and be empty.
  const std::string module_bytes = std::string("\0asm\x01\0\0\0", 8) + "module body";
  // The module text keeps a line break the decoder skips: the hub gets the text as given.
  std::string module_text = ::wf::base64_encode(module_bytes);
  // The break goes in after the first four characters, between two base64 groups.
  module_text.insert(4, "\n");
  const std::string first = "first input";
  const std::string second(3000, 'x');
  const Value inputs = Value::array({Value::array({"a.txt", ::wf::base64_encode(first)}),
                                     Value::array({"b.bin", ::wf::base64_encode(second)})});

  auto answer = wf::test::run_hub_command("hub_wasm_submit", submit_args(module_text, inputs));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Taken over the decoded bytes, so the line break in the text has no influence on it.
  const std::string module_digest = ::wf::sha256_digest(module_bytes);
  // Twelve characters of the digest, from position 7 on, make the default name. The same module
  // bytes therefore get the same workload name on each run.
  const std::string name = "personal.wasm-" + module_digest.substr(7, 12);
  EXPECT_EQ(*answer, (Value{{"body", {{"groupId", wasm_group_id}}},
                            {"httpStatus", 202},
                            {"moduleDigest", module_digest},
                            {"workloadExisting", false},
                            {"workloadId", "wl-7"},
                            {"workloadName", name}}));

  // The order follows from what each request refers to: the workload names the module's digest,
  // and the group names the workload's id and the digests of both inputs. Each input is an
  // artifact request of its own.
  EXPECT_EQ(paths_of(kit), (std::vector<std::string>{
                               std::string("POST ") + modules_path,
                               std::string("POST ") + workloads_path,
                               std::string("POST ") + artifacts_path,
                               std::string("POST ") + artifacts_path,
                               std::string("POST ") + wasm_groups_path,
                           }));
  auto requests = kit.hub.requests();
  // Stops the test here if a request is missing, since the checks below index up to 4.
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header_values("Authorization"),
              std::vector<std::string>{"Bearer " + std::string(wf::test::test_credential)});
  }
  EXPECT_EQ(body_of(requests[0]), (Value{{"dataBase64", module_text}, {"digest", module_digest}}));
  // Keys go on the wire in sorted order.
  EXPECT_EQ(requests[0].body, wf::json::compact(Value{{"dataBase64", module_text}, {"digest", module_digest}}));
  // The workload is tied to the module by its digest and to the pool of the configuration. The
  // memory is 128 MiB and the storage 16 MiB, written in bytes; a change to any of these limits in
  // the command has to be made here too.
  EXPECT_EQ(
      body_of(requests[1]),
      (Value{{"allowedArchitectures", {"x86_64", "aarch64"}},
             {"allowedOperatingSystems", {"linux", "windows", "macos"}},
             {"dataClassification", "internal"},
             {"maxRuntimeSeconds", 300},
             {"moduleDigest", module_digest},
             {"name", name},
             {"poolId", wasm_pool_id},
             {"resources",
              {{"cpuLogicalCores", 1}, {"memoryBytes", 134217728}, {"storageBytes", 16777216}}},
             {"version", "1.0.0"}}));
  // Artifacts are sent in the order of the inputs, and the file names `a.txt` and `b.bin` appear
  // in none of the bodies.
  EXPECT_EQ(body_of(requests[2]), (Value{{"dataBase64", ::wf::base64_encode(first)},
                                         {"dataClassification", "internal"},
                                         {"digest", ::wf::sha256_digest(first)}}));
  EXPECT_EQ(body_of(requests[3]), (Value{{"dataBase64", ::wf::base64_encode(second)},
                                         {"dataClassification", "internal"},
                                         {"digest", ::wf::sha256_digest(second)}}));
  Value group = body_of(requests[4]);
  // The key differs from run to run, so its form is checked first and it is then removed; what
  // remains can be compared exactly.
  expect_key(group["idempotencyKey"], "wendlefax-wasm");
  group.erase("idempotencyKey");
  // Shards keep the order of the inputs. Sizes count decoded bytes, not base64 text: 11 for the
  // first and 3000 for the second.
  EXPECT_EQ(group, (Value{{"poolId", wasm_pool_id},
                          {"shards", Value::array({{{"inputDigest", ::wf::sha256_digest(first)},
                                                    {"inputSizeBytes", first.size()}},
                                                   {{"inputDigest", ::wf::sha256_digest(second)},
                                                    {"inputSizeBytes", second.size()}}})},
                          {"workloadId", "wl-7"}}));
}

TEST(WasmSubmit, BoundsStopTheCallBeforeAnythingIsSent) {
  HubKit kit;
  accept_everything(kit);
  const std::string one = ::wf::base64_encode("i");
  const Value one_input = Value::array({Value::array({"i", one})});
  Value too_many = Value::array();
  // One more than the 1024 inputs allowed.
  for (int i = 0; i < 1025; ++i) too_many.push_back(Value::array({"i", one}));

  struct Case {
    const char* what;
    Value args;
    std::string refusal;
  };
  // Each case breaks a bound by the least possible amount: 1025 or 0 inputs, 675001 or 0 module
  // bytes. The last one breaks two rules at once, to fix which of them is reported.
  const std::vector<Case> cases = {
      {"1,025 inputs", submit_args(::wf::base64_encode("m"), too_many),
       "choose 1 through 1024 input files"},
      {"no inputs", submit_args(::wf::base64_encode("m"), Value::array()),
       "choose 1 through 1024 input files"},
      {"a module over the bound",
       submit_args(::wf::base64_encode(std::string(675001, 'm')), one_input),
       "the module must be 1 through 675000 bytes on this path"},
      {"an empty module", submit_args("", one_input),
       "the module must be 1 through 675000 bytes on this path"},
      // The module is decoded before the inputs are counted.
      {"a broken module and no inputs", submit_args("bad*text", Value::array()),
       "the output is not canonical base64"},
  };
  // All cases share one hub, so the single check after the loop covers every one of them.
  for (const auto& c : cases) {
    auto answer = wf::test::run_hub_command("hub_wasm_submit", c.args);
    ASSERT_FALSE(answer.has_value()) << c.what;
    EXPECT_EQ(answer.error(), c.refusal) << c.what;
  }
  // The hub would have accepted everything, so an empty log shows that the command itself stopped
  // each call.
  EXPECT_TRUE(kit.hub.requests().empty());

  // A module of exactly the bound is sent.
  auto at_bound = wf::test::run_hub_command(
      "hub_wasm_submit", submit_args(::wf::base64_encode(std::string(675000, 'm')), one_input));
  ASSERT_TRUE(at_bound.has_value()) << at_bound.error();
  // Counts the module requests alone, because this call goes on to send the workload, the artifact
  // and the group as well.
  EXPECT_EQ(kit.hub.requests(modules_path).size(), 1u);
}

// Replaces one of the four answers per case and leaves the others accepting, so the flow reaches
// exactly the step under test.
TEST(WasmSubmit, EachRefusalOfTheHubIsAnsweredInItsWords) {
  const std::string module = ::wf::base64_encode("module");
  const Value inputs = Value::array({Value::array({"a", ::wf::base64_encode("aa")}),
                                     Value::array({"b", ::wf::base64_encode("bb")})});
  struct Case {
    const char* what;
    const char* path;
    HubAnswer answer;
    std::string refusal;  // empty: answered
    // Counts the refused request too: 1 for the module, 2 for the workload, 3 for the first of the
    // two artifacts, and 5 when the group is reached.
    std::size_t requests;
  };
  // The code in the message is used only when the body is an object with a string `code`; a
  // missing body, an array or the number 7 gives `unknown`. The status alone does not decide: a
  // 204 for the module and a 201 without a workload id are both refusals. A body that is not JSON
  // has a message of its own, without the status.
  const std::vector<Case> cases = {
      {"module refused", modules_path, HubAnswer::json(400, {{"code", "bad_module"}}),
       "the hub refused the module (400): bad_module", 1},
      {"module answered 200 without a body", modules_path, HubAnswer::empty(204),
       "the hub refused the module (204): unknown", 1},
      {"workload without an id", workloads_path, HubAnswer::json(201, {{"existing", false}}),
       "the hub refused the workload (201): unknown", 2},
      {"workload body not an object", workloads_path, HubAnswer::json(500, Value::array({"x"})),
       "the hub refused the workload (500): unknown", 2},
      {"workload code a number", workloads_path, HubAnswer::json(422, {{"code", 7}}),
       "the hub refused the workload (422): unknown", 2},
      {"workload refused with a code", workloads_path, HubAnswer::json(403, {{"code", "quota"}}),
       "the hub refused the workload (403): quota", 2},
      {"artifact refused", artifacts_path, HubAnswer::json(413, {{"code", "too_large"}}),
       "the hub refused the artifact (413): too_large", 3},
      {"artifact not JSON", artifacts_path, HubAnswer::text(201, "ok"),
       "the hub response was not JSON", 3},
      {"job group refused", wasm_groups_path,
       HubAnswer::json(400, {{"code", "bad_shards"}, {"shardIndex", 1}}), "", 5},
  };
  for (const auto& c : cases) {
    HubKit kit;
    accept_everything(kit);
    // Has to come after `accept_everything`, so that this answer takes the place of the accepting
    // one for the same path.
    kit.hub.on("POST", c.path, c.answer);
    auto answer = wf::test::run_hub_command("hub_wasm_submit", submit_args(module, inputs));
    // A refused group is not an error of the command. Its status and body are handed back as they
    // came, so the caller can read details such as `shardIndex`.
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer.has_value()) << c.what << ": " << answer.error();
      EXPECT_EQ((*answer)["httpStatus"], 400) << c.what;
      EXPECT_EQ((*answer)["body"], (Value{{"code", "bad_shards"}, {"shardIndex", 1}})) << c.what;
    } else {
      ASSERT_FALSE(answer.has_value()) << c.what;
      EXPECT_EQ(answer.error(), c.refusal) << c.what;
    }
    // Shows that nothing is sent after the refused step; a refused first artifact also keeps the
    // second from going out.
    EXPECT_EQ(kit.hub.requests().size(), c.requests) << c.what;
  }
}

TEST(WasmSubmit, AKnownWorkloadGoesOnAndABadInputStopsAfterTheEarlierOnes) {
  HubKit kit;
  accept_everything(kit);
  // A 409 that still carries a workload id means the workload can be used, so the run goes on with
  // `wl-old`. The id matters here, not the status.
  kit.hub.on("POST", workloads_path, HubAnswer::json(409, {{"existing", true}, {"workloadId", "wl-old"}}));
  const Value inputs = Value::array({Value::array({"a", ::wf::base64_encode("aa")}),
                                     Value::array({"b", ::wf::base64_encode("bb")})});
  auto known =
      wf::test::run_hub_command("hub_wasm_submit", submit_args(::wf::base64_encode("m"), inputs));
  ASSERT_TRUE(known.has_value()) << known.error();
  EXPECT_EQ((*known)["workloadExisting"], true);
  EXPECT_EQ((*known)["workloadId"], "wl-old");

  HubKit second;
  accept_everything(second);
  // The empty input stands in the middle on purpose: the one before it shows what was already
  // sent, the one after it shows what no longer is.
  const Value with_empty = Value::array({Value::array({"a", ::wf::base64_encode("aa")}),
                                         Value::array({"empty", ""}),
                                         Value::array({"c", ::wf::base64_encode("cc")})});
  auto stopped = wf::test::run_hub_command("hub_wasm_submit",
                                           submit_args(::wf::base64_encode("m"), with_empty));
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), "an input must be 1 through 675000 bytes on this path");
  // Inputs are checked one at a time as they are sent, not all in advance. The module, the
  // workload and the artifact `a` have therefore reached the hub when the call fails, and no group
  // follows.
  EXPECT_EQ(paths_of(second), (std::vector<std::string>{std::string("POST ") + modules_path,
                                                        std::string("POST ") + workloads_path,
                                                        std::string("POST ") + artifacts_path}));
}

TEST(WasmSubmit, TheWorkloadNameIsTheCallersOnlyWhenItFits) {
  const std::string module_bytes = "named module";
  const std::string fallback =
      "personal.wasm-" + ::wf::sha256_digest(module_bytes).substr(7, 12);
  // The longest name that is taken; with one character more the default is used, and the name is
  // not cut.
  const std::string longest(120, 'n');
  // A name of white space alone counts as none, and the no-break space is white space here. The
  // blanks matter only for that question: ` my run ` is sent with both of its spaces.
  const std::vector<std::pair<Value, std::string>> cases = {
      {nullptr, fallback},
      {"", fallback},
      {" \t\u00a0 ", fallback},
      {longest, longest},
      {std::string(121, 'n'), fallback},
      {" my run ", " my run "},
  };
  // A new hub for each name, so that its log holds just the one workload request checked below.
  for (const auto& [name, sent] : cases) {
    HubKit kit;
    accept_everything(kit);
    auto answer = wf::test::run_hub_command(
        "hub_wasm_submit",
        submit_args(::wf::base64_encode(module_bytes),
                    Value::array({Value::array({"a", ::wf::base64_encode("a")})}), name));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    // The answer and the request must show the same name, or the caller would look for a workload
    // the hub does not know.
    EXPECT_EQ((*answer)["workloadName"], sent) << name;
    auto workloads = kit.hub.requests(workloads_path);
    ASSERT_EQ(workloads.size(), 1u);
    EXPECT_EQ(body_of(workloads[0])["name"], sent) << name;
  }
}

TEST(WasmSubmit, ArgumentsAreReadBeforeAnyWork) {
  HubKit kit;
  accept_everything(kit);
  // The empty input list would be refused as well, but the missing argument is found first and the
  // message names it.
  auto missing = wf::test::run_hub_command("hub_wasm_submit", {{"inputs", Value::array()}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("moduleBase64"), std::string::npos) << missing.error();
  // The module text is valid and decodes to `m`, so the fault lies in the input: `7` is not a pair
  // of name and data.
  auto wrong = wf::test::run_hub_command("hub_wasm_submit",
                                         {{"moduleBase64", "bQ=="}, {"inputs", Value::array({7})}});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_TRUE(kit.hub.requests().empty());
}

void give_builtin_workload(HubKit& kit, std::optional<std::string> workload) {
  wf::test::HubHomeLayout layout;
  layout.control_plane_url = kit.configured_url;
  layout.ca_pem = kit.ca.pem();
  layout.workload_id = std::move(workload);
  wf::test::write_hub_home(kit.home, layout, wf::test::HubHomeVia::variable);
}

TEST(TestJob, OneGeneratedArtifactRunsAsTheBuiltInWorkloadsOnlyShard) {
  HubKit kit;
  give_builtin_workload(kit, "wl-builtin");
  accept_everything(kit);

  auto answer = wf::test::run_hub_command("hub_run_test_job");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // Only two requests: the built-in workload is already known by its id, so neither a module nor a
  // workload is registered.
  EXPECT_EQ(paths_of(kit), (std::vector<std::string>{std::string("POST ") + artifacts_path,
                                                     std::string("POST ") + wasm_groups_path}));
  auto requests = kit.hub.requests();
  const Value artifact = body_of(requests[0]);
  // The command makes up the text itself, so the test can only read it back from the request and
  // derive the expected digest and size from it.
  auto text = ::wf::base64_decode(artifact["dataBase64"].get<std::string>());
  ASSERT_TRUE(text.has_value());
  // `\xC2\xB7` is the middle dot in UTF-8. The blank after each one also ends the hexadecimal
  // escape.
  const std::regex form("Wendlefax connect-and-test \xC2\xB7 [0-9]+ \xC2\xB7 run-[0-9]+-" +
                        std::to_string(::getpid()) + "\n");
  EXPECT_TRUE(std::regex_match(*text, form)) << *text;
  const std::string digest = ::wf::sha256_digest(*text);
  EXPECT_EQ(artifact, (Value{{"dataBase64", ::wf::base64_encode(*text)},
                             {"dataClassification", "internal"},
                             {"digest", digest}}));
  Value group = body_of(requests[1]);
  // The prefix differs from that of a WebAssembly run, so keys of the two commands cannot be
  // equal.
  expect_key(group["idempotencyKey"], "wendlefax-test-job");
  group.erase("idempotencyKey");
  // The group's single shard points at the artifact just sent, by the digest and byte length of
  // its text.
  EXPECT_EQ(group,
            (Value{{"poolId", wasm_pool_id},
                   {"shards",
                    Value::array({{{"inputDigest", digest}, {"inputSizeBytes", text->size()}}})},
                   {"workloadId", "wl-builtin"}}));
  EXPECT_EQ(*answer, (Value{{"body", {{"groupId", wasm_group_id}}},
                            {"httpStatus", 202},
                            {"inputDigest", digest},
                            {"workloadId", "wl-builtin"}}));

  // Every run is a new artifact and a new key.
  auto again = wf::test::run_hub_command("hub_run_test_job");
  ASSERT_TRUE(again.has_value()) << again.error();
  // The text holds a run number, so even two calls in the same process give different bytes and
  // with them different digests.
  EXPECT_NE((*again)["inputDigest"], (*answer)["inputDigest"]);
  // The hub's log covers both calls, hence two groups.
  auto groups = kit.hub.requests(wasm_groups_path);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_NE(body_of(groups[0])["idempotencyKey"], body_of(groups[1])["idempotencyKey"]);
}

TEST(TestJob, RefusalsAndAnsweredStatuses) {
  {
    HubKit kit;  // a pool but no built-in workload
    accept_everything(kit);
    auto answer = wf::test::run_hub_command("hub_run_test_job");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(),
              "the hub configuration names no pool or built-in workload for the test job yet");
    // The configuration is checked before the artifact is made and sent, so an incomplete one
    // leaves nothing behind on the hub.
    EXPECT_TRUE(kit.hub.requests().empty());
  }
  {
    HubKit kit;
    give_builtin_workload(kit, "wl-builtin");
    accept_everything(kit);
    // The group would refer to an artifact the hub does not hold, so this refusal ends the command
    // with an error.
    kit.hub.on("POST", artifacts_path, HubAnswer::json(507, {{"code", "store_full"}}));
    auto answer = wf::test::run_hub_command("hub_run_test_job");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "the hub refused the artifact (507): store_full");
    EXPECT_TRUE(kit.hub.requests(wasm_groups_path).empty());
  }
  {
    HubKit kit;
    give_builtin_workload(kit, "wl-builtin");
    accept_everything(kit);
    // In contrast to the artifact, a refused group comes back as an answer with its status and
    // body, as it does for `hub_wasm_submit`.
    kit.hub.on("POST", wasm_groups_path, HubAnswer::json(409, {{"code", "no_eligible_nodes"}}));
    auto answer = wf::test::run_hub_command("hub_run_test_job");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["httpStatus"], 409);
    EXPECT_EQ((*answer)["body"], (Value{{"code", "no_eligible_nodes"}}));
  }
}

TEST(WasmSubmit, AJoinedDeviceSendsNothing) {
  HubKit kit;
  // Turns the home into that of a joined device. The pool, the hub's address and its certificate
  // are all valid, so neither command is stopped by a missing connection.
  wf::test::write_joined_device(kit.home, kit.hub.url(), kit.ca.pem(),
                                std::string(wf::test::test_pool_id));
  auto answer = wf::test::run_hub_command(
      "hub_wasm_submit",
      submit_args(::wf::base64_encode("m"), Value::array({Value::array({"a", "YQ=="})})));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), std::string(wf::hub::operator_views_elsewhere));
  // The test job reports the incomplete configuration, not the message of the submit command: a
  // joined device has no built-in workload here.
  auto test_job = wf::test::run_hub_command("hub_run_test_job");
  ASSERT_FALSE(test_job.has_value());
  EXPECT_EQ(test_job.error(),
            "the hub configuration names no pool or built-in workload for the test job yet");
  // One check for both commands, since they ran against the same hub.
  EXPECT_TRUE(kit.hub.requests().empty());
}

}  // namespace
