// The control client's transport against the fake agent over real Unix sockets: what goes out
// on the line, the answer bound, trimming, time-outs, the socket address checks and the peer
// check.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "agent/control_client.hpp"
#include "agent/control_peer.hpp"
#include "support/fake_agent.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace std::chrono_literals;
using wf::agent::control_request;
using wf::agent::control_request_at;
using wf::agent::Timeout;
using wf::json::Value;
using wf::test::AgentAnswer;
using wf::test::FakeAgent;

// Runs the control client through real exchanges and compares the parsed answer or the exact error
// text. A test usually starts a FakeAgent on a socket path, scripts an answer for a verb, builds
// the request with control_request and sends it with control_request_at; other entry points take
// the path from the environment or add a peer rule. The fake keeps the raw lines it received, so
// tests can also prove what was sent, or that nothing was. Answers have to be scripted before the
// exchange starts. Answer lines and socket paths are covered by two parameterized tables.
constexpr Timeout five_seconds = Timeout::secs(5);

// The fixture starts no agent: each test decides whether anything listens on the socket path.
class ControlClient : public ::testing::Test {
 protected:
  wf::test::TempHome home;
  // Built from home, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::filesystem::path socket = home.runtime_dir() / "control.sock";
};

// Lists the descriptors of the whole process, whichever thread opened them, so the fake agent's
// are included along with the client's.
std::set<int> open_descriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
  }
  // The directory stream holds a descriptor of its own, which appears in the listing but is closed
  // before the caller sees the set.
  fds.erase(::dirfd(dir));
  ::closedir(dir);
  return fds;
}

// A path of exactly `length` bytes under dir, made of a padded directory and a file name.
std::filesystem::path path_of_length(const std::filesystem::path& dir, std::size_t length) {
  std::string base = dir.string() + "/";
  std::string name = "s.sock";
  // Reports a directory too long for the wanted length, for which the unsigned subtraction below
  // could wrap to a huge count.
  EXPECT_LT(base.size() + name.size() + 2, length);
  // The last 1 is the slash between padding and name. With a 6-byte dir, base has 7 bytes; for
  // length 107 the padding is 107 - 7 - 6 - 1 = 93, and 7 + 93 + 1 + 6 gives 107 again. Nothing is
  // created on disk here.
  std::string pad(length - base.size() - name.size() - 1, 'p');
  return std::filesystem::path(base + pad + "/" + name);
}

TEST_F(ControlClient, RequestIsOneCompactLineWithSortedKeys) {
  FakeAgent agent(socket);
  agent.on("status", AgentAnswer::ok({{"nodeId", "n-1"}}));
  Value request = control_request("status");
  // The keys go in as zeta, alpha and must come out sorted, in the nested object as well as at the
  // top. The accented letter must travel as plain UTF-8, not as an escape.
  request["door"] = Value{{"zeta", 1}, {"alpha", "é"}};
  auto answer = control_request_at(socket, request, five_seconds);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["nodeId"], "n-1");
  auto seen = agent.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].raw,
            "{\"door\":{\"alpha\":\"é\",\"zeta\":1},\"schemaVersion\":\"zelph.agent-control/1\","
            "\"verb\":\"status\"}");
}

TEST_F(ControlClient, UpdateVerbSendsOnlyTheTagAndTheVerb) {
  FakeAgent agent(socket);
  agent.on("update-check", AgentAnswer::refused("unknown_control_verb"));
  // control_update_verb takes no path, so the socket has to be set through the environment.
  home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", socket.string());
  auto answer = wf::agent::control_update_verb("update-check");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // A refusal is an answer like any other; the client does not judge it.
  EXPECT_EQ((*answer)["code"], "unknown_control_verb");
  ASSERT_EQ(agent.requests().size(), 1u);
  EXPECT_EQ(agent.requests()[0].raw,
            "{\"schemaVersion\":\"zelph.agent-control/1\",\"verb\":\"update-check\"}");
}

struct AnswerCase {
  // Becomes part of the test's name, so it must be unique in its table and hold just letters,
  // digits and underscores.
  const char* name;
  // A function, so that the answer is built when its test runs and not when the table is
  // registered.
  std::function<AgentAnswer()> answer;
  // The parsed value expected, or the error text expected when value is absent.
  std::optional<Value> value;
  std::string error;
};

// ControlClient already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class AnswerLine : public ControlClient, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerLine, IsReadAsTheCaseSays) {
  FakeAgent agent(socket);
  agent.on("status", GetParam().answer());
  auto answer = control_request_at(socket, control_request("status"), five_seconds);
  if (GetParam().value) {
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, *GetParam().value);
  } else {
    // The streamed text is evaluated only when the assertion fails, which is exactly when there is
    // a value to dump.
    ASSERT_FALSE(answer.has_value()) << answer->dump();
    EXPECT_EQ(answer.error(), GetParam().error);
  }
}

// The two quotes count towards the 262144-byte limit, which leaves 262142 letters. One byte more
// and the closing quote is cut off, so the text is no longer JSON. In the split case a quote and
// 262142 letters fill 262143 bytes, and the limit falls between the two bytes of the accented
// letter.
std::string text_of(std::size_t bytes) { return std::string(bytes, 'a'); }

// The cases also fix the order of the steps. The split character is reported as bad UTF-8 although
// the cut text is not JSON either, so the encoding is checked first. The no-break space and the em
// space are not blanks in JSON, so they must be trimmed before parsing. The end of the stream ends
// a line as a line feed does, and a repeated key is refused instead of the last one winning.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerLine,
    ::testing::Values(
        AnswerCase{"exactly_the_limit", [] { return AgentAnswer::sized(262144); },
                   Value(text_of(262142)), ""},
        AnswerCase{"one_byte_over_the_limit", [] { return AgentAnswer::sized(262145); },
                   std::nullopt, "control response was not JSON"},
        AnswerCase{"limit_splits_a_character",
                   [] { return AgentAnswer::raw("\"" + text_of(262142) + "é\"\n"); }, std::nullopt,
                   "stream did not contain valid UTF-8"},
        AnswerCase{"carriage_return_before_line_feed",
                   [] {
                     return AgentAnswer::json(Value{{"status", "ok"}}).crlf();
                   },
                   Value{{"status", "ok"}}, ""},
        AnswerCase{"leading_blanks_and_unicode_spaces",
                   [] { return AgentAnswer::raw(" \t\xC2\xA0{\"a\":1}\xE2\x80\x83 \n"); },
                   Value{{"a", 1}}, ""},
        AnswerCase{"only_the_first_line", [] { return AgentAnswer::raw("{\"a\":1}\n{\"b\":2}\n"); },
                   Value{{"a", 1}}, ""},
        AnswerCase{"no_line_feed_before_the_end", [] { return AgentAnswer::raw("[1,2]"); },
                   Value{1, 2}, ""},
        AnswerCase{"bare_string", [] { return AgentAnswer::line("\"hello\""); }, Value("hello"),
                   ""},
        AnswerCase{"bare_number", [] { return AgentAnswer::line("42"); }, Value(42), ""},
        AnswerCase{"closed_without_answer", [] { return AgentAnswer::close(); }, std::nullopt,
                   "control response was not JSON"},
        AnswerCase{"empty_line", [] { return AgentAnswer::line(""); }, std::nullopt,
                   "control response was not JSON"},
        AnswerCase{"invalid_utf8", [] { return AgentAnswer::raw("{\"a\":\"\xFF\"}\n"); },
                   std::nullopt, "stream did not contain valid UTF-8"},
        AnswerCase{"trailing_text", [] { return AgentAnswer::line("{\"a\":1} x"); }, std::nullopt,
                   "control response was not JSON"},
        AnswerCase{"duplicate_key", [] { return AgentAnswer::line("{\"a\":1,\"a\":2}"); },
                   std::nullopt, "control response was not JSON"},
        AnswerCase{"nested_128_deep",
                   [] { return AgentAnswer::line(std::string(128, '[') + std::string(128, ']')); },
                   std::nullopt, "control response was not JSON"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ControlClient, NestingJustBelowTheDepthLimitParses) {
  FakeAgent agent(socket);
  // Together with the nested_128_deep case this pins the limit from both sides: 127 open brackets
  // parse, 128 do not.
  agent.on("status", AgentAnswer::line(std::string(127, '[') + std::string(127, ']')));
  auto answer = control_request_at(socket, control_request("status"), five_seconds);
  ASSERT_TRUE(answer.has_value()) << answer.error();
}

TEST_F(ControlClient, SilentDaemonEndsWithTheSystemsTimeOutWords) {
  FakeAgent agent(socket);
  agent.on("status", AgentAnswer::silence());
  // 200,000,000 nanoseconds is 0.2 seconds. Error 11 is EAGAIN on Linux, which a blocking socket
  // call returns when its time-out runs out.
  auto answer = control_request_at(socket, control_request("status"), Timeout{0, 200'000'000});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Resource temporarily unavailable (os error 11)");
  // The request itself went out before the wait.
  EXPECT_EQ(agent.requests("status").size(), 1u);
}

// Socket time-outs are set in whole microseconds, so 999 nanoseconds cut down would become 0,
// which the system takes as no time-out at all. Against a silent agent that would wait for good.
TEST_F(ControlClient, SubMicrosecondTimeOutIsRoundedUpNotRefused) {
  FakeAgent agent(socket);
  agent.on("status", AgentAnswer::silence());
  auto answer = control_request_at(socket, control_request("status"), Timeout{0, 999});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Resource temporarily unavailable (os error 11)");
}

TEST_F(ControlClient, ZeroTimeOutConnectsButSendsNothing) {
  FakeAgent agent(socket);
  auto answer = control_request_at(socket, control_request("status"), Timeout{0, 0});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "cannot set a 0 duration timeout");
  // The client may return before the fake has taken the connection, so the count is waited for,
  // not read once.
  EXPECT_TRUE(agent.wait_for_connections(1, 5s));
  // Stopped before the list is read, so that the check does not race with the fake's own work.
  agent.stop();
  EXPECT_TRUE(agent.requests().empty());
}

struct PathCase {
  const char* name;
  // Takes the directory as an argument because the temporary home exists only once the test runs.
  std::function<std::filesystem::path(const std::filesystem::path& dir)> path;
  // Whether a fake agent is started on the path. The cases that expect an error leave it false, so
  // nothing is bound to a path the system could not take.
  bool listen;
  std::string error;  // empty: the exchange succeeds
};

class SocketPath : public ControlClient, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SocketPath, IsCheckedBeforeConnecting) {
  auto path = GetParam().path(home.root());
  // Optional, so that the agent exists only for listening cases and still lives until the exchange
  // is over.
  std::optional<FakeAgent> agent;
  if (GetParam().listen) {
    agent.emplace(path);
    agent->on("status", AgentAnswer::ok());
  }
  auto answer = control_request_at(path, control_request("status"), five_seconds);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["status"], "ok");
  } else {
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), GetParam().error);
  }
}

// On Linux the address holds 108 bytes of path including the closing null, so 107 bytes fit and
// 108 do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocketPath,
    ::testing::Values(
        PathCase{"length_107_is_accepted", [](auto& d) { return path_of_length(d, 107); }, true,
                 ""},
        PathCase{"length_108_is_refused", [](auto& d) { return path_of_length(d, 108); }, false,
                 "the daemon control socket is unreachable: path must be shorter than SUN_LEN"},
        PathCase{"interior_nul_is_refused_before_the_length",
                 [](auto& d) {
                   std::string p = d.string() + "/a";
                   // Appended as a character: inside a C string literal the null would end the
                   // text.
                   p += '\0';
                   // The tail makes the path too long as well, so the expected text proves that
                   // the null byte is looked for first.
                   p += std::string(200, 'b');
                   return std::filesystem::path(p);
                 },
                 false,
                 "the daemon control socket is unreachable: paths must not contain interior null "
                 "bytes"},
        PathCase{"missing_socket", [](auto& d) { return d / "absent.sock"; }, false,
                 "the daemon control socket is unreachable: No such file or directory (os error "
                 "2)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ControlClient, SocketFileWithoutListenerIsRefused) {
  // A socket file left behind by a daemon that is gone.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  // bind creates the socket file, and closing the descriptor does not remove it. Since listen was
  // never called, a connect finds the file but nobody behind it and gets ECONNREFUSED, 111 on
  // Linux.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  auto answer = control_request_at(socket, control_request("status"), five_seconds);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "the daemon control socket is unreachable: Connection refused (os error 111)");
}

// A daemon that is alive but never accepts: its socket listens with the shortest queue, and
// the queue is filled with connections nobody takes, so one more connect finds no room.
class FullQueueListener {
 public:
  explicit FullQueueListener(const std::filesystem::path& path) {
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Even a backlog of 0 lets a connection wait on Linux, so the queue has to be filled before it
    // turns one away.
    EXPECT_EQ(::listen(m_listener, 0), 0);
    // Connect without waiting until the listener turns a connection away for want of room.
    for (int i = 0; i < 64; ++i) {
      // Non-blocking, because a blocking connect would wait for room instead of reporting that
      // there is none.
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Only EAGAIN means a full queue. Any other error leaves m_full false, which the test
        // catches through full(). errno is read before close can change it.
        m_full = errno == EAGAIN;
        ::close(fd);
        break;
      }
      // Kept until the destructor, so that the waiting connections stay open during the test.
      m_waiting.push_back(fd);
    }
  }
  ~FullQueueListener() {
    for (int fd : m_waiting) ::close(fd);
    ::close(m_listener);
  }
  // A copy would close the same descriptors a second time.
  FullQueueListener(const FullQueueListener&) = delete;
  FullQueueListener& operator=(const FullQueueListener&) = delete;

  bool full() const { return m_full; }

 private:
  int m_listener = -1;
  bool m_full = false;
  std::vector<int> m_waiting;
};

TEST_F(ControlClient, ListenerThatNeverAcceptsEndsTheConnectAsUnreachable) {
  FullQueueListener listener(socket);
  ASSERT_TRUE(listener.full()) << "the listener's queue never filled";
  // Run on a thread of its own, left behind if it never ends, so that a connect that hangs
  // fails the test instead of holding it.
  auto done = std::make_shared<std::promise<wf::Result<Value>>>();
  auto exchange = done->get_future();
  // The thread owns a share of the promise and a copy of the path, so even if it outlives the test
  // it touches none of the test's locals.
  std::thread([done, path = socket] {
    done->set_value(control_request_at(path, control_request("status"), five_seconds));
  }).detach();
  // Far above the five seconds given to the client, so a slow machine does not fail the test but a
  // connect without a time-out does.
  ASSERT_EQ(exchange.wait_for(60s), std::future_status::ready) << "the connect never ended";
  auto answer = exchange.get();
  ASSERT_FALSE(answer.has_value());
  // The same system text as for a silent daemon, but with the unreachable prefix: here the time
  // ran out in the connect, not while waiting for an answer.
  EXPECT_EQ(answer.error(),
            "the daemon control socket is unreachable: Resource temporarily unavailable (os "
            "error 11)");
}

// These three stand in for the lookup of the peer's user. They ignore their argument and report a
// fixed uid, so the peer check can be tried without a second account.
wf::Result<uid_t> reports_foreign(int) { return uid_t{4242}; }
wf::Result<uid_t> reports_root(int) { return uid_t{0}; }
wf::Result<uid_t> reports_1000(int) { return uid_t{1000}; }

TEST_F(ControlClient, DaemonOfAnotherUserIsRefusedBeforeAnythingIsSent) {
  FakeAgent agent(socket);
  agent.on("status", AgentAnswer::ok());
  // The rule holds the lookup and the uid taken as this user's. The peer reports 4242, which is
  // neither 1000 nor root's 0, so the exchange must end before the request is written.
  wf::agent::PeerRule rule{&reports_foreign, 1000};
  auto answer =
      wf::agent::control_request_checked(socket, control_request("status"), five_seconds, rule);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "the daemon control socket is unreachable: the daemon answering there belongs to "
            "another user");
  agent.stop();
  EXPECT_TRUE(agent.requests().empty());
}

TEST_F(ControlClient, DaemonOfThisUserOrRootIsAccepted) {
  FakeAgent agent(socket);
  agent.on("status", AgentAnswer::ok());
  // Uid 0 passes as root although it differs from 1000; uid 1000 passes because it is the same.
  for (auto peer : {&reports_root, &reports_1000}) {
    wf::agent::PeerRule rule{peer, 1000};
    auto answer =
        wf::agent::control_request_checked(socket, control_request("status"), five_seconds, rule);
    ASSERT_TRUE(answer.has_value()) << answer.error();
  }
  // The real check: the fake agent runs as this very user.
  auto answer = control_request_at(socket, control_request("status"), five_seconds);
  ASSERT_TRUE(answer.has_value()) << answer.error();
}

TEST_F(ControlClient, DescriptorsAreCloseOnExecAndClosedOnEveryPath) {
  // Two starting points are needed: this one, without the fake, for the leak check at the end, and
  // the later one, with the fake listening, to single out what one exchange opens.
  const auto at_start = open_descriptors();
  FakeAgent agent(socket);
  const auto before = open_descriptors();
  std::set<int> during;
  // The snapshot is taken while the request is being answered, when both ends of the connection
  // are open.
  agent.on("status", FakeAgent::Responder([&](const wf::test::AgentRequest&) {
             during = open_descriptors();
             return AgentAnswer::ok();
           }));
  ASSERT_TRUE(control_request_at(socket, control_request("status"), five_seconds).has_value());
  // During the exchange: the client's socket, its duplicate for writing and the fake's end of
  // the connection; every one of them closed on exec.
  std::set<int> fresh;
  for (int fd : during) {
    if (!before.contains(fd)) fresh.insert(fd);
  }
  EXPECT_EQ(fresh.size(), 3u);
  for (int fd : fresh) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;

  // Three ways to fail follow: closed without an answer, stopped after the connect by the zero
  // time-out, and no socket to connect to. Their results are dropped, since only descriptors left
  // open matter here.
  agent.on("status", AgentAnswer::close());
  (void)control_request_at(socket, control_request("status"), five_seconds);
  (void)control_request_at(socket, control_request("status"), Timeout{0, 0});
  (void)control_request_at(home.root() / "absent", control_request("status"), five_seconds);
  // The fake's own descriptors must be gone before the set can match the one taken at the start.
  agent.stop();
  EXPECT_EQ(open_descriptors(), at_start);
}

TEST_F(ControlClient, ExchangesOnSeveralThreadsEachGetTheirOwnAnswer) {
  FakeAgent agent(socket);
  agent.on("echo", FakeAgent::Responder([](const wf::test::AgentRequest& r) {
             // The delay makes the eight exchanges overlap, and the number sent back shows which
             // request an answer belongs to.
             return AgentAnswer::json(Value{{"n", (*r.parsed)["n"]}}).after(20ms);
           }));
  std::vector<std::future<wf::Result<Value>>> runs;
  for (int i = 0; i < 8; ++i) {
    // launch::async gives each exchange its own thread; a deferred one would run inside get(), one
    // after another. The loop counter is captured by value because it moves on while the threads
    // run.
    runs.push_back(std::async(std::launch::async, [&, i] {
      Value request = control_request("echo");
      request["n"] = i;
      return control_request_at(socket, request, five_seconds);
    }));
  }
  for (int i = 0; i < 8; ++i) {
    auto answer = runs[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["n"], i);
  }
}

TEST_F(ControlClient, ConfiguredSocketIsUsed) {
  FakeAgent agent(socket);
  agent.on("status", AgentAnswer::ok({{"nodeId", "configured"}}));
  home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", socket.string());
  // No path is passed, so the node id in the answer proves that the variable led to this agent.
  auto answer = wf::agent::control_request_with_timeout(control_request("status"), five_seconds);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["nodeId"], "configured");
}

}  // namespace
