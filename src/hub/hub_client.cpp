#include "hub/hub_client.hpp"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <mutex>

#include "config/pool_record.hpp"

namespace wf::hub {
namespace {

constexpr std::string_view not_pem_bundle = "the pool CA file is not a PEM certificate bundle";
constexpr std::string_view no_certificates = "the pool CA file contains no certificates";

// libcurl's global set-up is not safe to race with the first handles of other threads, so it
// runs once, before any client is made.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};

// The request's header lines. The lines may hold the operator credential, so they are
// overwritten before libcurl frees them.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* node = m_list; node != nullptr; node = node->next) {
      OPENSSL_cleanse(node->data, std::strlen(node->data));
    }
    curl_slist_free_all(m_list);
  }
  bool add(const std::string& line) {
    curl_slist* grown = curl_slist_append(m_list, line.c_str());
    if (grown == nullptr) return false;
    m_list = grown;
    return true;
  }
  curl_slist* get() const { return m_list; }

 private:
  curl_slist* m_list = nullptr;
};

// What a header value may carry: visible characters, blanks, tabs and bytes beyond ASCII;
// a line break in it would end the header and start another.
bool header_value_ok(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// The progress of one exchange, shared with libcurl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  // The final status line and its headers have arrived (interim 1xx answers do not count).
  bool answered = false;
  std::uint16_t status = 0;
  // The sink ended the transfer.
  bool stopped = false;
  // The longest silence allowed, and when the last byte of the answer came (or the request
  // started).
  std::optional<std::chrono::seconds> idle;
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
  bool went_silent = false;
  std::stop_token cancel;

  void note_status() {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200) {
      answered = true;
      status = static_cast<std::uint16_t>(code > 999 ? 999 : code);
    }
  }
};

std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->last_byte = std::chrono::steady_clock::now();
  std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") transfer->note_status();
  return length;
}

std::size_t body_cb(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  transfer->last_byte = std::chrono::steady_clock::now();
  if (!transfer->answered) transfer->note_status();
  if (length == 0) return 0;
  if (!(*transfer->sink)(transfer->status, std::string_view(data, length))) {
    transfer->stopped = true;
    return 0;
  }
  return length;
}

// libcurl calls this about once a second while a transfer runs, bytes or not; it is where a
// stream that has gone silent for too long is ended. (libcurl's own low-speed limit judges an
// average rate instead, which would also end a stream that sends a little now and then.)
int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->cancel.stop_requested()) return 1;
  if (transfer->idle && std::chrono::steady_clock::now() - transfer->last_byte > *transfer->idle) {
    transfer->went_silent = true;
    return 1;
  }
  return 0;
}

HubFailure failure(HubFailureKind kind, CURLcode code, const char* detail) {
  TransportError error{curl_easy_strerror(code), {}};
  if (detail != nullptr && *detail != '\0') {
    std::string cause(detail);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) cause.pop_back();
    if (!cause.empty() && cause != error.description) error.causes.push_back(std::move(cause));
  }
  return HubFailure{kind, std::move(error)};
}

}  // namespace

std::string transport_error_text(const TransportError& error) {
  std::string text = error.description;
  for (const std::string& cause : error.causes) {
    text += " (";
    text += cause;
    text += ')';
  }
  return text;
}

std::string unreachable(std::string_view url, const TransportError& error) {
  std::string text = "the hub at ";
  text += url;
  text += " is unreachable: ";
  text += transport_error_text(error);
  return text;
}

Result<std::vector<std::string>> pem_certificates(std::string_view pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return fail(std::string(not_pem_bundle));
  std::vector<std::string> certificates;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    ERR_clear_error();
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
      // Running out of blocks reads as "no start line"; every other failure is a block that
      // began and could not be decoded.
      const unsigned long error = ERR_peek_last_error();
      ERR_clear_error();
      if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) break;
      return fail(std::string(not_pem_bundle));
    }
    if (std::strcmp(name, "CERTIFICATE") == 0) {
      certificates.emplace_back(reinterpret_cast<const char*>(data),
                                static_cast<std::size_t>(length));
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
  if (certificates.empty()) return fail(std::string(no_certificates));
  return certificates;
}

struct HubClient::Handle {
  CURL* curl = nullptr;
  // The pool CA's certificates, re-encoded as PEM: exactly what the client trusts.
  std::string trusted_pem;

  ~Handle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

HubClient::HubClient(std::unique_ptr<Handle> handle, Limits limits)
    : m_handle(std::move(handle)), m_limits(limits) {}
HubClient::HubClient(HubClient&&) noexcept = default;
HubClient& HubClient::operator=(HubClient&&) noexcept = default;
HubClient::~HubClient() = default;

Result<HubClient> HubClient::from_ca_file(const std::filesystem::path& ca_path, Limits limits,
                                          std::string_view failure_text) {
  auto bytes = bounded_read(ca_path, ca_limit);
  if (!bytes) return fail(std::move(bytes.error()));
  auto certificates = pem_certificates(*bytes);
  if (!certificates) return fail(std::move(certificates.error()));

  // Each certificate must be one the TLS layer can use; the bundle handed to it holds only
  // these, whatever else the file carried.
  std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
  if (!out) return fail(std::string(failure_text));
  for (const std::string& der : *certificates) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!cert || cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size() ||
        PEM_write_bio_X509(out.get(), cert.get()) != 1) {
      ERR_clear_error();
      return fail(std::string(failure_text));
    }
  }
  char* pem_data = nullptr;
  const long pem_size = BIO_get_mem_data(out.get(), &pem_data);

  init_curl_once();
  auto handle = std::make_unique<Handle>();
  handle->trusted_pem.assign(pem_data, static_cast<std::size_t>(pem_size));
  handle->curl = curl_easy_init();
  if (handle->curl == nullptr) return fail(std::string(failure_text));
  return HubClient(std::move(handle), limits);
}

HubResult<std::uint16_t> HubClient::perform(const HubRequest& request, const BodySink& sink,
                                            std::optional<std::size_t> declared_limit) {
  CURL* curl = m_handle->curl;
  curl_easy_reset(curl);

  HeaderList headers;
  if (request.bearer != nullptr) {
    if (!header_value_ok(request.bearer->view())) {
      return std::unexpected(HubFailure{
          HubFailureKind::no_answer,
          {"the request could not be built",
           {"the operator credential holds a character that a header value may not carry"}}});
    }
    std::string line = "Authorization: Bearer ";
    line += request.bearer->view();
    const bool added = headers.add(line);
    SecretText::wipe_string(line);
    if (!added) {
      return std::unexpected(
          HubFailure{HubFailureKind::no_answer, {"the request could not be built", {}}});
    }
  }
  for (const auto& [name, value] : request.headers) {
    if (!header_value_ok(name) || !header_value_ok(value) ||
        !headers.add(name + ": " + value)) {
      return std::unexpected(HubFailure{
          HubFailureKind::no_answer,
          {"the request could not be built",
           {"the header " + name + " holds a character that a header may not carry"}}});
    }
  }
  if (request.accept && header_value_ok(*request.accept)) {
    headers.add("Accept: " + *request.accept);
  }
  if (request.json_body) {
    headers.add("Content-Type: application/json");
    // libcurl would otherwise hold a large body back and ask the hub first.
    headers.add("Expect:");
  }

  char detail[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.curl = curl;
  transfer.sink = &sink;

  curl_blob trusted{};
  trusted.data = m_handle->trusted_pem.data();
  trusted.len = m_handle->trusted_pem.size();
  trusted.flags = CURL_BLOB_COPY;

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Only the pool CA: the built-in bundle file and directory are switched off, the pool's
  // certificates come in as a blob.
  curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &trusted);
  // Request headers (the credential among them) go to the hub only, never to a proxy.
  curl_easy_setopt(curl, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_limits.connect.count()));
  if (m_limits.whole_request) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_limits.whole_request->count()));
  }
  transfer.cancel = request.cancel;
  if (m_limits.idle || request.cancel.stop_possible()) {
    transfer.idle = m_limits.idle;
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress_cb);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }
  if (declared_limit) {
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*declared_limit));
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &header_cb);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &body_cb);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  if (request.json_body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.json_body->size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.json_body->c_str());
    if (request.method != "POST") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  } else if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(curl);
  // The handle keeps pointers to the header list and the error buffer; both end here.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));

  if (code == CURLE_OK) {
    if (!transfer.answered) transfer.note_status();
    return transfer.status;
  }
  if (code == CURLE_WRITE_ERROR && transfer.stopped) return transfer.status;
  const HubFailureKind kind =
      transfer.answered ? HubFailureKind::body_failed : HubFailureKind::no_answer;
  const std::uint16_t answered_status = transfer.answered ? transfer.status : 0;
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.went_silent) {
    return std::unexpected(HubFailure{
        kind,
        {curl_easy_strerror(CURLE_OPERATION_TIMEDOUT),
         {"no byte came from the hub for " + std::to_string(m_limits.idle->count()) + " s"}},
        answered_status});
  }
  HubFailure failed = failure(code == CURLE_FILESIZE_EXCEEDED ? HubFailureKind::over_limit : kind,
                              code, detail);
  failed.status = answered_status;
  return std::unexpected(std::move(failed));
}

HubResult<HubReply> HubClient::fetch(const HubRequest& request, std::size_t limit) {
  std::string body;
  bool over = false;
  BodySink collect = [&](std::uint16_t, std::string_view bytes) {
    if (bytes.size() > limit - body.size()) {
      over = true;
      return false;
    }
    body.append(bytes);
    return true;
  };
  auto status = perform(request, collect, limit);
  if (!status) return std::unexpected(std::move(status.error()));
  if (over) {
    return std::unexpected(
        HubFailure{HubFailureKind::over_limit, {"the answer grew past its bound", {}}});
  }
  return HubReply{*status, std::move(body)};
}

HubResult<std::uint16_t> HubClient::stream(const HubRequest& request, const BodySink& sink) {
  return perform(request, sink, std::nullopt);
}

Result<HubClient> hub_client(const std::filesystem::path& ca_path) {
  HubClient::Limits limits;
  limits.whole_request = std::chrono::seconds(30);
  return HubClient::from_ca_file(ca_path, limits, "the hub client could not be created");
}

Result<HubClient> hub_stream_client(const std::filesystem::path& ca_path) {
  HubClient::Limits limits;
  limits.idle = std::chrono::seconds(600);
  return HubClient::from_ca_file(ca_path, limits, "the hub stream client could not be created");
}

}  // namespace wf::hub
