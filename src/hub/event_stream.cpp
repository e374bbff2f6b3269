#include "hub/event_stream.hpp"

#include "core/utf8_text.hpp"
#include "core/white_space.hpp"

namespace wf::hub {
namespace {

constexpr std::string_view data_field = "data:";

// The value without the white space at its start; white space at its end stays.
std::string_view without_leading_space(std::string_view value) {
  const std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return {};
  return value.substr(static_cast<std::size_t>(trimmed.data() - value.data()));
}

}  // namespace

std::string event_data(std::string_view event) {
  const std::string text = utf8_lossy(event);
  std::string joined;
  bool first = true;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() < data_field.size() || !line.starts_with(data_field)) continue;
    if (!first) joined += '\n';
    first = false;
    joined += without_leading_space(line.substr(data_field.size()));
  }
  return joined;
}

Result<EventStream::Fed> EventStream::feed(std::string_view piece, const DataSink& sink) {
  // Drop what earlier pieces consumed before taking more, so the buffer holds one pending tail.
  if (m_start > 0) {
    m_pending.erase(0, m_start);
    m_searched -= m_start;
    m_start = 0;
  }
  m_pending.append(piece);
  if (m_pending.size() > event_pending_limit) return fail(std::string(oversized_event_text));
  while (m_pending.size() - m_start >= 2) {
    // A boundary may straddle the end of what was searched before.
    const std::size_t from = m_searched > m_start ? m_searched - 1 : m_start;
    const std::size_t boundary = m_pending.find("\n\n", from);
    if (boundary == std::string::npos) {
      m_searched = m_pending.size();
      break;
    }
    const std::size_t end = boundary + 2;
    std::string data = event_data(std::string_view(m_pending).substr(m_start, end - m_start));
    m_start = end;
    m_searched = end;
    if (data.empty()) continue;
    if (!sink(std::move(data))) {
      m_pending.clear();
      m_start = 0;
      m_searched = 0;
      return Fed::stopped;
    }
  }
  return Fed::more;
}

}  // namespace wf::hub
