/*
 * Plays a model hub over HTTP without running a model: serve() matches a request to a handler, and
 * the handlers work out their JSON from the clock instead of from background work. An install is
 * kept as its start time and a run as its start time and prompt, so a later read derives the state
 * from the time that has passed. The maps and the run counter are shared under one mutex, which is
 * released before chat text is streamed or a run's text is built. Chat answers need an install
 * that has finished; runs do not look at installs.
 */
#include "standin_models.hpp"

#include <thread>
#include <utility>
#include <vector>

#include "core/json_text.hpp"
#include "core/encoding.hpp"

namespace wf::standin {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view starter_id = "pemblo-tiny-chat";
constexpr std::string_view small_id = "pemblo-small-chat";
// An install spends this long queued, then downloading, then verifying.
constexpr milliseconds queued_for{1000};
// Also the divisor for the bytes received in catalog(), so it must stay above zero.
constexpr milliseconds downloading_for{3000};
// The three spans add up to 5000 ms, the age at which registered() turns true. The catalog
// compares against the same sums, so a change here moves both together.
constexpr milliseconds verifying_for{1000};
// A run's text arrives over this long; its output is there once all of it came.
constexpr milliseconds run_length{4000};

// The views point at string literals, so a copy such as the one chat() takes stays valid for the
// whole program.
struct CatalogModel {
  std::string_view id;
  std::string_view name;
  std::string_view tier;
  std::string_view parameters;
  std::uint64_t size;
  char digest_digit;
};

// The order matters: chat() answers with the first registered entry, so the starter model wins
// once both are installed.
constexpr CatalogModel catalog_models[] = {
    {starter_id, "Pemblo Tiny Chat", "starter", "0.5B", 400'000'000, 'a'},
    {small_id, "Pemblo Small Chat", "small", "3B", 2'000'000'000, 'b'},
};

// Repeats the model's one digit 64 times to get the length of a SHA-256 in hex. The result depends
// on the entry alone, so the models list and the routing block name a model by the same digest.
std::string digest_of(const CatalogModel& model) {
  return "sha256:" + std::string(64, model.digest_digit);
}

void answer_json(httplib::Response& res, int status, const json::Value& body) {
  res.status = status;
  res.set_content(json::compact(body), "application/json");
}

// The stand-in's answer to any question: it says plainly what it is.
std::string answer_words(const std::string& prompt) {
  // The limit counts bytes: a prompt of 80 is shown whole, while one of 81 is cut to 80 and gets
  // the ellipsis.
  std::string shown = prompt.size() > 80 ? prompt.substr(0, 80) + "…" : prompt;
  // The text must depend on the prompt alone. run_read() builds it again at each poll, and a
  // client's offset from one poll has to fit the text of the next.
  return "This is the stand-in pool answering \"" + shown +
         "\". A real pool would hand your question to its registered model; this one only "
         "shows how an answer streams in, frame by frame, with the hub's routing line above it.";
}

// The answer cut into pieces of a few words each.
std::vector<std::string> pieces_of(const std::string& words) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < words.size()) {
    std::size_t end = at;
    // The count rises at the space itself and the loop then steps past it, so a piece keeps its
    // trailing space: "a b c d" gives "a b c " and "d". Joined again, the pieces are exactly the
    // input.
    for (int spaces = 0; end < words.size() && spaces < 3; ++end) {
      if (words[end] == ' ') ++spaces;
    }
    pieces.push_back(words.substr(at, end - at));
    at = end;
  }
  return pieces;
}

// One server-sent event: the data line, then the blank line that tells the reader the event is
// complete.
std::string event(const json::Value& frame) { return "data: " + json::compact(frame) + "\n\n"; }

// Goes out twice in a chat stream, on the first text frame and on the closing one, so a reader can
// show the routing before the answer has ended.
json::Value routing_block(const CatalogModel& model) {
  return json::Value{{"jobId", "standin-job"},
                     {"modelDigest", digest_of(model)},
                     {"catalogId", model.id},
                     {"promptCustody", "hub-readable"},
                     {"custodyNote", "the stand-in hub reads every question it is asked"},
                     {"routing",
                      {{"requested", "pool/auto"},
                       {"taskType", "chat"},
                       {"taskTypeBasis", "default"},
                       {"reason", "the only chat model registered on this pool"},
                       {"basis", "the stand-in pool's one machine"}}}};
}

// Finds the question in either request shape: a plain prompt string wins, else the content of the
// last message is used.
std::string prompt_of(const json::Value& body) {
  if (body.contains("prompt") && body["prompt"].is_string()) return body["prompt"];
  const auto messages = body.find("messages");
  // Each check guards the one after it: back() needs a non-empty array, and the content is taken
  // only when it is a string. Other shapes fall through to an empty prompt.
  if (messages != body.end() && messages->is_array() && !messages->empty() &&
      messages->back().is_object() && messages->back().contains("content") &&
      messages->back()["content"].is_string()) {
    return messages->back()["content"];
  }
  return "";
}

}  // namespace

// The callback is asked from the thread that writes a stream, before each piece, so it must be
// quick and able to run beside other threads.
StandinModels::StandinModels(std::function<bool()> stopping) : m_stopping(std::move(stopping)) {}

// Reads m_installs without locking, so the caller must already hold m_mutex. Locking here would
// deadlock, because the mutex is not recursive and the callers hold it.
bool StandinModels::registered(const std::string& id) const {
  const auto it = m_installs.find(id);
  return it != m_installs.end() &&
         Clock::now() - it->second >= queued_for + downloading_for + verifying_for;
}

bool StandinModels::serve(const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET" && req.path == "/v1/operator/models") {
    models(res);
  } else if (req.method == "GET" && req.path == "/v1/operator/model-catalog") {
    catalog(res);
  } else if (req.method == "POST" && req.path == "/v1/operator/model-installs") {
    install(req, res);
  } else if (req.method == "POST" && req.path == "/v1/chat/completions") {
    chat(req, res);
  } else if (req.method == "POST" && req.path == "/v1/operator/llm-runs") {
    run_start(req, res);
  } else {
    // The run routes carry an id in the path and cannot be matched whole, so they come last.
    // run_read() also decides whether the request belongs here at all.
    return run_read(req, res);
  }
  return true;
}

void StandinModels::models(httplib::Response& res) {
  std::lock_guard lock(m_mutex);
  json::Value list = json::Value::array();
  for (const CatalogModel& model : catalog_models) {
    // An install still on its way is left out; it shows up only in the catalog until its five
    // seconds are over.
    if (!registered(std::string(model.id))) continue;
    // The footprint is the size plus a quarter: 400,000,000 bytes give 500,000,000.
    list.push_back({{"digest", digest_of(model)},
                    {"name", model.name},
                    {"kind", "chat"},
                    {"sizeBytes", model.size},
                    {"architecture", "qwen2"},
                    {"contextLength", 8192},
                    {"estimatedFootprintBytes", model.size + model.size / 4},
                    {"fit", {{"verdict", "single-node"}, {"memberCount", 1}}}});
  }
  answer_json(res, 200, {{"models", list}, {"candidateCount", 1}});
}

void StandinModels::catalog(httplib::Response& res) {
  std::lock_guard lock(m_mutex);
  json::Value entries = json::Value::array();
  // Taken once, so that all entries of one reply are judged at the same moment.
  const auto now = Clock::now();
  for (const CatalogModel& model : catalog_models) {
    // Starts as an entry nobody has installed. The install block is added below only when an
    // install was asked for, so its absence means none was.
    json::Value entry{{"id", model.id},
                      {"displayName", model.name},
                      {"summary", "a small chat model the stand-in pool pretends to serve"},
                      {"tier", model.tier},
                      {"kind", "chat"},
                      {"parameters", model.parameters},
                      {"quantization", "Q4_K_M"},
                      {"sizeBytes", model.size},
                      {"installed", false},
                      {"license",
                       {{"name", "Apache-2.0"},
                        {"summary", "use, change and share it, keeping the notice"},
                        {"url", "https://www.apache.org/licenses/LICENSE-2.0"},
                        {"acceptanceRequired", false}}},
                      {"fit",
                       {{"verdict", "runs-on-one"},
                        {"holders", json::Value::array()},
                        {"needsMemoryBytes", model.size * 2}}}};
    const auto it = m_installs.find(std::string(model.id));
    if (it != m_installs.end()) {
      const auto spent = now - it->second;
      // The branches test rising sums, so each one may assume the earlier spans are over. At 500
      // ms the state is queued, at 2500 ms downloading, at 4500 ms verifying and from 5000 ms
      // registered.
      if (spent < queued_for) {
        entry["install"] = {{"state", "queued"}};
      } else if (spent < queued_for + downloading_for) {
        // Counts from the end of the queue, so the download starts at zero bytes.
        const auto part = std::chrono::duration_cast<milliseconds>(spent - queued_for).count();
        // Multiplies before dividing to keep the fraction: 1500 ms into the download of
        // 400,000,000 bytes gives 200,000,000. The largest product here, 2,000,000,000 times 3000,
        // fits easily in 64 bits.
        entry["install"] = {{"state", "downloading"},
                            {"bytesReceived", model.size * part / downloading_for.count()}};
      } else if (spent < queued_for + downloading_for + verifying_for) {
        entry["install"] = {{"state", "verifying"}};
      } else {
        // Reached from exactly the age at which registered() turns true, so the catalog and the
        // models list agree.
        entry["install"] = {{"state", "registered"}};
        entry["installed"] = true;
      }
    }
    entries.push_back(std::move(entry));
  }
  answer_json(res, 200,
              {{"entries", entries},
               {"installsConfigured", true},
               {"watching", json::Value::array()},
               {"list", {{"served", "shipped"}, {"curatedOn", "2026-12-01"}}}});
}

void StandinModels::install(const httplib::Request& req, httplib::Response& res) {
  auto body = json::parse(req.body);
  // A body that does not parse, is no object or has no string id becomes the empty id, which no
  // catalog entry has.
  const std::string id =
      body && body->is_object() && (*body)["catalogId"].is_string() ? (*body)["catalogId"] : "";
  const bool known = std::any_of(std::begin(catalog_models), std::end(catalog_models),
                                 [&](const CatalogModel& m) { return m.id == id; });
  // This return also guards the code below: a known id proves that the body parsed as an object,
  // so it can be dereferenced for the license.
  if (!known) {
    answer_json(res, 404, {{"code", "catalog_entry_unknown"}});
    return;
  }
  // Only a literal true accepts the license; a missing field or a string such as "true" is
  // refused, and no install is recorded.
  if (!(*body)["acceptLicense"].is_boolean() || !(*body)["acceptLicense"].get<bool>()) {
    answer_json(res, 409, {{"code", "license_not_accepted"}});
    return;
  }
  std::lock_guard lock(m_mutex);
  // Asking again leaves the first start time alone, so a repeated request cannot set a running
  // install back to queued.
  if (m_installs.contains(id)) {
    answer_json(res, 200, {{"status", registered(id) ? "already-registered" : "active"}});
    return;
  }
  // Storing the time is the whole install; no thread or timer moves it on.
  m_installs.emplace(id, Clock::now());
  answer_json(res, 202, {{"status", "queued"}});
}

void StandinModels::chat(const httplib::Request& req, httplib::Response& res) {
  auto body = json::parse(req.body);
  const std::string prompt = body ? prompt_of(*body) : "";
  // Filled under the lock and used after it, so building the answer does not hold up other
  // requests.
  std::optional<CatalogModel> model;
  {
    std::lock_guard lock(m_mutex);
    for (const CatalogModel& m : catalog_models) {
      if (registered(std::string(m.id))) {
        model = m;
        break;
      }
    }
  }
  std::vector<std::string> events;
  if (!model) {
    // The refusal travels as an event inside a 200 stream, and no [DONE] event follows it.
    events.push_back(event({{"error",
                             {{"code", "no_model_registered"},
                              {"message", "no chat model is registered on this pool yet"}}}}));
  } else {
    events.push_back(event({{"zelph", {{"warming", {{"stage", "warming"},
                                                    {"memberCount", 1},
                                                    {"membersAcknowledged", 1}}}}}}));
    bool first = true;
    const auto pieces = pieces_of(answer_words(prompt));
    for (const std::string& piece : pieces) {
      json::Value frame{{"choices", json::Value::array({{{"delta", {{"content", piece}}}}})}};
      // Only the first text frame carries the routing block; the frames after it hold text alone.
      if (first) frame["zelph"] = routing_block(*model);
      first = false;
      events.push_back(event(frame));
    }
    // The closing frame has an empty delta and the finish reason. Its token count is an estimate
    // of three per piece, so 20 pieces report 60.
    events.push_back(event({{"choices", json::Value::array({{{"delta", json::Value::object()},
                                                             {"finish_reason", "stop"}}})},
                            {"usage", {{"completion_tokens", pieces.size() * 3}}},
                            {"zelph", routing_block(*model)}}));
    events.push_back("data: [DONE]\n\n");
  }
  res.status = 200;
  // The provider runs after this method has returned, so it owns the events by move. It also keeps
  // this object's pointer, so the object must outlive the streams it started.
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, events = std::move(events)](std::size_t, httplib::DataSink& sink) {
        for (const std::string& piece : events) {
          // Returning false makes the server drop the connection, which ends the stream early when
          // the hub stops or the client has gone. With 120 ms between pieces, a stop is noticed
          // soon.
          if (m_stopping() || !sink.write(piece.data(), piece.size())) return false;
          // A pace a reader can follow, as a model writes.
          std::this_thread::sleep_for(milliseconds(120));
        }
        // Ends the chunked body; without it the client would go on waiting for more.
        sink.done();
        return true;
      });
}

void StandinModels::run_start(const httplib::Request& req, httplib::Response& res) {
  auto body = json::parse(req.body);
  const std::string prompt = body ? prompt_of(*body) : "";
  std::lock_guard lock(m_mutex);
  // Room for the 36 characters of the id, 24 fixed and 12 digits, and the closing zero.
  char id[37];
  std::snprintf(id, sizeof id, "5a1d0c3e-0000-4000-8000-%012u", ++m_run_count);
  // A run starts at once and does not ask whether a model is registered. Entries are not removed,
  // so a finished run can still be read.
  m_runs[id] = Run{Clock::now(), prompt};
  answer_json(res, 202, {{"jobId", id},
                         {"queued", false},
                         {"kind", "llm"},
                         {"members", json::Value::array({"standin-node"})}});
}

bool StandinModels::run_read(const httplib::Request& req, httplib::Response& res) {
  constexpr std::string_view jobs = "/v1/operator/jobs/";
  constexpr std::string_view runs = "/v1/operator/llm-runs/";
  // Returning false means that the request is not answered here and the response is untouched.
  if (req.method != "GET") return false;
  std::string id;
  enum { output, stream, status } kind;
  const std::string& path = req.path;
  // The 7 taken off below is the length of "/output", and of "/stream" in the next branch.
  if (path.starts_with(jobs) && path.ends_with("/output")) {
    id = path.substr(jobs.size(), path.size() - jobs.size() - 7);
    kind = output;
  } else if (path.starts_with(runs) && path.ends_with("/stream")) {
    id = path.substr(runs.size(), path.size() - runs.size() - 7);
    kind = stream;
  } else if (path.starts_with(runs)) {
    // Must come after the stream test, since a stream path starts with the same prefix and would
    // be read as a status request.
    id = path.substr(runs.size());
    kind = status;
  } else {
    return false;
  }
  Run run;
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_runs.find(id);
    // A job's output route is shared with the job groups' shards: a job that is not one of
    // these runs is theirs to answer.
    if (it == m_runs.end() && kind == output) return false;
    if (it == m_runs.end()) {
      answer_json(res, 404, {{"code", "job_unknown"}});
      return true;
    }
    // A copy, so the rest works without the lock while other requests add runs.
    run = it->second;
  }
  const std::string words = answer_words(run.prompt);
  const auto spent = std::chrono::duration_cast<milliseconds>(Clock::now() - run.started);
  const bool finished = spent >= run_length;
  // The share of the text that has arrived by now, in bytes: 300 bytes after 1000 of 4000 ms give
  // 75. A finished run takes the full size, since the formula would go past the end.
  const std::size_t shown =
      finished ? words.size() : words.size() * spent.count() / run_length.count();
  switch (kind) {
    case output: {
      if (!finished) {
        answer_json(res, 404, {{"code", "output_not_ready"}});
        break;
      }
      const json::Value out{{"text", words},
                            {"tokensGenerated", words.size() / 4},
                            {"truncated", false},
                            {"promptCustody", "hub-readable"}};
      // Serialized once, so the digest covers exactly the bytes that the base64 text decodes to.
      const std::string text = json::compact(out);
      answer_json(res, 200, {{"outputBase64", base64_encode(text)},
                             {"digest", sha256_digest(text)}});
      break;
    }
    case stream: {
      std::size_t after = 0;
      // The offset is the totalLength of the client's last poll; a missing one means the start,
      // and text that is no number reads as 0.
      if (req.has_param("after")) after = std::strtoull(req.get_param_value("after").c_str(), nullptr, 10);
      // Keeps the offset within what has arrived, so the length below cannot wrap. With 75 already
      // read and 150 arrived, 75 bytes are sent; an offset of 500 gets an empty string.
      const std::size_t from = std::min(after, shown);
      answer_json(res, 200, {{"fenceEpoch", 1},
                             {"appended", words.substr(from, shown - from)},
                             {"totalLength", shown},
                             {"tokensGenerated", shown / 4}});
      break;
    }
    case status:
      answer_json(res, 200, {{"jobState", finished ? "succeeded" : "running"},
                             {"queued", false},
                             {"group", {{"state", "serving"},
                                        {"memberAssignmentStates", json::Value::array({"running"})}}}});
      break;
  }
  return true;
}

}  // namespace wf::standin
