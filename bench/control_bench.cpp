// One control request round trip (fresh connection, time-outs, peer check, compact request,
// bounded line read, strict parse) against a bare Unix-socket exchange of the same bytes with
// the same echo server. The ratio counter is the control client's time over the bare
// exchange's, both measured in the same iterations.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/control_client.hpp"

namespace {

// Echoes the first line of each connection back and closes it.
class EchoServer {
 public:
  EchoServer() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable array. The new
    // directory is this server's own, so bind finds no socket file left at the path.
    char pattern[] = "/tmp/wf-bench-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    m_path = m_dir + "/echo.sock";
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path is 30 characters (20 for the directory, 10 for "/echo.sock"), which fits sun_path
    // with its ending zero.
    std::strcpy(addr.sun_path, m_path.c_str());
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_fd, 128) != 0) {
      std::perror("echo server");
      std::abort();
    }
    // Started only once the socket listens: a client may connect as soon as the constructor
    // returns, and waits in the backlog until it is accepted.
    m_thread = std::thread([this] { serve(); });
  }
  // The order matters: the flag is set before accept() is woken, so the loop ends instead of
  // waiting again, and the thread is joined before its descriptor is closed.
  ~EchoServer() {
    m_stop = true;
    ::shutdown(m_fd, SHUT_RDWR);
    // Wake accept() with one last connection.
    (void)raw_exchange("\n");
    m_thread.join();
    ::close(m_fd);
    std::filesystem::remove_all(m_dir);
  }
  const std::string& path() const { return m_path; }

  // The baseline: connect, write the bytes, read one line, close.
  std::string raw_exchange(const std::string& bytes) const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, m_path.c_str());
    std::string line;
    // A failed connect or a short send skips the read, so the caller gets an empty string.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(bytes.size())) {
      char buf[4096];
      ssize_t n;
      // A stream may deliver one line in several pieces, so reading goes on until a newline, the
      // peer's close or an error.
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
        line.append(buf, static_cast<std::size_t>(n));
        if (line.find('\n') != std::string::npos) break;
      }
    }
    ::close(fd);
    return line;
  }

 private:
  // Serves one connection at a time; a client that sends no newline and stays connected holds up
  // the ones behind it.
  void serve() {
    while (!m_stop) {
      int conn = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      // Goes back to the loop's condition, so a failed accept also notices the stop flag.
      if (conn < 0) continue;
      std::string line;
      char buf[4096];
      ssize_t n;
      while ((n = ::recv(conn, buf, sizeof buf, 0)) > 0) {
        line.append(buf, static_cast<std::size_t>(n));
        if (line.find('\n') != std::string::npos) break;
      }
      (void)::send(conn, line.data(), line.size(), MSG_NOSIGNAL);
      ::close(conn);
    }
  }

  std::string m_dir;
  std::string m_path;
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

wf::json::Value status_request() {
  auto request = wf::agent::control_request("status");
  request["expectedIdentity"] = {{"hubUrl", "https://hub.example:8443"},
                                 {"nodeId", "6f1c2a9e-1111-4c5b-9d7e-0a1b2c3d4e5f"},
                                 {"poolId", "pool-7"}};
  return request;
}

void BM_RawEcho(benchmark::State& state) {
  EchoServer server;
  // The newline is what ends the server's read; without it both sides would wait for each other.
  const std::string line = wf::json::compact(status_request()) + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(server.raw_exchange(line));
}
BENCHMARK(BM_RawEcho);

void BM_ControlRequest(benchmark::State& state) {
  EchoServer server;
  for (auto _ : state) {
    // The request is built anew here, so its construction counts towards the client's time,
    // whereas the raw line is made once before the loop.
    auto answer =
        wf::agent::control_request_at(server.path(), status_request(), wf::agent::Timeout::secs(5));
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ControlRequest);

// Both exchanges in every iteration, so the ratio compares like with like.
void BM_ControlOverRaw(benchmark::State& state) {
  EchoServer server;
  const std::string line = wf::json::compact(status_request()) + "\n";
  std::chrono::nanoseconds raw{0}, client{0};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(server.raw_exchange(line));
    auto t1 = std::chrono::steady_clock::now();
    auto answer =
        wf::agent::control_request_at(server.path(), status_request(), wf::agent::Timeout::secs(5));
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(answer);
    raw += t1 - t0;
    client += t2 - t1;
    // Only the client's part becomes the benchmark's reported time; the raw exchange shows up in
    // the counters alone.
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["raw_us"] =
      benchmark::Counter(std::chrono::duration<double, std::micro>(raw).count() /
                         static_cast<double>(state.iterations()));
  state.counters["client_us"] =
      benchmark::Counter(std::chrono::duration<double, std::micro>(client).count() /
                         static_cast<double>(state.iterations()));
  // A ratio of the totals, not a mean of each iteration's ratio: 45 ms over 30 ms gives 1.5, where
  // integer division would give 1.
  state.counters["ratio"] = static_cast<double>(client.count()) / static_cast<double>(raw.count());
}
BENCHMARK(BM_ControlOverRaw)->UseManualTime();

}  // namespace
