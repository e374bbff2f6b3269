/*
 * Pairs two processes through a small JSON file: the host writes its digits there, a joining side
 * records its try in the same file, and the host polls it to learn what happened. Each
 * read-and-change runs under a Held, an exclusive file lock, so that no try is lost. The lock also
 * blocks a second Held in the same process, so nearby_try() must never be called while one is
 * alive. The host removes the file when it ends, whereas the list of visitors stays for the hub's
 * roster.
 */
#include "standin_nearby.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "core/json_text.hpp"
#include "core/time_text.hpp"
#include "core/unique_fd.hpp"

namespace wf::standin {

namespace {

namespace fs = std::filesystem;
using json::Value;
using Clock = std::chrono::system_clock;

// An empty variable counts as unset. The host and the joining side must get the same path here, or
// they do not find each other; the user id keeps the default apart for each user.
fs::path rendezvous() {
  const char* named = std::getenv("WENDLEFAX_STANDIN_NEARBY_DIR");
  if (named != nullptr && *named != '\0') return named;
  return fs::temp_directory_path() / ("wendlefax-standin-nearby-" + std::to_string(::getuid()));
}

// The rendezvous held under its lock for one read-and-change.
class Held {
 public:
  // Waits until any other holder lets go, so keep the lifetime of a Held short.
  Held() {
    std::error_code ignored;
    fs::create_directories(rendezvous(), ignored);
    ::chmod(rendezvous().c_str(), 0700);
    // A file of its own is locked because write() replaces host.json by a rename, and a lock on
    // the old file would not hold off those who open the new one.
    m_lock = UniqueFd(::open((rendezvous() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (m_lock) ::flock(m_lock.get(), LOCK_EX);
  }
  ~Held() {
    if (m_lock) ::flock(m_lock.get(), LOCK_UN);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  // A missing file, broken JSON and a value that is no object all give nullopt, which callers take
  // as no host. The copy is current only while this Held lives.
  std::optional<Value> read() const {
    std::ifstream in(file());
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto value = json::parse(text.str());
    if (!value || !value->is_object()) return std::nullopt;
    return *value;
  }
  void write(const Value& host) const {
    const fs::path next = rendezvous() / "host.json.next";
    {
      // The inner block closes the stream, so the text is written out before the rename.
      std::ofstream out(next, std::ios::trunc);
      out << json::compact(host) << "\n";
    }
    ::chmod(next.c_str(), 0600);
    std::error_code ignored;
    // Renaming within one directory swaps the file in one step, so a reader finds the old content
    // or the new, not half of it.
    fs::rename(next, file(), ignored);
  }
  void remove() const {
    std::error_code ignored;
    fs::remove(file(), ignored);
  }

 private:
  static fs::path file() { return rendezvous() / "host.json"; }
  UniqueFd m_lock;
};

std::string six_digits() {
  std::random_device device;
  std::uniform_int_distribution<int> digit(0, 9);
  std::string out;
  // Built as text, so a leading zero survives, as in "004217".
  for (int i = 0; i < 6; ++i) out.push_back(static_cast<char>('0' + digit(device)));
  return out;
}

// The flush at the end matters: a program reading a pipe gets each status line at once.
void say(const Value& line) { std::cout << json::compact(line) << std::endl; }

// Whether standard input has ended (or failed); waits up to the pause for it.
bool input_ended(std::chrono::milliseconds pause) {
  pollfd in{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  // A timeout or a failed poll counts as still open. The wait doubles as the pause of the host's
  // loop.
  if (::poll(&in, 1, static_cast<int>(pause.count())) <= 0) return false;
  char buffer[256];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  // Bytes that do arrive are dropped; only the end of the input or a read error asks for the stop.
  return n <= 0;
}

// One node id per line. Nothing here removes it when hosting ends, so a joined device stays
// listed.
fs::path visitors_file() { return rendezvous() / "visitors"; }

bool visitor_comes() {
  const char* named = std::getenv("WENDLEFAX_STANDIN_NEARBY_VISITOR");
  return named != nullptr && std::string_view(named) == "1";
}

// A node id as the hub gives one: a random version 4 UUID.
std::string visitor_node_id() {
  std::random_device device;
  std::uniform_int_distribution<int> nibble(0, 15);
  const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id.push_back('-');
    // Digit 12 is the version and digit 16 carries the variant, so it must be 8 to b: a drawn 13
    // becomes 8 + 1 = 9.
    int n = nibble(device);
    if (i == 12) n = 4;
    if (i == 16) n = 8 + (n & 3);
    id.push_back(hex[n]);
  }
  return id;
}

// The made-up device's step at this moment of the hosting: a wrong try, the right one (and its
// join), or nothing.
void visitor_step(std::chrono::seconds hosted, const std::string& digits, int& steps) {
  // The counter is 0 before the wrong try, 1 after it and 2 after the right one. It goes up before
  // the try, so each is made once.
  if (steps == 0 && hosted >= std::chrono::seconds(nearby_visitor_wrong_after_seconds)) {
    ++steps;
    std::string wrong = digits;
    // Changing one digit is enough to be wrong for sure: "314159" becomes "414159" and "941207"
    // becomes "041207".
    wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
    (void)nearby_try(wrong);
  } else if (steps == 1 && hosted >= std::chrono::seconds(nearby_visitor_right_after_seconds)) {
    ++steps;
    // An empty answer means the digits matched; after a refusal no device joins.
    if (!nearby_try(digits).empty()) return;
    // Taken only now, because nearby_try() needs the lock for itself.
    Held held;
    std::ofstream(visitors_file(), std::ios::app) << visitor_node_id() << "\n";
    ::chmod(visitors_file().c_str(), 0600);
  }
}

// The caller passes its Held to show that the lock is taken. The file goes before the status is
// said, so a try made after that line finds no host.
int end_with(const Held& held, const char* status, int code = 0) {
  held.remove();
  say(Value{{"status", status}});
  return code;
}

}  // namespace

int nearby_host_main() {
  std::string code;
  if (!std::getline(std::cin, code) || code.find_first_not_of(" \t\r") == std::string::npos) {
    std::cerr << "Error: \"no join code on standard input\"\n";
    return 1;
  }
  // The system clock, because the moment is also printed as UTC text; the visitor's delays below
  // use the steady clock.
  const auto expires = Clock::now() + std::chrono::seconds(nearby_lifetime_seconds);
  const std::string digits = six_digits();
  const std::string expires_at = utc_text(expires);
  {
    Held held;
    held.write(Value{{"digits", digits}, {"failedAttempts", 0}, {"delivered", false}});
  }
  // Said after the file is written, so a try made as soon as the digits show finds the host.
  say(Value{{"digits", digits}, {"expiresAt", expires_at},
            {"failureBudget", nearby_failure_budget}, {"status", "hosting"}});
  std::cerr << "stand-in host: showing six digits until asked to stop\n";

  std::int64_t reported = 0;
  const auto hosting_since = std::chrono::steady_clock::now();
  const bool visitor = visitor_comes();
  int visitor_steps = 0;
  for (;;) {
    // Waits without the lock, which gives the joining side its turn.
    const bool ended = input_ended(std::chrono::milliseconds(100));
    if (visitor && !ended) {
      visitor_step(std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::steady_clock::now() - hosting_since),
                   digits, visitor_steps);
    }
    Held held;
    if (ended) return end_with(held, "stopped");
    auto host = held.read();
    // Other digits mean that another host has taken over the file, so this one ends as failed.
    if (!host || host->value("digits", std::string()) != digits) {
      std::cerr << "the rendezvous of the six digits was taken away\n";
      return end_with(held, "failed", 1);
    }
    const std::int64_t failed = host->value("failedAttempts", std::int64_t{0});
    // Several wrong tries between two polls give one line with the newest count. This comes before
    // the budget check, so the fifth one is reported before "burned".
    if (failed > reported) {
      reported = failed;
      say(Value{{"failedAttempts", failed}, {"status", "attempt-failed"}});
    }
    // Checked before the expiry, so digits that matched just in time still count as delivered.
    if (host->value("delivered", false)) return end_with(held, "delivered");
    if (failed >= nearby_failure_budget) return end_with(held, "burned");
    if (Clock::now() >= expires) return end_with(held, "expired");
  }
}

std::vector<std::string> nearby_visitors() {
  // The hub asks at every roster read; a run without a nearby host leaves no folder behind.
  std::error_code ignored;
  // Looks before taking a Held, whose constructor would create the folder.
  if (!fs::exists(visitors_file(), ignored)) return {};
  Held held;
  std::ifstream in(visitors_file());
  std::vector<std::string> ids;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

std::string nearby_try(const std::string& digits) {
  Held held;
  auto host = held.read();
  // No host, a delivered one and a spent budget get the same words, so the answer does not tell
  // them apart.
  if (!host || host->value("delivered", false)) return "no host on this network shows six digits";
  const std::int64_t failed = host->value("failedAttempts", std::int64_t{0});
  if (failed >= nearby_failure_budget) return "no host on this network shows six digits";
  if (host->value("digits", std::string()) == digits) {
    (*host)["delivered"] = true;
    held.write(*host);
    return {};
  }
  (*host)["failedAttempts"] = failed + 1;
  held.write(*host);
  // The try just made is counted too: the first wrong one leaves 5 - 0 - 1 = 4.
  const std::int64_t left = nearby_failure_budget - failed - 1;
  return "those digits do not match the host's; " + std::to_string(left) + " tries left";
}

}  // namespace wf::standin
