// Cutting the availability stream into event blocks and reading their data lines.

#include "hub/availability_blocks.hpp"

#include "core/utf8_text.hpp"
#include "core/white_space.hpp"

namespace wf::hub {

namespace {

// Where the first blank line that begins at or after `from` ends (just past its second line
// feed), or npos.
std::size_t block_end(std::string_view bytes, std::size_t from) {
  for (std::size_t i = from; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    if (bytes[i + 1] == '\n') return i + 2;
    if (bytes[i + 1] == '\r' && i + 2 < bytes.size() && bytes[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// Leading white space off, Unicode's kind included: trim both ends of the rest and then give
// back whatever trailing white space the trim took.
std::string_view trim_leading(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return trimmed;
  const std::size_t start = static_cast<std::size_t>(trimmed.data() - text.data());
  return text.substr(start);
}

}  // namespace

std::string block_data(std::string_view block) {
  const std::string text = utf8_lossy(block);
  std::string joined;
  bool first = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with("data:")) continue;
    if (!first) joined += '\n';
    first = false;
    joined += trim_leading(line.substr(5));
  }
  return joined;
}

std::optional<std::vector<std::string>> AvailabilityBlocks::feed(std::string_view piece) {
  m_pending.append(piece);
  if (m_pending.size() > availability_pending_limit) return std::nullopt;
  std::vector<std::string> out;
  std::size_t consumed = 0;
  while (m_pending.size() - consumed >= 2) {
    const std::string_view rest(m_pending.data() + consumed, m_pending.size() - consumed);
    const std::size_t end = block_end(rest, m_searched);
    if (end == std::string_view::npos) {
      // A blank line is at most three bytes long, so one can only begin in the last two bytes
      // looked at; the next search starts there instead of at the start of the block.
      m_searched = rest.size() - 2;
      break;
    }
    std::string data = block_data(rest.substr(0, end));
    if (!data.empty()) out.push_back(std::move(data));
    consumed += end;
    m_searched = 0;
  }
  m_pending.erase(0, consumed);
  return out;
}

}  // namespace wf::hub
