/*
 * Turns one JSON request body into a reply: parse, validate, run recognition on each text, and
 * serialise the spans. Validation finishes before the tagger is used, so the later code reads the
 * fields without checking them again. Results keep the order of the texts, and a text without
 * spans still gets an empty list.
 */
#include "ner/detect_request.h"

#include <algorithm>

#include "base/json.h"
#include "ner/recognize.h"

namespace velisk::ner {
namespace {

bool StringList(const base::Json& list) {
  return list.is_array() &&
         std::all_of(list.begin(), list.end(), [](const base::Json& t) { return t.is_string(); });
}

// What is wrong with a request, or "" for a well-formed one.
std::string Problem(std::string_view content_type, const base::Json& j) {
  if (content_type != "application/json") return "Content-Type must be application/json";
  if (!j.is_object()) return "the body must be a JSON object";
  for (const char* key : {"texts", "labels", "threshold"}) {
    if (!j.contains(key)) return std::string("missing \"") + key + "\"";
  }
  // All three keys are present by now, so any other size means an extra key.
  if (j.size() != 3) return "only \"texts\", \"labels\" and \"threshold\" are allowed";
  if (!StringList(j["texts"])) return "\"texts\" must be a list of texts";
  if (!StringList(j["labels"]) || j["labels"].empty())
    return "\"labels\" must be a non-empty list of texts";
  const base::Json& t = j["threshold"];
  if (!t.is_number() || t.get<double>() < 0 || t.get<double>() > 1) {
    return "\"threshold\" must be a number from 0 to 1";
  }
  return {};
}

}  // namespace

Reply AnswerDetect(const Tagger& tagger, std::string_view content_type, std::string_view body) {
  // Parsing precedes the Content-Type check, so a malformed body under a wrong type is reported as
  // invalid JSON.
  auto parsed = base::ParseJson(body);
  if (!parsed) return Reply{400, "invalid JSON: " + parsed.error().message()};
  if (std::string p = Problem(content_type, *parsed); !p.empty()) return Reply{400, p};
  std::vector<std::string> labels;
  for (const auto& l : (*parsed)["labels"]) {
    std::string s = l.get<std::string>();
    // Recognize compares with lower-case names, so "Person" has to become "person"; unsigned char
    // keeps bytes above 127 from reaching tolower as negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    labels.push_back(std::move(s));
  }
  const double threshold = (*parsed)["threshold"].get<double>();
  base::Json results = base::Json::array();
  for (const auto& t : (*parsed)["texts"]) {
    const std::string& text = t.get_ref<const std::string&>();
    auto spans = Recognize(tagger, text, labels, threshold);
    // One failed text fails the whole request, and the lists already built are dropped.
    if (!spans) return Reply{500, spans.error().message()};
    base::Json list = base::Json::array();
    for (const Span& s : *spans) {
      list.push_back({{"start", s.start},
                      {"end", s.end},
                      {"text", text.substr(s.start, s.end - s.start)},
                      {"label", s.label},
                      {"score", s.score}});
    }
    results.push_back(std::move(list));
  }
  return Reply{200, base::DumpJson(base::Json{{"results", std::move(results)}})};
}

}  // namespace velisk::ner
