// velisk-ner-standin: a small named-entity sidecar that speaks the sidecar's
// protocol, for tests and benchmarks where no model can be had.
//
//   velisk-ner-standin --model-dir DIR --port 0 --threshold 0.35
//
// Any other command line exits with status 2. When ready it prints one line,
// "VELISK_NER_READY port=N", and serves POST /detect on 127.0.0.1. A request
// must be "Content-Type: application/json" with an object of exactly
// "texts" (a list of texts), "labels" (a non-empty list of texts) and
// "threshold" (a number from 0 to 1); anything else is answered 400 with
// what was wrong.
//
// Spans come from DIR/standin-spans.json, a list of {"text", "label",
// "score"} objects: every occurrence of "text" in a sent window is reported.
// Without that file a built-in rule reports runs of two or more capitalised
// words as "person" (score 0.9). Spans below the threshold are left out.
//
// DIR/standin-fault, when present, holds one fault mode and an optional
// number: junk-before-ready, exit-before-ready, never-ready, bad-port,
// status-500, invalid-json, slow MS, out-of-range, unknown-label,
// exit-after K, heavy-stderr.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

struct Fixed {
  std::string text, label;
  double score;
};

struct Fault {
  std::string mode;
  long arg = 0;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return (c >= 'a' && c <= 'z') || c >= 0x80; }

// Runs of two or more words that start with a capital and go on in lower case.
json RuleSpans(const std::string& t) {
  json spans = json::array();
  size_t i = 0, n = t.size();
  while (i < n) {
    size_t run_start = std::string::npos, run_end = 0, words = 0, j = i;
    for (;;) {
      if (j >= n || !IsUpper(t[j]) || (j > 0 && !std::isspace(static_cast<unsigned char>(t[j - 1])))) break;
      size_t k = j + 1;
      while (k < n && IsLower(t[k])) ++k;
      if (k - j < 2) break;
      if (run_start == std::string::npos) run_start = j;
      run_end = k;
      ++words;
      if (k < n && t[k] == ' ') {
        j = k + 1;
      } else {
        break;
      }
    }
    if (words >= 2) {
      spans.push_back({{"start", run_start}, {"end", run_end},
                       {"text", t.substr(run_start, run_end - run_start)},
                       {"label", "person"}, {"score", 0.9}});
      i = run_end;
    } else {
      ++i;
    }
  }
  return spans;
}

json FixedSpans(const std::string& t, const std::vector<Fixed>& fixed, double threshold) {
  json spans = json::array();
  for (const auto& f : fixed) {
    if (f.text.empty() || f.score < threshold) continue;
    for (size_t p = t.find(f.text); p != std::string::npos; p = t.find(f.text, p + 1)) {
      spans.push_back({{"start", p}, {"end", p + f.text.size()}, {"text", f.text},
                       {"label", f.label}, {"score", f.score}});
    }
  }
  return spans;
}

// What is wrong with a /detect request, or "" for a well-formed one.
std::string RequestProblem(const httplib::Request& req, const json& body) {
  if (req.get_header_value("Content-Type") != "application/json") {
    return "Content-Type must be application/json";
  }
  if (!body.is_object()) return "the body must be a JSON object";
  for (const char* key : {"texts", "labels", "threshold"}) {
    if (!body.contains(key)) return std::string("missing \"") + key + "\"";
  }
  if (body.size() != 3) return "only \"texts\", \"labels\" and \"threshold\" are allowed";
  auto texts_only = [](const json& list) {
    return list.is_array() &&
           std::all_of(list.begin(), list.end(), [](const json& t) { return t.is_string(); });
  };
  if (!texts_only(body["texts"])) return "\"texts\" must be a list of texts";
  if (!texts_only(body["labels"]) || body["labels"].empty()) {
    return "\"labels\" must be a non-empty list of texts";
  }
  const json& threshold = body["threshold"];
  if (!threshold.is_number() || threshold.get<double>() < 0 || threshold.get<double>() > 1) {
    return "\"threshold\" must be a number from 0 to 1";
  }
  return {};
}

int Usage() {
  std::fprintf(stderr, "usage: velisk-ner-standin --model-dir DIR --port 0 --threshold T\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 || std::string(argv[1]) != "--model-dir" || std::string(argv[3]) != "--port" ||
      std::string(argv[4]) != "0" || std::string(argv[5]) != "--threshold") {
    return Usage();
  }
  std::string dir = argv[2];
  char* end = nullptr;
  double threshold = std::strtod(argv[6], &end);
  if (end == argv[6] || *end != '\0') return Usage();

  Fault fault;
  {
    std::istringstream in(ReadText(dir + "/standin-fault"));
    in >> fault.mode >> fault.arg;
  }
  std::vector<Fixed> fixed;
  bool use_fixed = false;
  if (std::string text = ReadText(dir + "/standin-spans.json"); !text.empty()) {
    json j = json::parse(text, nullptr, false);
    if (j.is_array()) {
      use_fixed = true;
      for (const auto& e : j) {
        fixed.push_back({e.value("text", ""), e.value("label", "person"), e.value("score", 0.9)});
      }
    }
  }

  if (fault.mode == "exit-before-ready") {
    std::puts("loading model");
    return 1;
  }
  if (fault.mode == "never-ready") {
    std::puts("loading model");
    std::fflush(stdout);
    for (;;) ::pause();
  }

  httplib::Server server;
  std::atomic<long> served{0};
  server.Post("/detect", [&](const httplib::Request& req, httplib::Response& res) {
    long count = ++served;
    if (fault.mode == "heavy-stderr") {
      std::string line(200 * 1024, 'x');
      for (int i = 0; i < 20; ++i) std::fprintf(stderr, "diag %d %s\n", i, line.c_str());
    }
    if (fault.mode == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(fault.arg));
    if (fault.mode == "status-500") {
      res.status = 500;
      res.set_content("internal error", "text/plain");
      return;
    }
    if (fault.mode == "invalid-json") {
      res.set_content("{\"results\": [", "application/json");
      return;
    }
    json body = json::parse(req.body, nullptr, false);
    if (std::string problem = RequestProblem(req, body); !problem.empty()) {
      res.status = 400;
      res.set_content("bad request: " + problem, "text/plain");
      return;
    }
    json results = json::array();
    for (const auto& t : body["texts"]) {
      std::string text = t.get<std::string>();
      json spans = use_fixed ? FixedSpans(text, fixed, threshold) : RuleSpans(text);
      if (fault.mode == "out-of-range") {
        spans.push_back({{"start", -5}, {"end", 3}, {"text", ""}, {"label", "person"}, {"score", 0.9}});
        spans.push_back({{"start", 0}, {"end", text.size() + 10}, {"text", ""}, {"label", "person"}, {"score", 0.9}});
      }
      if (fault.mode == "unknown-label") {
        for (auto& s : spans) s["label"] = "spaceship";
      }
      results.push_back(spans);
    }
    res.set_content(json{{"results", results}}.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json");
    if (fault.mode == "exit-after" && count >= fault.arg) {
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::_Exit(0);
      }).detach();
    }
  });

  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "velisk-ner-standin: cannot listen on 127.0.0.1\n");
    return 1;
  }
  if (fault.mode == "junk-before-ready") {
    for (int i = 0; i < 50; ++i) std::printf("warming up %d\n", i);
  }
  std::fprintf(stderr, "model folder %s, threshold %.2f\n", dir.c_str(), threshold);
  if (fault.mode == "bad-port") {
    std::puts("VELISK_NER_READY port=abc");
  } else {
    std::printf("VELISK_NER_READY port=  %d \n", port);
  }
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
