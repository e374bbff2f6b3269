// The descriptor owner closes exactly once, hands its descriptor on when moved, and the whole
// write and bounded read move every byte through a real pipe.

#include "core/unique_fd.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using wf::UniqueFd;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

std::pair<UniqueFd, UniqueFd> make_pipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  auto [r, w] = make_pipe();
  const int fd = r.get();
  UniqueFd moved(std::move(r));
  EXPECT_EQ(r.get(), -1);
  EXPECT_FALSE(r);
  EXPECT_EQ(moved.get(), fd);
  UniqueFd assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(is_open(fd));
  assigned.reset();
  EXPECT_FALSE(is_open(fd));
  EXPECT_TRUE(assigned.close());  // nothing held: a successful close

  const int wfd = w.get();
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(is_open(wfd));
  EXPECT_EQ(w.get(), -1);
}

TEST(UniqueFd, ReleaseGivesUpWithoutClosing) {
  auto [r, w] = make_pipe();
  const int fd = r.release();
  EXPECT_EQ(r.get(), -1);
  EXPECT_TRUE(is_open(fd));
  UniqueFd again(fd);
}

TEST(UniqueFd, WritesWholeAndReadsBounded) {
  auto [r, w] = make_pipe();
  const std::string big(300 * 1024, 'x');  // more than a pipe holds at once
  std::thread writer([&, fd = w.get()] {
    EXPECT_TRUE(wf::write_all(fd, big));
    w.reset();
  });
  auto first = wf::read_up_to(r.get(), 1000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 1000u);
  auto rest = wf::read_up_to(r.get(), big.size());
  writer.join();
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), big.size() - 1000);
}

TEST(UniqueFd, FailuresGiveTheSystemsWords) {
  auto [r, w] = make_pipe();
  r.reset();
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
  UniqueFd mine(sv[0]);
  ::close(sv[1]);
  // A peer that went away is an error, not a SIGPIPE that ends the process.
  auto sent = wf::write_all(mine.get(), "hello", wf::WriteBy::send);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Broken pipe (os error 32)");
  auto read = wf::read_up_to(w.get(), 10);  // the write end cannot be read
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Bad file descriptor (os error 9)");
}

}  // namespace
