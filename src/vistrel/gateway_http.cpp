/*
 * Performs single HTTP exchanges with libcurl and reduces each outcome to a status with its body
 * or to a refusal code. send picks a handle, the link's or one of its own, builds the header list,
 * sets the options and runs the transfer. While it runs, header_cb and body_cb enforce the size
 * limit through a Transfer on send's stack and note there why they stopped it. Nothing in the
 * client changes during a send; the state that outlasts one lies in the link's handle, which is
 * reset before reuse.
 */
#include "vistrel/gateway_http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace wf::vistrel {

namespace {

// The function-local static runs curl_global_init once even when several threads arrive together.
// A failure is remembered as well, so later calls do not try again.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Tells a transfer ended by the size limit from other failures; libcurl reports both as an error
// code.
enum class Stop { none, too_large };

struct Transfer {
  CURL* curl = nullptr;
  std::size_t limit = 0;
  bool head_seen = false;
  Stop stop = Stop::none;
  std::string body;
};

// Each header line; the empty line that ends a final (non-1xx) head is where the announced
// length is judged, before any of the body is read.
std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  long code = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &code);
  // An interim head such as 100 also ends with an empty line, but the final head is still to come.
  if (code >= 100 && code < 200) return n;
  transfer->head_seen = true;
  curl_off_t announced = -1;
  curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  // libcurl reports -1 when no length was announced; the test for a positive value comes first, as
  // the cast would make -1 a huge number. Such bodies are left to body_cb's count.
  if (announced > 0 && static_cast<std::uint64_t>(announced) > transfer->limit) {
    transfer->stop = Stop::too_large;
    // Returning fewer bytes than were handed over makes libcurl abort the transfer.
    return 0;
  }
  return n;
}

std::size_t body_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  transfer->head_seen = true;
  // A body that ends exactly at the limit is kept: with a limit of 10 and 8 bytes held, 2 more
  // pass, while 3 more make 11 and stop the transfer.
  if (transfer->body.size() + n > transfer->limit) {
    transfer->stop = Stop::too_large;
    transfer->body.clear();
    return 0;
  }
  transfer->body.append(data, n);
  return n;
}

// A header value may not carry a line break or another control character.
bool header_value_ok(std::string_view value) {
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

Result<GatewayHttp> GatewayHttp::make(Limits limits) {
  if (!curl_ready()) return fail("vistrel_app_http_unavailable");
  // The probe handle only proves that one can be made and is freed on return; send makes its own.
  std::unique_ptr<CURL, CurlFree> probe(curl_easy_init());
  if (!probe) return fail("vistrel_app_http_unavailable");
  return GatewayHttp(limits);
}

GatewayLink::GatewayLink() {
  // The handle may stay null; send then works as if no link had been given.
  if (curl_ready()) m_handle = curl_easy_init();
}

GatewayLink::~GatewayLink() {
  if (m_handle != nullptr) curl_easy_cleanup(m_handle);
}

Refusable<GatewayAnswer> GatewayHttp::send(const GatewayRequest& request, GatewayLink* link) const {
  std::unique_ptr<CURL, CurlFree> own;
  CURL* curl = nullptr;
  if (link != nullptr && link->m_handle != nullptr) {
    // A reset clears every option of the last request and keeps its open connection.
    curl = link->m_handle;
    // This also drops the pointers to the previous send's Transfer and header list, which ended
    // with that call.
    curl_easy_reset(curl);
  } else {
    own.reset(curl_easy_init());
    curl = own.get();
  }
  if (curl == nullptr) return refuse("app_gateway_unreachable");

  std::unique_ptr<curl_slist, SlistFree> headers;
  auto add_header = [&](const std::string& line) {
    // Append returns the head of the whole list, or null with the old list intact. On success the
    // old pointer is released before the reset; otherwise the reset would free nodes that the new
    // head still uses.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  if (request.bearer) {
    // A line break in the token would start another header line, so the request is refused before
    // anything is sent.
    if (!header_value_ok(*request.bearer)) return refuse("app_gateway_unreachable");
    std::string line = "Authorization: Bearer " + *request.bearer;
    const bool added = add_header(line);
    // The list holds its own copy of the line by now, so this one is overwritten before the result
    // is tested, on the failure path too.
    std::fill(line.begin(), line.end(), '\0');
    if (!added) return refuse("app_gateway_unreachable");
  }
  if (request.json_body) {
    add_header("Content-Type: application/json");
  } else if (request.bytes_body) {
    add_header("Content-Type: application/octet-stream");
  }
  // libcurl would otherwise hold a large body back and ask first.
  add_header("Expect:");

  Transfer transfer;
  transfer.curl = curl;
  transfer.limit = m_limits.answer_limit;
  const auto whole = request.whole_request.value_or(m_limits.whole_request);

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // The gateway is on this machine: no proxy, whatever the environment says.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
  // libcurl takes 0 here as no limit at all, so a whole_request of zero would switch the time-out
  // off.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(whole.count()));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &header_cb);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &body_cb);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // Both arms are lvalues of one type, so this binds without copying. libcurl does not copy the
  // body either; it has to live until the transfer ends, which the caller's request does.
  const std::optional<std::string>& body = request.json_body ? request.json_body
                                                             : request.bytes_body;
  if (body) {
    // An explicit size lets a body with zero bytes go out whole instead of ending at the first
    // one.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    // POSTFIELDS makes the request a POST; another method, such as PUT, only replaces the verb.
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(curl);
  // Judged before the code, because a stop by a callback also makes the transfer fail and would
  // otherwise be reported as unreachable.
  if (transfer.stop == Stop::too_large) return refuse("app_gateway_response_too_large");
  if (code != CURLE_OK) return refuse("app_gateway_unreachable");
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl reads a number out of a malformed status line too ("HTTP/22" gives 2, "HTTP/2 1000"
  // gives 1000); only a status of HTTP's own range is an answer head.
  if (status < 100 || status > 599) return refuse("app_gateway_unreachable");
  return GatewayAnswer{static_cast<std::uint16_t>(status), std::move(transfer.body)};
}

}  // namespace wf::vistrel
