#pragma once
// The reader of the hub's availability event stream: bytes in, the data of each complete
// event block out. Blocks end at a blank line, which may be written "\n\n" or "\n\r\n", so
// a stream whose lines end with carriage return and line feed reads like one that uses line
// feeds alone.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wf::hub {

// The most unconsumed bytes the reader holds before it gives up on the stream.
inline constexpr std::size_t availability_pending_limit = 1'048'576;

class AvailabilityBlocks {
 public:
  // Appends one piece of the body and gives the joined data text of every block it completed,
  // in order; blocks without data are left out. Gives nothing when the unconsumed bytes now
  // pass the limit: the stream is then broken and the reader must not be fed again.
  std::optional<std::vector<std::string>> feed(std::string_view piece);

 private:
  std::string m_pending;
  // How far into the unconsumed bytes no blank line can begin any more: the search for the end
  // of a block resumes here when more bytes come, so a long block fed in small pieces is
  // looked through once, not once per piece.
  std::size_t m_searched = 0;
};

// The data of one block: its lines (a carriage return before a line feed dropped), those that
// begin with "data:" with the rest's leading white space removed, joined with line feeds.
std::string block_data(std::string_view block);

}  // namespace wf::hub
