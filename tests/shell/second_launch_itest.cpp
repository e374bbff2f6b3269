// The second-launch socket over real Unix sockets: the listener's exchanges (served requests,
// strangers, slow and wrong clients), binding over stale and foreign files, removing only its
// own socket, and the second copy's client against listeners that answer or refuse.

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/io_error.hpp"
#include "core/task_runtime.hpp"
#include "shell/startup/second_launch.hpp"
#include "support/captured_stderr.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
namespace second_launch = wf::shell::second_launch;
namespace platform = wf::shell::second_launch::platform;
using wf::UniqueFd;
using second_launch::Request;

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

UniqueFd connect_to(const fs::path& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address = address_of(path);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
      << std::strerror(errno);
  return fd;
}

// A socket bound and listening at the path, as another program would leave it.
UniqueFd listen_at(const fs::path& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address = address_of(path);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::listen(fd.get(), 4), 0);
  return fd;
}

void send_all(const UniqueFd& fd, std::string_view bytes) {
  ASSERT_EQ(::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

// Everything the peer writes until it closes. The limit only keeps a broken listener from
// hanging the suite; no case comes near it.
std::string read_to_end(const UniqueFd& fd) {
  std::string out;
  char buffer[64];
  for (;;) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) {
      ADD_FAILURE() << "the listener neither answered nor closed";
      return out;
    }
    ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

struct stat status_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

class ListenerTest : public ::testing::Test {
 protected:
  void TearDown() override { handle.abort(); }

  // Binds at the path and starts the listener; peers must have `peer_uid`.
  void start(std::uint32_t peer_uid) {
    auto bound = platform::bind_listening_socket(path, peer_uid);
    ASSERT_TRUE(bound) << bound.error();
    handle = platform::start_listener(
        std::move(*bound),
        [this](Request request) {
          std::lock_guard lock(mutex);
          acts.push_back(request);
        },
        runtime);
  }

  std::vector<Request> acted() {
    std::lock_guard lock(mutex);
    return acts;
  }

  wf::test::TempHome home;
  fs::path path = home.runtime_dir() / second_launch::socket_name;
  std::uint32_t me = ::getuid();
  wf::TaskRuntime runtime;
  platform::ListenerHandle handle;
  std::mutex mutex;
  std::vector<Request> acts;
};

TEST_F(ListenerTest, EachRequestIsCarriedOutAndAnswered) {
  start(me);
  for (const char* request : {"S\n", "O\n", "N\n"}) {
    auto sent = second_launch::request_running_copy_at(path, request, me);
    EXPECT_TRUE(sent) << request << ": " << sent.error();
  }
  EXPECT_EQ(acted(), (std::vector{Request::show, Request::open_main, Request::open_notifications}));
  EXPECT_EQ(status_of(path).st_mode & 07777, 0600u);
}

TEST_F(ListenerTest, TwoRequestsInOneWriteAreAnsweredOnce) {
  start(me);
  UniqueFd client = connect_to(path);
  send_all(client, "S\nO\n");
  EXPECT_EQ(read_to_end(client), "Y\n");
  EXPECT_EQ(acted(), std::vector{Request::show});
}

TEST_F(ListenerTest, RequestsOutsideTheTableCloseWithoutAnAnswer) {
  start(me);
  for (const char* request : {"s\n", "O\r", "Y\n"}) {
    UniqueFd client = connect_to(path);
    send_all(client, request);
    EXPECT_EQ(read_to_end(client), "") << request;
  }
  EXPECT_TRUE(acted().empty());
  // The listener goes on serving.
  EXPECT_TRUE(second_launch::request_running_copy_at(path, "S\n", me));
}

TEST_F(ListenerTest, AClientThatStopsHalfWayIsClosedAndTheNextIsServedAfterIt) {
  start(me);
  UniqueFd slow = connect_to(path);
  send_all(slow, "S");
  UniqueFd next = connect_to(path);
  send_all(next, "S\n");
  EXPECT_EQ(read_to_end(next), "Y\n");
  // The next client was served only once the slow one's connection had been closed.
  char byte;
  EXPECT_EQ(::recv(slow.get(), &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_EQ(acted(), std::vector{Request::show});
}

TEST_F(ListenerTest, AClientThatClosesEarlyGetsNothingDone) {
  start(me);
  {
    UniqueFd early = connect_to(path);
    send_all(early, "N");
  }
  EXPECT_TRUE(second_launch::request_running_copy_at(path, "O\n", me));
  EXPECT_EQ(acted(), std::vector{Request::open_main});
}

TEST_F(ListenerTest, APeerOfAnotherUserIsClosedWithoutAWord) {
  // The listener serves only the user it was given; this process is someone else to it.
  start(me + 1);
  UniqueFd client = connect_to(path);
  // The listener may close before the request is written; either way no answer comes.
  ::send(client.get(), "S\n", 2, MSG_NOSIGNAL);
  EXPECT_EQ(read_to_end(client), "");
  EXPECT_TRUE(acted().empty());
}

TEST_F(ListenerTest, AnotherUsersProcessIsClosedEvenWhenTheModeLetsItIn) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  start(me);
  // A socket whose mode was widened by mistake lets the stranger connect; the peer check
  // still turns it away.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(home.runtime_dir().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(home.root().c_str(), 0711), 0);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) _exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = address_of(path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(4);
    // The listener may close before the request is even written; that is the same answer.
    if (::send(fd, "S\n", 2, MSG_NOSIGNAL) != 2) _exit(0);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) _exit(6);
    // Closed without an answer: the end of the stream, or a reset because the request was
    // never read.
    char buffer[2];
    _exit(::recv(fd, buffer, sizeof(buffer), 0) <= 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(acted().empty());
  ::chmod(home.root().c_str(), 0700);
}

TEST_F(ListenerTest, AbortEndsTheListenerAndRemovesItsSocket) {
  start(me);
  handle.abort();
  EXPECT_TRUE(handle.finished());
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST_F(ListenerTest, AbortLeavesASocketThatReplacedItsOwn) {
  start(me);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  UniqueFd replacement = listen_at(path);
  const auto inode = status_of(path).st_ino;
  handle.abort();
  ASSERT_TRUE(fs::exists(fs::symlink_status(path)));
  EXPECT_EQ(status_of(path).st_ino, inode);
}

TEST_F(ListenerTest, AStaleSocketOfThisUserIsReplaced) {
  // Kept open, so that its inode cannot be handed to the new socket.
  UniqueFd stale = listen_at(path);
  const auto stale_inode = status_of(path).st_ino;
  start(me);
  EXPECT_NE(status_of(path).st_ino, stale_inode);
  EXPECT_TRUE(second_launch::request_running_copy_at(path, "S\n", me));
}

TEST_F(ListenerTest, AnythingElseAtThePathIsLeftAndRefused) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::uint32_t uid;
  };
  fs::path elsewhere = home.root() / "elsewhere.sock";
  UniqueFd other = listen_at(elsewhere);
  const Case cases[] = {
      {"a regular file", [&] { wf::test::write_file(path, "keep", 0600); }, me},
      {"a directory", [&] { fs::create_directory(path); }, me},
      {"a link to a socket", [&] { fs::create_symlink(elsewhere, path); }, me},
      {"another user's socket", [&] { listen_at(path); }, me + 1},
  };
  for (const Case& c : cases) {
    c.make();
    const auto before = status_of(path);
    auto bound = platform::bind_listening_socket(path, c.uid);
    ASSERT_FALSE(bound) << c.what;
    EXPECT_EQ(bound.error(), "app listener path is occupied") << c.what;
    const auto after = status_of(path);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    fs::remove(path);
  }
}

// A listener of our own that answers every request with fixed bytes.
class FixedAnswer {
 public:
  FixedAnswer(const fs::path& path, std::string answer) : m_fd(listen_at(path)) {
    m_thread = std::thread([this, answer = std::move(answer)] {
      UniqueFd connection(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) return;
      char request[2];
      if (::recv(connection.get(), request, sizeof(request), MSG_WAITALL) == 2) {
        m_request.assign(request, 2);
        ::send(connection.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    });
  }
  ~FixedAnswer() {
    ::shutdown(m_fd.get(), SHUT_RDWR);
    m_thread.join();
  }
  std::string request() {
    m_thread.join();
    m_thread = std::thread([] {});
    return m_request;
  }

 private:
  UniqueFd m_fd;
  std::thread m_thread;
  std::string m_request;
};

TEST_F(ListenerTest, TheClientRefusesAnyAnswerButYes) {
  FixedAnswer listener(path, "N\n");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  auto sent = second_launch::request_running_copy_at(path, "O\n", me);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "app listener refused request");
  EXPECT_EQ(listener.request(), "O\n");
}

TEST_F(ListenerTest, TheClientTalksOnlyToAPrivateSocketOfThisUser) {
  start(me);
  struct Case {
    const char* what;
    unsigned mode;
    std::optional<std::uint32_t> uid;
  };
  const Case cases[] = {
      {"group may write", 0660, me},
      {"everyone may write", 0666, me},
      {"owned by someone else", 0600, me + 1},
      {"an unknown user", 0600, std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    auto sent = second_launch::request_running_copy_at(path, "S\n", c.uid);
    ASSERT_FALSE(sent) << c.what;
    EXPECT_EQ(sent.error(), "app listener is not private") << c.what;
  }
  EXPECT_TRUE(acted().empty());
}

TEST_F(ListenerTest, TheClientReportsAMissingListener) {
  auto sent = second_launch::request_running_copy_at(path, "S\n", me);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), wf::io_error_text(ENOENT));
}

TEST(ListenerSlot, StartAndAbortThroughTheProcessSlot) {
  wf::test::TempHome home;
  std::mutex mutex;
  std::vector<Request> acts;
  ASSERT_TRUE(platform::start([&](Request request) {
    std::lock_guard lock(mutex);
    acts.push_back(request);
  }));
  const fs::path path = home.runtime_dir() / second_launch::socket_name;
  EXPECT_EQ(status_of(path).st_mode & 07777, 0600u);
  auto sent = second_launch::request_running_copy("N\n");
  EXPECT_TRUE(sent) << sent.error();
  platform::abort_listener();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  {
    std::lock_guard lock(platform::LISTENER.lock);
    EXPECT_FALSE(platform::LISTENER.handle.has_value());
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(acts, std::vector{Request::open_notifications});
}

TEST(ListenerSlot, AFailedStartSaysSoInOneLineAndRunsOn) {
  wf::test::TempHome home;
  home.unset_env("XDG_RUNTIME_DIR");
  wf::test::CapturedStderr err;
  EXPECT_FALSE(platform::start([](Request) {}));
  EXPECT_EQ(err.text(), "Wendlefax could not start its second-launch listener\n");
  std::lock_guard lock(platform::LISTENER.lock);
  EXPECT_FALSE(platform::LISTENER.handle.has_value());
}

}  // namespace
