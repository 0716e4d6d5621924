// velisk-ner: the named-entity sidecar.
//
//   velisk-ner --model-dir DIR --port 0 --threshold 0.35
//
// Loads the model from DIR (ner.onnx, ner-tags.txt, ner-chars.txt,
// ner-case.txt), listens on 127.0.0.1 at the given port (0: any free one),
// prints "VELISK_NER_READY port=N" on standard output and serves POST
// "/detect" until it is killed. A model that does not load ends it with
// "velisk-ner: load model: …" on standard error and status 1; a wrong
// command line with status 2.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <httplib.h>

#include "ner/detect_request.h"
#include "ner/tagger.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: velisk-ner --model-dir DIR --port N --threshold T\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int port = -1;
  double threshold = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    char* end = nullptr;
    if (key == "--model-dir") {
      dir = value;
    } else if (key == "--port") {
      port = static_cast<int>(std::strtol(value.c_str(), &end, 10));
      if (*end != '\0' || port < 0 || port > 65535) return Usage();
    } else if (key == "--threshold") {
      threshold = std::strtod(value.c_str(), &end);
      if (*end != '\0' || threshold < 0 || threshold > 1) return Usage();
    } else {
      return Usage();
    }
  }
  if (argc != 7 || dir.empty() || port < 0 || threshold < 0) return Usage();

  auto tagger = velisk::ner::Tagger::Load(dir);
  if (!tagger) {
    std::fprintf(stderr, "velisk-ner: %s\n", tagger.error().what());
    return 1;
  }
  httplib::Server server;
  server.Post("/detect", [&](const httplib::Request& req, httplib::Response& res) {
    velisk::ner::Reply r =
        velisk::ner::AnswerDetect(**tagger, req.get_header_value("Content-Type"), req.body);
    res.status = r.status;
    res.set_content(r.body, r.status == 200 ? "application/json" : "text/plain");
  });
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    std::fprintf(stderr, "velisk-ner: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("VELISK_NER_READY port=%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
