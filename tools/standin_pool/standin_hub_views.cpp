/*
 * Answers the operator's read views with made-up but consistent data, and mints plain invitations.
 * serve_operator_view picks a builder by method and path, and each builder makes its JSON anew
 * from ViewSettings, the clock and fixed figures. Nothing is stored here; the only outside state
 * is the list of nearby visitors, which the roster adds as nodes. The usage reports depend on the
 * day asked for alone, apart from their generation time, so a cursor from one page finds its row
 * again when the next page is requested.
 */
#include "standin_hub_views.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json_text.hpp"
#include "standin_nearby.hpp"

namespace wf::standin {
namespace {

using json::Value;
namespace chr = std::chrono;

// The text in labels names this number by hand, and key_rows counts on having more rows than this;
// a change here touches both.
constexpr std::size_t page_limit = 50;
// The second machine of the pool, present even when this machine has no node id. Roster, keyring
// request and credits use the same id, so a reader can match their rows.
constexpr std::string_view other_node = "7c2e9a41-3b5d-4f86-9e0a-1d2c3b4a5f60";

void answer(httplib::Response& res, int status, const Value& body) {
  res.status = status;
  res.set_content(json::compact(body), "application/json");
}

// Splits the time into whole seconds for the calendar part and the remaining milliseconds:
// 1700000000123 becomes "2023-11-14T22:13:20.123Z". gmtime_r fills a local struct, so requests
// served at the same time do not share a buffer.
std::string iso(chr::system_clock::time_point at) {
  const auto millis = chr::floor<chr::milliseconds>(at).time_since_epoch().count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char whole[48];
  std::snprintf(whole, sizeof whole, "%s.%03dZ", text, static_cast<int>(millis % 1000));
  return whole;
}

// "YYYY-MM-DD" of a day.
std::string day_text_of(chr::sys_days day) {
  const chr::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

std::string ago(chr::seconds seconds) { return iso(chr::system_clock::now() - seconds); }

// The day "YYYY-MM-DD" as a calendar day, when it is one.
std::optional<chr::sys_days> parse_day(const std::string& text) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  // Three numbers are not yet a date: "2025-02-30" gets through the scan and is turned away by
  // ok() below. A missing parameter arrives as empty text and fails on its length.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
  const chr::year_month_day day{chr::year{y}, chr::month{m}, chr::day{d}};
  if (!day.ok()) return std::nullopt;
  return chr::sys_days{day};
}

std::string midnight(chr::sys_days day) { return day_text_of(day) + "T00:00:00.000Z"; }

// Deterministic identifiers: a prefix of eight hexadecimal digits and a running number.
std::string numbered_id(std::string_view prefix, unsigned n) {
  char tail[16];
  // Zero padding to twelve digits makes text order follow number order. Prefix "1a2b3c4d" with 10
  // gives "1a2b3c4d-0000-4000-8000-00000000000a".
  std::snprintf(tail, sizeof tail, "%012x", n);
  return std::string(prefix) + "-0000-4000-8000-" + tail;
}

// Amounts travel as decimal text, because a reader that holds JSON numbers as doubles is exact
// only up to 2^53.
Value amounts(unsigned long long tokens, unsigned long long micro) {
  return Value{{"completionTokens", std::to_string(tokens)}, {"spentMicroCredits", std::to_string(micro)}};
}

Value roster(const ViewSettings& s) {
  Value nodes = Value::array();
  Value caps{{"os", "linux"}, {"osVersion", "6.8"}, {"architecture", "x86_64"}, {"cpuLogicalCores", 16},
             {"memoryBytes", 34359738368LL}, {"accelerators", Value::array({"gpu0"})},
             {"storageBudgetBytes", 250000000000LL}, {"storageUsedBytes", 41000000000LL},
             {"storageAvailableBytes", 612000000000LL}};
  Value benchmarks = Value::array(
      {Value{{"benchmarkId", "zelph.disk-sequential-read/1"}, {"medianBytesPerSecond", 2100000000LL}, {"measuredAt", ago(chr::hours(3))}},
       Value{{"benchmarkId", "zelph.disk-sequential-write/1"}, {"medianBytesPerSecond", 950000000LL}, {"measuredAt", ago(chr::hours(3))}}});
  // Without a node id this machine is in no roster, and the list starts with the other machine.
  if (!s.node_id.empty()) {
    nodes.push_back(Value{{"id", s.node_id}, {"trustState", "admitted"}, {"live", true}, {"working", false},
                          {"lastHeartbeatAt", ago(chr::seconds(4))}, {"lanEndpointId", "lan-1"},
                          {"capabilities", caps}, {"benchmarks", benchmarks},
                          {"attestation", {{"tier", "software"}, {"possessionProven", true},
                                           {"lastVerifiedAt", ago(chr::minutes(6))},
                                           {"keyDigest", "sha256:4f0c2a9be1d37a55c8e0f6b2d913aa7c"},
                                           {"codeIdentityKind", "package"}, {"enrolledAt", ago(chr::hours(50))}}}});
  }
  Value other_caps{{"os", "macos"}, {"osVersion", "15.2"}, {"architecture", "arm64"}, {"cpuLogicalCores", 10},
                   {"memoryBytes", 17179869184LL}, {"accelerators", Value::array()},
                   {"storageBudgetBytes", 0}, {"storageAvailableBytes", 201000000000LL}};
  // This node carries no benchmarks and an attestation of tier "none", so the page also meets a
  // machine with little to show.
  nodes.push_back(Value{{"id", other_node}, {"trustState", "admitted"}, {"live", true}, {"working", true},
                        {"lastHeartbeatAt", ago(chr::seconds(9))}, {"capabilities", other_caps},
                        {"benchmarks", Value::array()}, {"attestation", {{"tier", "none"}}}});
  // The made-up devices that joined through six digits shown here.
  for (const auto& id : nearby_visitors()) {
    // Visitors borrow the other machine's capabilities and differ from one another only by id.
    // With a node id set and two visitors, the roster holds four nodes.
    nodes.push_back(Value{{"id", id}, {"poolId", s.pool_id}, {"trustState", "admitted"}, {"live", true},
                          {"working", false}, {"lastHeartbeatAt", ago(chr::seconds(2))},
                          {"capabilities", other_caps}, {"benchmarks", Value::array()},
                          {"attestation", {{"tier", "none"}}}});
  }
  return Value{{"nodes", nodes}};
}

// One file in each condition: a healthy one on two machines that survives the loss of one, and a
// degraded one with its repair pending. The second leaves out heldOnMachines and
// survivesMachineLosses, as its machine identity is not verified.
Value sealed_files() {
  Value files = Value::array();
  files.push_back(Value{{"fileId", "5e1a7c30-2b4d-4e8f-9a61-0c3b2d1e4f57"}, {"sizeBytes", 1800000000LL},
                        {"chunkCount", 28}, {"state", "healthy"}, {"createdAt", ago(chr::hours(26))},
                        {"distinctHoldersMin", 2},
                        {"safety", {{"machineIdentityVerified", true}, {"heldOnMachines", 2},
                                    {"survivesMachineLosses", 1}, {"heldOnStorageNodes", 2},
                                    {"repairState", "none"}}}});
  files.push_back(Value{{"fileId", "9b3f0e12-6c7a-4d5e-8f90-a1b2c3d4e5f6"}, {"sizeBytes", 240000000LL},
                        {"chunkCount", 4}, {"state", "degraded"}, {"createdAt", ago(chr::minutes(42))},
                        {"distinctHoldersMin", 1},
                        {"safety", {{"machineIdentityVerified", false}, {"heldOnStorageNodes", 1},
                                    {"repairState", "pending"}}}});
  return Value{{"files", files}};
}

Value keyring_requests() {
  // The expiry is set anew at each read, so this request is always 25 minutes from lapsing and
  // never goes away.
  return Value{{"requests", Value::array({Value{{"requestId", "c4d5e6f7-1a2b-4c3d-8e9f-0a1b2c3d4e5f"},
                                                {"requesterNodeId", std::string(other_node)},
                                                {"fingerprint", "TIDE-4821-KELP"},
                                                {"state", "requested"},
                                                {"expiresAt", iso(chr::system_clock::now() + chr::minutes(25))}}})}};
}

Value credits(const ViewSettings& s) {
  Value balances = Value::array();
  // Only the balances follow the node id; the pool-wide figures below are constants and are not
  // summed from these rows.
  if (!s.node_id.empty()) {
    balances.push_back(Value{{"nodeId", s.node_id}, {"accruedMicroCredits", 1500000}, {"servingRuns", 3},
                             {"computeJobs", 1}, {"tokensAttributed", 5120}});
  }
  balances.push_back(Value{{"nodeId", std::string(other_node)}, {"accruedMicroCredits", 250000},
                           {"servingRuns", 1}, {"computeJobs", 0}, {"tokensAttributed", 900}});
  return Value{{"balances", balances}, {"pricesPosted", true}, {"pricedModels", 2},
               {"computeRatePosted", true}, {"spentMicroCredits", 2500000}, {"rowCount", 14},
               {"unitName", "credit"},
               {"labels", {{"commonsGreenLight", "Credits are a unit of account inside this pool; they buy nothing outside it."}}}};
}

Value labels() {
  return Value{{"usage", "Usage counts settled work only."},
               {"pagination", "Pages hold at most 50 rows, in identifier order."},
               {"appAttribution", "Apps are attributed as devices declare them."}};
}

// A day's rows: more keys than one page holds, so the page has two; their count moves with
// the day, so days read differently.
struct UsageRow {
  std::string id;
  unsigned long long tokens;
  unsigned long long micro;
};

std::vector<UsageRow> key_rows(chr::sys_days day) {
  const unsigned d = static_cast<unsigned>(chr::year_month_day{day}.day());
  std::vector<UsageRow> rows;
  // Day 15 has 52 + 15 % 9 = 58 rows, the first with 40 + 15 = 55 tokens. The count stays between
  // 52 and 60, so there are always exactly two pages.
  for (unsigned i = 1; i <= 52 + d % 9; ++i) rows.push_back({numbered_id("1a2b3c4d", i), 40ull * i + d, 250ull * i});
  return rows;
}

std::vector<UsageRow> app_rows(chr::sys_days day) {
  // Three rows fit on one page. On day 15 they hold 315, 90 and 180 tokens, and the second has
  // spent nothing, which shows use without a charge.
  const unsigned d = static_cast<unsigned>(chr::year_month_day{day}.day());
  return {{numbered_id("2b3c4d5e", 1), 300ull + d, 1200}, {numbered_id("2b3c4d5e", 2), 90, 0},
          {numbered_id("2b3c4d5e", 3), 12ull * d, 480}};
}

// One page of a report: the rows after the cursor's row, at most 50, and what is outside it.
void daily_usage(const ViewSettings& s, const httplib::Request& req, httplib::Response& res, bool app) {
  const auto day = parse_day(req.get_param_value("day"));
  if (!day) return answer(res, 400, Value{{"code", "invalid_day"}});
  // Written back from the parsed day, so the cursor and the answer carry the same zero-padded
  // form.
  const std::string day_text = day_text_of(*day);
  const std::string cursor = req.get_param_value("cursor");
  const std::vector<UsageRow> rows = app ? app_rows(*day) : key_rows(*day);
  const std::string node = s.node_id.empty() ? std::string(other_node) : s.node_id;
  auto pair_of = [&](const UsageRow& row) { return node + ":" + row.id; };
  std::size_t first = 0;
  // The cursor names the last row of the page before, so rows are passed over up to and including
  // the match. One that matches no row runs to the end and gives an empty page without a next
  // cursor. An app cursor also holds day, pool and node and fits only that report; a key cursor
  // holds just the key id.
  if (!cursor.empty()) {
    while (first < rows.size()) {
      const std::string mark = app ? "a1:" + day_text + ":" + s.pool_id + ":" + pair_of(rows[first])
                                   : "k1:" + rows[first].id;
      ++first;
      if (mark == cursor) break;
    }
  }
  const std::size_t last = std::min(rows.size(), first + page_limit);
  // The totals start from the share that belongs to no row, reported below as "unassigned", and
  // the loop adds every row to them, listed or not.
  unsigned long long total_tokens = 700;
  unsigned long long total_micro = 3000;
  unsigned long long page_tokens = 0;
  unsigned long long page_micro = 0;
  Value listed = Value::array();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    total_tokens += rows[i].tokens;
    total_micro += rows[i].micro;
    if (i < first || i >= last) continue;
    page_tokens += rows[i].tokens;
    page_micro += rows[i].micro;
    Value row = amounts(rows[i].tokens, rows[i].micro);
    if (app) {
      row["requesterNodeId"] = node;
      row["appTokenId"] = rows[i].id;
      // The second app has declared no name, so the page has a null to deal with.
      row["declaredName"] = i == 1 ? Value(nullptr) : Value(i == 0 ? "Field notes" : "Tide tables");
    } else {
      row["keyId"] = rows[i].id;
      // The index counts through the whole day, not the page, so a key keeps its name on either
      // page. Rows 4, 11, 18 and so on have none.
      row["name"] = i % 7 == 3 ? Value(nullptr) : Value("site key " + std::to_string(i + 1));
      // Character 11 is where the hour starts, so the sixth key reads as revoked at 09:00 of that
      // day.
      row["revokedAt"] = i == 5 ? Value(midnight(*day).replace(11, 2, "09")) : Value(nullptr);
    }
    listed.push_back(std::move(row));
  }
  Value next = nullptr;
  // A cursor is handed out only when rows remain after this page. With 58 rows the first page ends
  // at row 50 and names it; the second lists the last 8 and gets null.
  if (last < rows.size() && last > first) {
    next = app ? "a1:" + day_text + ":" + s.pool_id + ":" + pair_of(rows[last - 1]) : "k1:" + rows[last - 1].id;
  }
  const std::string count = std::to_string(rows.size());
  const std::string outside = std::to_string(rows.size() - listed.size());
  // What is omitted is the total less the unassigned share and this page, so the three always add
  // up to the total. On day 15 the first page of keys holds 51750 of the 69310 tokens in rows,
  // which leaves 17560.
  Value page{{"limit", page_limit}, {"omitted", amounts(total_tokens - 700 - page_tokens, total_micro - 3000 - page_micro)},
             {"nextCursor", next}};
  // The returned count is a number, while the total and omitted counts below are text.
  page[app ? "returnedApps" : "returnedKeys"] = listed.size();
  page[app ? "totalApps" : "totalKeys"] = count;
  page[app ? "omittedApps" : "omittedKeys"] = outside;
  // The window ends at the next day's midnight, itself excluded. Adding a day on the calendar type
  // carries over months: 2025-01-31 ends at 2025-02-01.
  Value body{{"schemaVersion", app ? "zelph.operator-pool-daily-app-usage/1" : "zelph.operator-pool-daily-usage/1"},
             {"poolId", s.pool_id}, {"day", day_text}, {"generatedAt", iso(chr::system_clock::now())},
             {"window", {{"start", midnight(*day)}, {"end", midnight(*day + chr::days{1})},
                         {"timeZone", "UTC"}, {"endExclusive", true}}},
             {"totals", amounts(total_tokens, total_micro)}, {"unassigned", amounts(700, 3000)},
             {app ? "byApp" : "byServiceKey", listed}, {"page", page}, {"labels", labels()}};
  // Prices and the configuration version belong to the key report alone.
  if (!app) {
    body["unitName"] = "credit";
    body["configVersion"] = 4;
    body["pricesPosted"] = true;
  }
  answer(res, 200, body);
}

// A single-use invitation: a fresh random token, expiring when asked.
void invitation(const httplib::Request& req, httplib::Response& res) {
  auto asked = json::parse(req.body);
  // A missing member reads as null here and is refused like a negative number, a fraction or text.
  if (!asked || !asked->is_object() || !(*asked)["expiresInSeconds"].is_number_unsigned()) {
    return answer(res, 400, Value{{"code", "invalid_lifetime"}});
  }
  unsigned char bytes[24];
  // Without randomness the answer is 503 and no token is given out.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return answer(res, 503, Value{{"code", "no_randomness"}});
  std::string token = "inv_";
  for (unsigned char b : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", b);
    token += digits;
  }
  const auto seconds = chr::seconds((*asked)["expiresInSeconds"].get<std::uint32_t>());
  std::string expires = iso(chr::floor<chr::seconds>(chr::system_clock::now() + seconds));
  // The time was floored to whole seconds, so its text ends in ".000Z"; dropping the four
  // characters before the Z turns "2025-03-15T09:00:00.000Z" into "2025-03-15T09:00:00Z".
  expires.replace(expires.size() - 5, 4, "");
  answer(res, 201, Value{{"invitationToken", token}, {"expiresAt", expires}});
}

}  // namespace

// False means no view matched, and the hub then answers 404. The hub asks StandinGuests first, so
// guest invitations on the enrollment path are already taken and the others end up here.
bool serve_operator_view(const ViewSettings& s, const httplib::Request& req, httplib::Response& res) {
  const std::string pools = "/v1/operator/pools/" + s.pool_id + "/";
  if (req.method == "GET" && req.path == "/v1/operator/nodes") {
    answer(res, 200, roster(s));
  } else if (req.method == "GET" && req.path == "/v1/operator/sealed-files") {
    answer(res, 200, sealed_files());
  } else if (req.method == "GET" && req.path == "/v1/operator/keyring-requests") {
    answer(res, 200, keyring_requests());
  } else if (req.method == "GET" && req.path == "/v1/operator/credits") {
    answer(res, 200, credits(s));
  } else if (req.method == "GET" && req.path == pools + "daily-usage") {
    daily_usage(s, req, res, false);
  } else if (req.method == "GET" && req.path == pools + "daily-app-usage") {
    daily_usage(s, req, res, true);
  } else if (req.method == "POST" && req.path == pools + "enrollment-invitations") {
    invitation(req, res);
  } else {
    return false;
  }
  return true;
}

}  // namespace wf::standin
