// The event-stream reader on its own: however the bytes are cut into pieces, the same event
// data comes out; data lines are joined and trimmed as the hub's format asks; carriage
// returns never end an event; the pending bound refuses; a stopping sink drops the rest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hub/event_stream.hpp"

namespace {

using wf::hub::EventStream;
using wf::hub::event_data;

std::vector<std::string> read_in_pieces(const std::string& bytes, std::size_t piece) {
  EventStream stream;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    auto fed = stream.feed(std::string_view(bytes).substr(at, piece), [&](std::string data) {
      out.push_back(std::move(data));
      return true;
    });
    EXPECT_TRUE(fed.has_value());
  }
  return out;
}

TEST(EventStream, EveryCutGivesTheSameEvents) {
  const std::string bytes =
      "data: {\"a\":1}\n\n: comment\nevent: x\ndata:  two\ndata:\tlines\r\n\n"
      "id: 4\n\ndata: caf\xc3\xa9\n\ndata: [DONE]\n\ndata: tail without its blank line";
  const std::vector<std::string> expected{"{\"a\":1}", "two\nlines", "caf\xc3\xa9", "[DONE]"};
  for (std::size_t piece = 1; piece <= bytes.size(); ++piece) {
    EXPECT_EQ(read_in_pieces(bytes, piece), expected) << "pieces of " << piece;
  }
}

TEST(EventStream, DataLinesAsTheFormatReadsThem) {
  struct Case {
    std::string event;
    std::string data;
  };
  const std::vector<Case> cases{
      {"data:[DONE]\n\n", "[DONE]"},
      {"data: [DONE] \n\n", "[DONE] "},
      {"data\n\n", ""},
      {"data: \xc2\xa0\xe2\x80\x83x\n\n", "x"},
      {"data:{\ndata:}\n\n", "{\n}"},
      {"dat: no\nretry: 5\n\n", ""},
      {"data: a\xff\n\n", "a\xef\xbf\xbd"},
      {"data: \r\n\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(event_data(c.event), c.data) << c.event;
}

TEST(EventStream, CarriageReturnsNeverEndAnEventAndThePendingBoundRefuses) {
  EventStream stream;
  std::size_t events = 0;
  const auto count = [&](std::string) {
    ++events;
    return true;
  };
  const std::string crlf_event = "data: " + std::string(1000, 'x') + "\r\n\r\n";
  std::size_t fed_bytes = 0;
  while (fed_bytes + crlf_event.size() <= wf::hub::event_pending_limit) {
    ASSERT_TRUE(stream.feed(crlf_event, count).has_value());
    fed_bytes += crlf_event.size();
  }
  EXPECT_EQ(events, 0u);
  EXPECT_EQ(stream.pending(), fed_bytes);
  auto over = stream.feed(crlf_event, count);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "the answer stream sent an oversized event");
}

TEST(EventStream, ExactlyTheBoundIsKeptAndAStoppingSinkDropsTheRest) {
  EventStream bounded;
  const auto none = [](std::string) { return true; };
  EXPECT_TRUE(bounded.feed(std::string(wf::hub::event_pending_limit, 'x'), none).has_value());
  EXPECT_FALSE(bounded.feed("x", none).has_value());

  EventStream stopping;
  std::vector<std::string> seen;
  auto fed = stopping.feed("data: 1\n\ndata: 2\n\ndata: 3\n\n", [&](std::string data) {
    seen.push_back(data);
    return data != "2";
  });
  ASSERT_TRUE(fed.has_value());
  EXPECT_EQ(*fed, EventStream::Fed::stopped);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(stopping.pending(), 0u);
}

}  // namespace
