#pragma once
// The reader of a server-sent event stream as the hub writes it: bytes arrive in pieces of
// any size, an event ends at the first pair of line feeds, and what an event says is the text
// of its "data:" lines. Nothing else of the format is used: event names, ids, retry hints and
// comments are read past. A carriage return never ends an event, so "\r\n\r\n" is no boundary
// and a stream written with it only grows until the pending bound refuses it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace wf::hub {

inline constexpr std::size_t event_pending_limit = 1048576;
inline constexpr std::string_view oversized_event_text =
    "the answer stream sent an oversized event";

// The data of one event (every byte up to and including its two line feeds): the event read
// as UTF-8 (invalid sequences replaced), cut into lines at each line feed with one trailing
// carriage return taken off, the lines beginning with "data:" kept with the white space after
// the colon removed, joined by line feeds. Empty when the event carries no data.
std::string event_data(std::string_view event);

class EventStream {
 public:
  // Called with the data of each complete event whose data is not empty, in stream order;
  // false stops the stream: the bytes still pending (later events among them) are dropped.
  using DataSink = std::function<bool(std::string data)>;

  enum class Fed { more, stopped };

  // Takes one piece of the body. Refuses with oversized_event_text when the bytes not yet cut
  // into events exceed event_pending_limit once the piece is added.
  Result<Fed> feed(std::string_view piece, const DataSink& sink);

  // Bytes held that belong to no complete event yet.
  std::size_t pending() const { return m_pending.size() - m_start; }

 private:
  std::string m_pending;
  // Where the unread part of m_pending begins, and how far it has been searched for a
  // boundary without finding one.
  std::size_t m_start = 0;
  std::size_t m_searched = 0;
};

}  // namespace wf::hub
