#pragma once
// Talking to the Vistrel host page's transfer function: one command per evaluation, the
// answer record checked for its schema and request id, "waiting" answers asked again until a
// deadline or a cancel. Used by the file job and the upload source.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vistrel/vistrel_file.hpp"

namespace wf::vistrel::file {

struct Wait {
  MonoClock::time_point deadline;
  const std::atomic<bool>* cancelled = nullptr;  // answers "vistrel_file_cancelled" when set
  std::string_view timeout_code = "vistrel_file_timeout";
  // A command that only starts work (begin) takes "waiting" as its answer.
  bool waiting_is_answer = false;
};

// Asks until the page answers something other than "waiting": the answer record (an object
// with the schema, this request id and a status), or a code word. A refusal's code passes on.
Result<json::Value> ask_host(const std::weak_ptr<HostWindow>& window, const ScriptCommand& command,
                             const Wait& wait);

// Evaluates the release command once when the window is still there; its answer is not read.
void release_lease(const std::weak_ptr<HostWindow>& window, const std::string& request_id);

// Standard base64 with padding; nothing when the text is not that (a length that is no
// multiple of four, a byte outside the alphabet, "=" anywhere but in the last two places).
std::optional<std::string> base64_decode(std::string_view text);

// A running SHA-256; digest() gives "sha256:" and 64 lower-case hexadecimal digits.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void add(std::string_view bytes);
  std::string digest();

 private:
  void* m_ctx;
};

// A fresh request id for a lease: 32 hexadecimal digits.
std::string fresh_request_id();

}  // namespace wf::vistrel::file
