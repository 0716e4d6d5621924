// velisk-llama-standin: a small local chat server that takes exactly the
// arguments the supervisor passes to llama-server and speaks the same HTTP
// protocol, for the tests.
//
//   velisk-llama-standin -m MODEL --host 127.0.0.1 --port N -c CTX
//       --n-gpu-layers 99 --jinja --parallel 1 --reasoning-budget N [--mmproj FILE]
//
// "/health" answers 503 while "loading" (VELISK_LLAMA_STANDIN_LOAD_MS, default
// 600 ms), then 200. "/v1/chat/completions" answers blocking or streamed
// ("reasoning_content" deltas first when the reasoning budget is not 0), with
// usage, and refuses a prompt over the context (about 4 bytes a token) like
// the real server. LLAMA_API_KEY, when set, is required as a bearer token.
//
// VELISK_LLAMA_STANDIN_MODE picks a failure (comma-separated):
//   never-healthy        /health never answers 200
//   exit-now             exit 1 at once
//   exit-during-start    exit 1 while still loading
//   crash-after=N        serve N chat requests, die on the next one
//   mmproj-fail          with --mmproj: print a projector load error, exit 1
//   truncate-over=N      oracle: a document body over N bytes gets half its
//                        answer, ended by the token limit
//   bad-json-part=K      oracle: part K of a split document gets an answer
//                        that is no valid JSON
//
// VELISK_LLAMA_STANDIN_ORACLE names a gold file {"entities":[…],"mappings":[…]}
// in the reply shapes of the detection schemas. A chat request then gets the
// gold entities (for the "pii_entities" schema) or mappings (otherwise)
// whose originals occur in the document body of its user message (between
// "Document body:" and "Reminder:"), each entity with only its parts found
// there; an entity with "miss": true is never answered. The
// "column_classification" schema gets the gold file's "column_classification"
// member: a text as it is (prose around JSON included), an object as JSON. The answer streams
// in pieces of 16 bytes, each one token.
//
// VELISK_LLAMA_STANDIN_REQUESTS names a file to which every chat request
// body is appended as one line.
// An unknown argument exits 2.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

struct Args {
  std::string model, host, mmproj;
  int port = -1;
  long ctx = 0;
  int gpu_layers = -1;
  bool jinja = false;
  int parallel = 0;
  long reasoning_budget = -1;
};

[[noreturn]] void Usage(const std::string& why) {
  std::fprintf(stderr, "error: %s\n", why.c_str());
  std::exit(2);
}

Args Parse(int argc, char** argv) {
  Args a;
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) Usage(std::string("expected value for argument: ") + argv[i]);
    return argv[++i];
  };
  auto number = [&](int& i) -> long {
    std::string flag = argv[i];
    std::string v = value(i);
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0') Usage("invalid number for " + flag + ": " + v);
    return n;
  };
  for (int i = 1; i < argc; ++i) {
    std::string f = argv[i];
    if (f == "-m") a.model = value(i);
    else if (f == "--host") a.host = value(i);
    else if (f == "--port") a.port = static_cast<int>(number(i));
    else if (f == "-c") a.ctx = number(i);
    else if (f == "--n-gpu-layers") a.gpu_layers = static_cast<int>(number(i));
    else if (f == "--jinja") a.jinja = true;
    else if (f == "--parallel") a.parallel = static_cast<int>(number(i));
    else if (f == "--reasoning-budget") a.reasoning_budget = number(i);
    else if (f == "--mmproj") a.mmproj = value(i);
    else Usage("invalid argument: " + f);
  }
  if (a.model.empty() || a.host.empty() || a.port < 0 || a.ctx <= 0) {
    Usage("-m, --host, --port and -c are required");
  }
  return a;
}

std::map<std::string, std::string> Modes() {
  std::map<std::string, std::string> out;
  const char* env = std::getenv("VELISK_LLAMA_STANDIN_MODE");
  std::stringstream ss(env ? env : "");
  std::string item;
  while (std::getline(ss, item, ',')) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) out[item] = "";
    else out[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return out;
}

std::string Text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string out;
  if (content.is_array()) {
    for (const json& p : content) {
      if (p.is_object() && p.value("type", "") == "text" && p.contains("text") && p["text"].is_string()) {
        out += p["text"].get<std::string>();
      }
    }
  }
  return out;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    cur += c;
    if (c == ' ') {
      out.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The document body of a detection prompt, or the whole text without one.
std::string DocumentBody(const std::string& user) {
  const std::string open = "Document body:\n\n";
  const std::string close = "\n\nReminder: scan BOTH";
  size_t a = user.find(open);
  size_t b = user.rfind(close);
  if (a == std::string::npos || b == std::string::npos || b < a + open.size()) return user;
  return user.substr(a + open.size(), b - a - open.size());
}

// The gold answer for one document body.
std::string OracleAnswer(const json& gold, const json& body, const std::string& doc) {
  std::string schema;
  if (body.contains("response_format") && body["response_format"].is_object()) {
    const json& rf = body["response_format"];
    if (rf.contains("json_schema") && rf["json_schema"].is_object()) {
      schema = rf["json_schema"].value("name", "");
    }
  }
  auto found = [&](const json& item) {
    return item.is_object() && item.contains("original") && item["original"].is_string() &&
           doc.find(item["original"].get<std::string>()) != std::string::npos;
  };
  json out = json::object();
  if (schema == "column_classification") {
    const json& c = gold.contains("column_classification") ? gold["column_classification"] : json();
    if (c.is_string()) return c.get<std::string>();
    return c.is_object() ? c.dump() : R"({"tables":[]})";
  }
  if (schema == "pii_entities") {
    json entities = json::array();
    for (const json& e : gold.value("entities", json::array())) {
      if (e.value("miss", false)) continue;
      json parts = json::array();
      for (const json& p : e.value("parts", json::array())) {
        if (found(p)) parts.push_back(p);
      }
      if (parts.empty()) continue;
      json copy = e;
      copy.erase("miss");
      copy["parts"] = parts;
      entities.push_back(copy);
    }
    out["entities"] = entities;
    out["image_redactions"] = json::array();
  } else {
    json mappings = json::array();
    for (const json& m : gold.value("mappings", json::array())) {
      if (found(m)) mappings.push_back(m);
    }
    out["image_redactions"] = json::array();
    out["mappings"] = mappings;
  }
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// s in pieces of about n bytes, never inside a UTF-8 character.
std::vector<std::string> Pieces(const std::string& s, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    size_t end = std::min(s.size(), i + n);
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
    out.push_back(s.substr(i, end - i));
    i = end;
  }
  return out;
}

json Error(int code, const std::string& msg, const std::string& type) {
  return {{"error", {{"code", code}, {"message", msg}, {"type", type}}}};
}

}  // namespace

int main(int argc, char** argv) {
  Args args = Parse(argc, argv);
  auto modes = Modes();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("velisk-llama-standin: args:");
  for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf("\n");
  std::printf("llama_model_load: loading model from %s\n", args.model.c_str());
  if (access(args.model.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "llama_model_load: error: failed to open %s\n", args.model.c_str());
    return 1;
  }
  if (modes.count("exit-now")) {
    std::fprintf(stderr, "standin: exiting at once as asked\n");
    return 1;
  }
  if (!args.mmproj.empty() && modes.count("mmproj-fail")) {
    std::fprintf(stderr, "clip_model_loader: unknown projector type\n");
    std::fprintf(stderr, "mtmd_init_from_file: error: Failed to load CLIP model from %s\n", args.mmproj.c_str());
    std::fprintf(stderr, "srv load_model: failed to load multimodal model, '%s'\n", args.mmproj.c_str());
    return 1;
  }

  const char* load_env = std::getenv("VELISK_LLAMA_STANDIN_LOAD_MS");
  auto load_time = std::chrono::milliseconds(load_env ? std::atoi(load_env) : 600);
  auto started = std::chrono::steady_clock::now();
  const std::string api_key = std::getenv("LLAMA_API_KEY") ? std::getenv("LLAMA_API_KEY") : "";
  const bool never_healthy = modes.count("never-healthy") > 0;
  const bool exit_during_start = modes.count("exit-during-start") > 0;
  long crash_after = modes.count("crash-after") ? std::atol(modes["crash-after"].c_str()) : -1;
  std::atomic<long> served{0};
  const long truncate_over = modes.count("truncate-over") ? std::atol(modes["truncate-over"].c_str()) : -1;
  const std::string bad_part = modes.count("bad-json-part") ? modes["bad-json-part"] : "";
  json gold;
  if (const char* oracle = std::getenv("VELISK_LLAMA_STANDIN_ORACLE")) {
    std::ifstream in(oracle);
    gold = json::parse(in, nullptr, false);
    if (gold.is_discarded() || !gold.is_object()) {
      std::fprintf(stderr, "standin: unreadable oracle file %s\n", oracle);
      return 1;
    }
  }
  const char* requests_env = std::getenv("VELISK_LLAMA_STANDIN_REQUESTS");
  const std::string requests_file = requests_env ? requests_env : "";
  std::mutex requests_mu;

  httplib::Server svr;
  svr.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
    bool loaded = std::chrono::steady_clock::now() - started >= load_time;
    if (never_healthy || !loaded) {
      res.status = 503;
      res.set_content(Error(503, "Loading model", "unavailable_error").dump(), "application/json");
      return;
    }
    res.set_content(R"({"status":"ok"})", "application/json");
  });
  svr.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
    if (!api_key.empty() && req.get_header_value("Authorization") != "Bearer " + api_key) {
      res.status = 401;
      res.set_content(Error(401, "Invalid API Key", "authentication_error").dump(), "application/json");
      return;
    }
    if (crash_after >= 0 && served.fetch_add(1) >= crash_after) {
      std::fprintf(stderr, "standin: crashing as asked\n");
      std::fflush(nullptr);
      std::_Exit(134);
    }
    if (!requests_file.empty()) {
      std::lock_guard lock(requests_mu);
      std::ofstream(requests_file, std::ios::app) << req.body << "\n";
    }
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("messages")) {
      res.status = 400;
      res.set_content(Error(400, "invalid request", "invalid_request_error").dump(), "application/json");
      return;
    }
    std::string last_user;
    size_t prompt_bytes = 0;
    for (const json& m : body["messages"]) {
      std::string t = Text(m.value("content", json()));
      prompt_bytes += t.size();
      if (m.value("role", "") == "user") last_user = t;
    }
    long prompt_tokens = static_cast<long>(prompt_bytes / 4) + 1;
    if (prompt_tokens > args.ctx) {
      res.status = 400;
      json e = Error(400, "the request exceeds the available context size, try increasing it",
                     "exceed_context_size_error");
      e["error"]["n_prompt_tokens"] = prompt_tokens;
      e["error"]["n_ctx"] = args.ctx;
      res.set_content(e.dump(), "application/json");
      return;
    }
    std::vector<std::string> answer;
    std::string finish = "stop";
    if (gold.is_object()) {
      std::string doc = DocumentBody(last_user);
      if (!bad_part.empty() && last_user.find("This is part " + bad_part + " of") != std::string::npos) {
        answer = {R"({"entities":[oops]})"};
      } else {
        answer = Pieces(OracleAnswer(gold, body, doc), 16);
        if (truncate_over >= 0 && static_cast<long>(doc.size()) > truncate_over) {
          answer.resize(answer.size() / 2);
          finish = "length";
        }
      }
    } else {
      answer = Words("echo: " + last_user);
    }
    std::vector<std::string> thoughts;
    if (args.reasoning_budget != 0) thoughts = Words("The user wants an echo.");
    long max_tokens = body.value("max_tokens", 0L);
    if (max_tokens > 0 && static_cast<long>(answer.size()) > max_tokens) {
      answer.resize(static_cast<size_t>(max_tokens));
      finish = "length";
    }
    json usage = {{"prompt_tokens", prompt_tokens},
                  {"completion_tokens", static_cast<long>(answer.size() + thoughts.size())},
                  {"total_tokens", prompt_tokens + static_cast<long>(answer.size() + thoughts.size())}};
    if (!body.value("stream", false)) {
      std::string content, reasoning;
      for (const auto& w : answer) content += w;
      for (const auto& w : thoughts) reasoning += w;
      json msg = {{"role", "assistant"}, {"content", content}};
      if (!reasoning.empty()) msg["reasoning_content"] = reasoning;
      json reply = {{"object", "chat.completion"},
                    {"choices", {{{"index", 0}, {"message", msg}, {"finish_reason", finish}}}},
                    {"usage", usage}};
      res.set_content(reply.dump(), "application/json");
      return;
    }
    bool include_usage = body.contains("stream_options") && body["stream_options"].is_object() &&
                         body["stream_options"].value("include_usage", false);
    std::vector<std::string> events;
    auto delta = [&](const char* key, const std::string& text) {
      json ev = {{"object", "chat.completion.chunk"},
                 {"choices", {{{"index", 0}, {"delta", {{key, text}}}, {"finish_reason", nullptr}}}}};
      events.push_back("data: " + ev.dump() + "\n\n");
    };
    for (const auto& w : thoughts) delta("reasoning_content", w);
    for (const auto& w : answer) delta("content", w);
    json last = {{"choices", {{{"index", 0}, {"delta", json::object()}, {"finish_reason", finish}}}}};
    events.push_back("data: " + last.dump() + "\n\n");
    if (include_usage) events.push_back("data: " + json{{"choices", json::array()}, {"usage", usage}}.dump() + "\n\n");
    events.push_back("data: [DONE]\n\n");
    res.set_chunked_content_provider("text/event-stream", [events](size_t, httplib::DataSink& sink) {
      for (const auto& e : events) sink.write(e.data(), e.size());
      sink.done();
      return true;
    });
  });

  if (!svr.bind_to_port(args.host, args.port)) {
    std::fprintf(stderr, "couldn't bind HTTP server socket, hostname: %s, port: %d\n", args.host.c_str(),
                 args.port);
    return 1;
  }
  std::printf("main: server is listening on http://%s:%d\n", args.host.c_str(), args.port);
  if (exit_during_start) {
    std::thread([load_time] {
      std::this_thread::sleep_for(load_time / 2);
      std::fprintf(stderr, "standin: exiting during start as asked\n");
      std::fflush(nullptr);
      std::_Exit(1);
    }).detach();
  }
  svr.listen_after_bind();
  return 0;
}
