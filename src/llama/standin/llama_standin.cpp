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
// An unknown argument exits 2.
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    std::vector<std::string> answer = Words("echo: " + last_user);
    std::vector<std::string> thoughts;
    if (args.reasoning_budget != 0) thoughts = Words("The user wants an echo.");
    std::string finish = "stop";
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
