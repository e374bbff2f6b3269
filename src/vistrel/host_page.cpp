/*
 * Puts commands to the host page as script text and turns its answers into records or code words;
 * beside that it decodes base64, hashes bytes and makes request ids. ask_host builds the script
 * once and evaluates it again for as long as the page says "waiting", taking hold of the window
 * anew each round. The request id ties an answer to its command, and release_lease sends a last
 * command under that id. Nothing from the page is passed on before its shape is checked.
 */
#include "vistrel/host_page.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <thread>

namespace wf::vistrel::file {

namespace {

using namespace std::chrono_literals;

std::string_view action_word(ScriptCommand::Action action) {
  switch (action) {
    case ScriptCommand::Action::begin: return "begin";
    case ScriptCommand::Action::poll: return "poll";
    case ScriptCommand::Action::read: return "read";
    case ScriptCommand::Action::release: return "release";
    case ScriptCommand::Action::clock: return "clock";
  }
  return "poll";
}

// The value of each byte as a base64 digit of the standard alphabet; 0xFF for any other byte.
constexpr std::array<std::uint8_t, 256> sextets = [] {
  std::array<std::uint8_t, 256> table{};
  // Digits are at most 63, so 0xFF is told apart by its top bit, which the decoder tests.
  table.fill(0xFF);
  for (int i = 0; i < 26; ++i) {
    table[static_cast<std::size_t>('A' + i)] = static_cast<std::uint8_t>(i);
    table[static_cast<std::size_t>('a' + i)] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) {
    table[static_cast<std::size_t>('0' + i)] = static_cast<std::uint8_t>(52 + i);
  }
  table[static_cast<std::size_t>('+')] = 62;
  table[static_cast<std::size_t>('/')] = 63;
  return table;
}();

// Without the cast a byte from 0x80 up could become a negative char and index outside the table.
std::uint32_t sextet(char c) { return sextets[static_cast<unsigned char>(c)]; }

// Limits what a page can put into an error: 1 to 96 letters, digits, "_" or "-". Free text does
// not pass as a code.
bool code_word(const std::string& code) {
  if (code.empty() || code.size() > 96) return false;
  for (char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Strings go through the JSON writer, so quotes in an id cannot break out of the script. Where the
// page has no transfer function the script gives null, which ask_host reports as an invalid
// response.
std::string script(const ScriptCommand& command) {
  // Written by hand so that the keys keep their order: action, requestId, then the argument.
  std::string text = "{\"action\":" + json::compact(json::Value(std::string(action_word(command.action)))) +
                     ",\"requestId\":" + json::compact(json::Value(command.requestId));
  if (command.action == ScriptCommand::Action::read) {
    text += ",\"offset\":" + std::to_string(command.offset);
  } else if (command.action == ScriptCommand::Action::clock) {
    text += ",\"fileGenerationId\":" + json::compact(json::Value(command.fileGenerationId));
  }
  text += "}";
  return "(() => { const read = globalThis.__zelphVistrelFileTransfer; return typeof read === "
         "'function' ? read(" +
         text + ") : null; })()";
}

Result<json::Value> ask_host(const std::weak_ptr<HostWindow>& window, const ScriptCommand& command,
                             const Wait& wait) {
  const std::string text = script(command);
  // The pauses run 1, 2, 4, 8, 16 and then 20 ms: a quick answer is fetched soon, a slow one does
  // not flood the page.
  for (auto pause = 1ms;; pause = std::min(pause * 2, 20ms)) {
    // Tested ahead of the window, so a cancel is reported as such even when the window has gone as
    // well.
    if (wait.cancelled != nullptr && wait.cancelled->load()) return fail("vistrel_file_cancelled");
    auto held = window.lock();
    if (!held || !held->present()) return fail("vistrel_file_window_changed");
    // Tested before the evaluation, so a deadline already past fails without asking the page at
    // all.
    if (MonoClock::now() >= wait.deadline) return fail(std::string(wait.timeout_code));
    auto answer = held->evaluate(text);
    // Let go before the pause below, so that waiting for an answer does not keep a closed window
    // alive.
    held.reset();
    if (!answer) return fail("vistrel_file_window_changed");
    if (!answer->is_object()) return fail("vistrel_file_invalid_response");
    auto schema = answer->find("schemaVersion");
    auto id = answer->find("requestId");
    auto status = answer->find("status");
    // An answer with another request id belongs to some other command and is refused like a
    // malformed one.
    if (schema == answer->end() || *schema != std::string(host_schema) || id == answer->end() ||
        *id != command.requestId || status == answer->end() || !status->is_string()) {
      return fail("vistrel_file_invalid_response");
    }
    const std::string& word = status->get_ref<const std::string&>();
    if (word == "waiting" && !wait.waiting_is_answer) {
      std::this_thread::sleep_for(pause);
      continue;
    }
    if (word == "refused") {
      auto code = answer->find("code");
      if (code != answer->end() && code->is_string() && code_word(code->get<std::string>())) {
        return fail(code->get<std::string>());
      }
      return fail("vistrel_file_invalid_response");
    }
    // Any other status word goes to the caller as it is, and so does "waiting" when the command
    // takes it as an answer.
    return std::move(*answer);
  }
}

void release_lease(const std::weak_ptr<HostWindow>& window, const std::string& request_id) {
  auto held = window.lock();
  if (!held || !held->present()) return;
  (void)held->evaluate(script({ScriptCommand::Action::release, request_id}));
}

// "TWE=" has one padding sign and three digits, 19, 22 and 4: no whole group, a rest of 3 and two
// bytes out, 77 and 97, "Ma". An empty text gives an empty string, not a failure.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Padding stands only at the very end: one "=" or two. Anywhere else it is refused, as is
  // every byte outside the alphabet.
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  // At most two signs are cut off, so "====" leaves "==" among the digits, where the table refuses
  // them.
  const std::string_view digits = text.substr(0, text.size() - padding);
  const std::size_t whole = digits.size() / 4;
  const std::size_t rest = digits.size() % 4;  // 0, 2 or 3: the digits before the padding
  // A chunk of the page's file is some 87,000 digits: four at a time into bytes already sized.
  std::string out(whole * 3 + (rest == 0 ? 0 : rest - 1), '\0');
  const char* in = digits.data();
  char* to = out.data();
  for (std::size_t i = 0; i < whole; ++i, in += 4, to += 3) {
    const std::uint32_t a = sextet(in[0]);
    const std::uint32_t b = sextet(in[1]);
    const std::uint32_t c = sextet(in[2]);
    const std::uint32_t d = sextet(in[3]);
    // One test covers four digits, because the top bit of any bad one survives the OR.
    if (((a | b | c | d) & 0x80) != 0) return std::nullopt;
    const std::uint32_t bits = (a << 18) | (b << 12) | (c << 6) | d;
    to[0] = static_cast<char>(bits >> 16);
    to[1] = static_cast<char>((bits >> 8) & 0xFF);
    to[2] = static_cast<char>(bits & 0xFF);
  }
  if (rest != 0) {
    // Two digits give one byte, three give two; the bits left over are dropped.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < rest; ++i) {
      const std::uint32_t six = sextet(in[i]);
      if ((six & 0x80) != 0) return std::nullopt;
      bits = (bits << 6) | six;
    }
    // Moves the digits to the top of a 24-bit group, by 12 bits for two and 6 for three, so the
    // bytes are taken as in the loop above.
    bits <<= 6 * (4 - rest);
    to[0] = static_cast<char>(bits >> 16);
    if (rest == 3) to[1] = static_cast<char>((bits >> 8) & 0xFF);
  }
  return out;
}

// The context is owned here and freed in the destructor, which is why copying is deleted; a void
// pointer keeps OpenSSL out of the header.
Sha256Stream::Sha256Stream() : m_ctx(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_ctx), EVP_sha256(), nullptr);
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx)); }

void Sha256Stream::add(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), bytes.data(), bytes.size());
}

// Ends the hash: OpenSSL takes no more bytes into a finished context, so this comes once, after
// the last add.
std::string Sha256Stream::digest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), out.data(), &size);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text = "sha256:";
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(hex[out[i] >> 4]);
    text.push_back(hex[out[i] & 0x0F]);
  }
  return text;
}

std::string fresh_request_id() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // Without random bytes the id is a counter, "lease-1", "lease-2" and so on: unique within this
    // process, though not 32 hexadecimal digits.
    static std::atomic<std::uint64_t> counter{0};
    return "lease-" + std::to_string(counter.fetch_add(1) + 1);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0x0F]);
  }
  return out;
}

}  // namespace wf::vistrel::file
