// The "/detect" exchange on the sidecar's side: a JSON request of "texts",
// "labels" and "threshold" in, {"results": [[span, …], …]} out.
//
//   auto reply = ner::AnswerDetect(tagger, content_type, body);
//   // reply.status 200 with the results, or 400 with what was wrong,
//   // or 500 when the model failed ("run: …").
#pragma once

#include <string>
#include <string_view>

#include "ner/tagger.h"

namespace velisk::ner {

struct Reply {
  int status = 200;
  std::string body;  // JSON for 200, else a one-line message
};

Reply AnswerDetect(const Tagger& tagger, std::string_view content_type, std::string_view body);

}  // namespace velisk::ner
