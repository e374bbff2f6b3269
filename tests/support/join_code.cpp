/*
 * Gathers bytes in a bit accumulator and takes one character off its top for every six bits, which
 * turns a pool's JSON into the tail of its join code.
 */
#include "support/join_code.hpp"

#include "core/json_text.hpp"

namespace wf::test {

std::string join_code_base64url(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out.push_back(alphabet[(bits >> held) & 63]);
    }
  }
  // One trailing byte leaves 2 bits, shifted left by 4; two leave 4 bits, shifted by 2; three
  // leave none.
  if (held > 0) out.push_back(alphabet[(bits << (6 - held)) & 63]);
  return out;
}

std::string join_code(const std::string& pool_id) {
  return "zelph-join-v1." +
         join_code_base64url(json::Value{{"poolId", pool_id}, {"schemaVersion", "zelph.join-code/1"}}.dump());
}

}  // namespace wf::test
