/*
 * Runs one child program that shows six digits, from minting its join code to reaping it. A start
 * launches the child and hands its output and error streams to two reader tasks; from then on the
 * output reader moves the shared state forward, and start and stop learn of progress by polling
 * that state. The slot, the state and the child sit behind separate locks; where two are held
 * together, the slot's is taken before the state's. The polling sleeps and the hub calls happen
 * with none of them held.
 */
#include "memberships/nearby_host.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "config/app_config.hpp"
#include "core/pool_ceremony.hpp"
#include "core/task_runtime.hpp"
#include "core/utf8_text.hpp"
#include "core/white_space.hpp"
#include "hub/join_code.hpp"
#include "hub/node_requests.hpp"
#include "memberships/membership_tool.hpp"
#include "memberships/nearby_reading.hpp"

namespace wf::memberships {

namespace {

using json::Value;
using namespace std::chrono_literals;

// The check counts below are multiples of this pause: 100 checks give the digits about 10 seconds,
// 30 give a stop about 3, and 50 give a child whose output has ended about 5. Changing the pause
// stretches all three limits, and the start's refusal names the ten seconds in words.
constexpr auto check_pause = 100ms;
constexpr int digit_checks = 100;
constexpr int stop_checks = 30;
constexpr int exit_checks = 50;
constexpr auto error_reader_grace = 200ms;
constexpr std::uint32_t join_code_lifetime = 900;
constexpr std::size_t line_buffer = 8 * 1024;
constexpr std::size_t error_characters = 2000;
// What is kept of the error stream; the rest is read and dropped, so a child that writes
// without end cannot fill this process's memory.
constexpr std::size_t error_bytes_kept = 1024 * 1024;

using SharedText = std::shared_ptr<PoisonLock<std::string>>;

// At most `count` characters of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count) {
  // `at` moves past a lead byte and then its continuation bytes, so the cut does not fall inside a
  // character: the first two characters of "aéb" are three bytes, "aé".
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

// Reads the child's standard error to its end and keeps its trimmed first characters.
void read_host_errors(const SharedText& text, UniqueFd err) {
  std::string bytes;
  bool cut = false;
  char buffer[line_buffer];
  for (;;) {
    const ssize_t n = ::read(err.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Once the kept text is full the room is 0 but reading goes on, since a child facing a full
    // pipe would block. With 576 bytes of room, a read of 8192 keeps 576 and sets `cut` for good.
    const std::size_t room = error_bytes_kept - std::min(bytes.size(), error_bytes_kept);
    const auto got = static_cast<std::size_t>(n);
    cut = cut || got > room;
    bytes.append(buffer, std::min(got, room));
  }
  err.reset();
  // A cut may have split the last character; that is not the child's fault.
  for (int i = 0; cut && i < 3 && !bytes.empty() && !valid_utf8(bytes); ++i) bytes.pop_back();
  std::string words;
  if (valid_utf8(bytes)) words = first_characters(trim_white_space(bytes), error_characters);
  text->with([&](std::string& kept) { kept = std::move(words); }, "nearby host: error text");
}

// Applies one line; false when the state can no longer be used.
bool apply_line(const SharedHostState& state, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Broken UTF-8 ends the reading just as an unusable state does; a line that is valid text but
  // not JSON is merely ignored by apply_host_line, and reading goes on.
  if (!valid_utf8(line)) return false;
  return state
      ->with([&](NearbyHostState& s) { apply_host_line(s, line, NearbyClock::now()); },
             "nearby host: applying a line")
      .has_value();
}

// Follows the child's status lines to the end of its output, waits up to 5 seconds for it
// to end, and marks a host that said no final word "failed".
void read_host_output(const SharedHostState& state, const SharedHostChild& child, UniqueFd out) {
  // Holds the bytes of a line whose line feed has not arrived yet: a status object split over two
  // reads is joined here and applied once.
  std::string pending;
  char buffer[line_buffer];
  bool reading = true;
  while (reading) {
    const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The end of the stream also ends a last line that has no line feed.
      if (n == 0 && !pending.empty()) apply_line(state, pending);
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!apply_line(state, std::string_view(pending).substr(start, end - start))) {
        reading = false;
        break;
      }
    }
    pending.erase(0, start);
  }
  // Closed before the wait, so a child that is still writing meets a broken pipe instead of
  // blocking on a full one.
  out.reset();
  for (int check = 0; check < exit_checks; ++check) {
    // The child's lock is taken for one check at a time and released for the sleep, so a stop can
    // get in to kill the child meanwhile.
    auto ended = child->with([](RunningChild& c) { return c.exited(); }, "nearby host: child");
    if (!ended || !*ended || **ended) break;
    std::this_thread::sleep_for(check_pause);
  }
  state->with(
      [](NearbyHostState& s) {
        if (final_status(s.status)) return;
        s.status = "failed";
        s.digits.reset();
      },
      "nearby host: the end of its output");
}

// A child given up before it showed digits ends by itself; it is reaped when it does.
void leave_to_end(RunningChild child) {
  (void)TaskRuntime::shared().spawn_blocking(
      [child = std::move(child)]() mutable { (void)child.wait(); });
}

struct Minted {
  std::set<std::string> known_nodes;
  std::string join_code;
  std::string pool_id;
};

// The roster's nodes as they are before the code is minted, then the code.
Result<Minted> mint_for_host() {
  // The order matters: a device that joins with the new code cannot be in a roster read before the
  // code existed, so nearby_host_reading can tell it from the nodes already known.
  auto roster = hub::node_roster();
  if (!roster) return fail(std::move(roster.error()));
  auto nodes = nearby_roster_nodes(*roster);
  if (!nodes) return fail(std::move(nodes.error()));
  Minted minted;
  minted.known_nodes = roster_node_ids(*nodes);
  auto receipt = hub::join_code_new(join_code_lifetime);
  if (!receipt) return fail(std::move(receipt.error()));
  auto code = receipt->find("joinCode");
  auto pool = receipt->find("poolId");
  if (!receipt->is_object() || code == receipt->end() || !code->is_string() ||
      pool == receipt->end() || !pool->is_string()) {
    return fail("the hub's join code receipt was incomplete");
  }
  minted.join_code = code->get<std::string>();
  minted.pool_id = pool->get<std::string>();
  return minted;
}

}  // namespace

NearbyHostSlot& nearby_host_slot() {
  static NearbyHostSlot slot;
  return slot;
}

Result<Value> nearby_host_start(NearbyHostSlot& slot) {
  // Lives until the function returns, so it spans both the slot check here and the slot write near
  // the end, which take the slot's lock separately.
  auto ceremony = PoolCeremony::begin();
  if (!ceremony) return fail(std::move(ceremony.error()));

  auto showing = slot.with(
      [](std::optional<NearbyHost>& host) {
        if (!host) return false;
        // A state that cannot be read gives an empty status, which is not final, so the start
        // refuses rather than replace a host that may still be showing digits.
        auto status = host->host_state->with([](NearbyHostState& s) { return s.status; });
        return !final_status(status.value_or(""));
      },
      "nearby host: the slot");
  if (!showing) return fail(std::string(nearby_record_unavailable));
  if (*showing) return fail(std::string(nearby_already_showing));

  auto minted = run_blocking("nearby_host_start", [] { return mint_for_host(); });
  if (!minted) return fail(std::move(minted.error()));

  ChildSpec agent;
  agent.program = app_config::agent_executable();
  agent.args = {"nearby-host"};
  auto started = start_piped_child(agent);
  if (!started) return fail("could not start the nearby host: " + started.error());
  // The child gets the code as one line, whatever white space surrounded it. The pipe stays open
  // afterwards, because closing it is what asks the child to stop.
  const std::string input = std::string(trim_white_space(minted->join_code)) + "\n";
  if (auto written = write_child_input(started->in.get(), input); !written) {
    leave_to_end(std::move(started->child));
    return fail(std::move(written.error()));
  }

  auto state = std::make_shared<PoisonLock<NearbyHostState>>();
  auto child = std::make_shared<PoisonLock<RunningChild>>(std::move(started->child));
  auto errors = std::make_shared<PoisonLock<std::string>>();
  // Each reader holds its own references, so a host forgotten by a failed start, or replaced
  // in the slot, is still read to its end.
  (void)TaskRuntime::shared().spawn([errors, err = std::move(started->err)]() mutable {
    read_host_errors(errors, std::move(err));
  });
  (void)TaskRuntime::shared().spawn([state, child, out = std::move(started->out)]() mutable {
    read_host_output(state, child, std::move(out));
  });

  auto seen = run_blocking("nearby_host_start", [state] {
    for (int check = 0; check < digit_checks; ++check) {
      auto shown = state->with([](NearbyHostState& s) -> std::optional<NearbyHostState> {
        // Any other status ends the polling, a final one included, so a child that fails early is
        // not waited for the full ten seconds. If time runs out, the copy says "starting", or
        // nothing when the state is unreadable; either way the start goes on to refuse.
        if (s.status == "starting") return std::nullopt;
        return s;
      });
      if (shown && *shown) return **shown;
      std::this_thread::sleep_for(check_pause);
    }
    return state->with([](NearbyHostState& s) { return s; })
        .value_or(NearbyHostState::unreadable());
  });
  if (!seen) return fail(std::move(seen.error()));

  if (seen->status == "hosting") {
    auto kept = slot.with(
        [&](std::optional<NearbyHost>& host) {
          host = NearbyHost{.pool_id = minted->pool_id,
                            .child = child,
                            .stdin_pipe = std::move(started->in),
                            .host_state = state,
                            .known_nodes = std::move(minted->known_nodes)};
        },
        "nearby host: the slot");
    if (!kept) return fail(std::string(nearby_record_unavailable));
    return host_state_json(*seen);
  }

  started->in.reset();
  child->with([](RunningChild& c) {
    (void)c.kill();
    (void)c.wait();
  });
  // The error reader stores its text only once the stream has ended, so this pause after the kill
  // gives it time to do so; if it is later still, `said` is empty.
  std::this_thread::sleep_for(error_reader_grace);
  const std::string said = errors->with([](std::string& text) { return text; }).value_or("");
  if (said.empty()) {
    return fail("the nearby host did not show digits: it said nothing within ten seconds");
  }
  return fail("the nearby host did not show digits: " + agent_refusal_words(said));
}

Result<Value> nearby_host_stop(NearbyHostSlot& slot, hub::JoinedDeviceRecord& joined,
                               const NearbyNow& now) {
  struct Taken {
    UniqueFd stdin_pipe;
    SharedHostChild child;
    SharedHostState state;
  };
  // Only the pipe is taken out. The host stays in the slot, so the reading that ends the stop
  // still finds its pool, known nodes and state.
  auto taken = slot.with(
      [](std::optional<NearbyHost>& host) -> std::optional<Taken> {
        if (!host) return std::nullopt;
        return Taken{std::move(host->stdin_pipe), host->child, host->host_state};
      },
      "nearby host: the slot");
  if (!taken) return fail(std::string(nearby_record_unavailable));
  if (!*taken) return Value{{"status", "idle"}};
  (*taken)->stdin_pipe.reset();

  auto waited =
      run_blocking("nearby_host_stop", [child = (*taken)->child, state = (*taken)->state] {
        for (int check = 0; check < stop_checks; ++check) {
          auto ended = state->with([](NearbyHostState& s) { return final_status(s.status); });
          if (ended && *ended) return;
          std::this_thread::sleep_for(check_pause);
        }
        child->with([](RunningChild& c) {
          // The output reader may have seen the child end already, and the process id of a reaped
          // child can belong to another process.
          if (c.reaped()) return;
          (void)c.kill();
          (void)c.wait();
        });
        // Also replaces a "failed" that the output reader may have set once the kill ended the
        // output.
        state->with([](NearbyHostState& s) {
          s.status = "stopped";
          s.digits.reset();
        });
      });
  if (!waited) return fail(std::move(waited.error()));
  return run_blocking("nearby_host_state", [&] { return nearby_host_reading(slot, joined, now); });
}

}  // namespace wf::memberships
