/*
 * Checks what the page asks for, sends the request to the configured hub and wraps the answer with
 * the hub URL and the pool id. The credit summary goes through the shared authenticated read,
 * while daily usage builds its own URL and client, so that it can apply its own size bound and
 * failure texts. In both, the hub's status does not decide success: a refusal that carries a
 * readable body reaches the page as data. The day and uuid checks look at the text alone and need
 * no configuration.
 */
#include "hub/credit_views.hpp"

#include <memory>
#include <utility>

#include "core/url.hpp"
#include "hub/hub_client.hpp"
#include "hub/hub_requests.hpp"
#include "hub/hub_target.hpp"
#include "hub/operator_credential.hpp"
#include "hub/query_text.hpp"

namespace wf::hub {
namespace {

// True for empty text as well, so a caller that needs digits must check the length first.
bool digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Needs text that `digits` has accepted and does not guard against overflow; the callers here pass
// at most four digits.
int number(std::string_view text) {
  int n = 0;
  for (char c : text) n = n * 10 + (c - '0');
  return n;
}

// The request URL: `base` with the path appended must parse as an absolute URL with a host;
// the query pairs are then added to its text as they were encoded, so the hub receives exactly
// those bytes. Nothing when it does not parse.
std::optional<std::string> usage_url(const std::string& base, std::string_view query) {
  auto parsed = url::Url::parse(base);
  if (!parsed) return std::nullopt;
  // Without a fragment the text can simply be extended: "?" starts a query, "&" continues one the
  // base already has.
  if (!parsed->has(url::Part::fragment)) {
    return base + (parsed->has(url::Part::query) ? "&" : "?") + std::string(query);
  }
  // A fragment in the configured URL: the pairs belong before it, where the URL parser puts
  // them.
  if (!parsed->append_query(std::string(query))) return std::nullopt;
  auto text = parsed->text();
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

bool is_utc_day(std::string_view day) {
  // The length is checked first, so the indexing and the cuts below stay within the text.
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  const auto year = day.substr(0, 4), month = day.substr(5, 2), date = day.substr(8, 2);
  if (!digits(year) || !digits(month) || !digits(date) || year == "0000") return false;
  const int y = number(year), m = number(month), d = number(date);
  if (m < 1 || m > 12) return false;
  constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when 400 divides them: 2000-02-29 is accepted, 1900-02-29 is
  // not, since `longest` is then 28.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int longest = m == 2 && leap ? 29 : lengths[m - 1];
  return d >= 1 && d <= longest;
}

// Upper-case hex is refused, not converted, so an accepted id can be compared as plain text.
bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

Result<json::Value> credits() {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));
  if (!target->pool_id) return fail("the hub configuration names no pool yet");
  // Encoded as a query value: a uuid passes unchanged, and no other text can add pairs.
  auto got = authenticated_get("v1/operator/credits?poolId=" + form_urlencoded(*target->pool_id),
                               large_answer_limit);
  if (!got) return fail(std::move(got.error()));
  auto answer = pass_through(std::move(got->body), got->status);
  answer["hubUrl"] = std::move(got->hub_url);
  answer["poolId"] = *target->pool_id;
  return answer;
}

Result<json::Value> daily_usage(const DailyUsageArgs& args) {
  auto target = hub_target();
  if (!target) return fail(std::move(target.error()));

  // A missing selector means the pool report; "app" is the one value accepted when it is present.
  const bool app_report = args.report.has_value();
  if (app_report && *args.report != "app") {
    return fail("the daily usage report selector is invalid");
  }
  // A target without a pool id compares unequal to any text, so it is refused here too. Once past
  // this check the id holds just hex digits and hyphens, which lets it go into the path unencoded.
  if (!is_canonical_uuid(args.poolId) || target->pool_id != args.poolId) {
    return fail("daily usage does not match the configured pool");
  }
  if (!is_utc_day(args.day)) return fail("choose a real UTC day in YYYY-MM-DD form");
  // The bound counts bytes of the cursor before encoding. A missing cursor asks for the first
  // page, but an empty one is refused.
  const std::size_t longest_cursor = app_report ? 130 : 100;
  if (args.cursor && (args.cursor->empty() || args.cursor->size() > longest_cursor)) {
    return fail("the daily usage page cursor is invalid");
  }

  std::string query = "day=" + form_urlencoded(args.day) + "&limit=50";
  if (args.cursor) query += "&cursor=" + form_urlencoded(*args.cursor);
  auto url = usage_url(request_url(target->request_base,
                                   "v1/operator/pools/" + args.poolId + "/" +
                                       (app_report ? "daily-app-usage" : "daily-usage")),
                       query);
  if (!url) return fail("the configured hub URL is invalid");

  auto home = hub_home();
  if (!home) return fail(std::string(operator_views_elsewhere));
  auto credential = operator_credential(*home);
  if (!credential) return fail(std::move(credential.error()));
  auto client = hub_client(target->ca_path);
  if (!client) return fail(std::move(client.error()));

  HubRequest request;
  request.url = std::move(*url);
  // The request borrows the credential, so the local must outlive the fetch.
  request.bearer = &*credential;
  auto reply = client->fetch(request, daily_usage_limit);
  if (!reply) {
    switch (reply.error().kind) {
      case HubFailureKind::no_answer:
        return fail(unreachable(target->request_base, reply.error().error));
      case HubFailureKind::body_failed:
        return fail("the daily usage body could not be read");
      case HubFailureKind::over_limit:
        return fail("the daily usage response exceeds the bounded limit");
    }
  }
  // The body must be JSON whatever the status; a refusal with another kind of body is reported as
  // not JSON and its status is lost.
  auto body = json::parse(reply->body);
  if (!body) return fail("the daily usage response was not JSON");
  auto answer = pass_through(std::move(*body), reply->status);
  answer["hubUrl"] = std::move(target->hub_url);
  answer["poolId"] = args.poolId;
  return answer;
}

}  // namespace wf::hub
