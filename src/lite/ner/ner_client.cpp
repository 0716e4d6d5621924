/*
 * Finds named entities by asking an HTTP service and turning its answer into findings. detectNER
 * cuts the text into overlapping windows, makes each fit for JSON without changing its length, and
 * posts them together through NERClient::Detect. Reply spans count bytes from the start of their
 * window, so the window's offset is added back before a span is checked against the caller's text.
 * Spans that pass become findings, and duplicates from the overlaps are merged last. The mapping
 * holds only while byte offsets survive unchanged from cut to reply.
 */
#include "lite/ner/ner_client.h"

#include <curl/curl.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "base/json.h"
#include "base/utf8.h"
#include "lite/ner/value_shape.h"
#include "lite/text/fold.h"

namespace velisk::lite {

using base::Result;

const base::Error ErrNERUnreachable = base::Error::Fixed("lite: NER sidecar unreachable");

const std::vector<std::string>& NERLabels() {
  static const std::vector<std::string> labels = {
      "person", "organization", "company name", "university", "hospital", "school",
      "government agency", "address", "city", "postal code", "email address", "phone number",
      "national id number", "tax identification number", "passport number",
      "driver license number", "license plate", "date of birth", "age", "bank account number",
      "iban", "credit card number", "job title", "medical condition"};
  return labels;
}

// The lookup is exact, so callers must lower-case the label first. The pointer leads into a static
// table and is not the caller's to free. Several labels share one type: "iban" and "bank account
// number" both become ACCOUNT.
const LabelInfo* NERLabelType(std::string_view label) {
  static const std::unordered_map<std::string_view, LabelInfo> table = {
      {"person", {"NAME", ""}},
      {"organization", {"ORG", ""}},
      {"company name", {"ORG", ""}},
      {"university", {"ORG", "university"}},
      {"hospital", {"ORG", "hospital"}},
      {"school", {"ORG", "school"}},
      {"government agency", {"ORG", "government"}},
      {"address", {"ADDRESS", ""}},
      {"city", {"ADDRESS", ""}},
      {"postal code", {"ADDRESS", ""}},
      {"email address", {"EMAIL", ""}},
      {"phone number", {"PHONE", ""}},
      {"national id number", {"ID", ""}},
      {"tax identification number", {"ID", ""}},
      {"passport number", {"ID", ""}},
      {"driver license number", {"ID", ""}},
      {"license plate", {"ID", ""}},
      {"date of birth", {"DOB", ""}},
      {"age", {"DOB", ""}},
      {"bank account number", {"ACCOUNT", ""}},
      {"iban", {"ACCOUNT", ""}},
      {"credit card number", {"CARD", ""}},
      {"job title", {"OTHER", ""}},
      {"medical condition", {"OTHER", ""}},
  };
  auto it = table.find(label);
  return it == table.end() ? nullptr : &it->second;
}

NERClient NewNERClient(std::string base_url, double threshold) {
  NERClient c;
  c.BaseURL = std::move(base_url);
  c.Labels = NERLabels();
  c.Threshold = threshold;
  return c;
}

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct Transfer {
  std::string body;
  const base::Context* ctx;
};

// libcurl may call this several times for one reply, so the pieces are appended. Returning a count
// other than the one given would make libcurl fail the transfer.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * n);
  return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->ctx->Done() ? 1 : 0;
}

// Strict about types but lenient about absence: a missing or null field keeps its default, while
// one value of the wrong type fails the whole reply.
Result<std::vector<std::vector<NERSpan>>> DecodeReply(const std::string& body) {
  auto parsed = base::ParseJson(body);
  if (!parsed) return base::FailWrap("decode velisk-ner reply", parsed.error());
  const base::Json& j = *parsed;
  if (!j.is_object()) return base::Fail("decode velisk-ner reply: not an object");
  std::vector<std::vector<NERSpan>> out;
  auto it = j.find("results");
  if (it == j.end() || it->is_null()) return out;
  if (!it->is_array()) return base::Fail("decode velisk-ner reply: \"results\" is not a list");
  for (const auto& entry : *it) {
    std::vector<NERSpan> spans;
    // A null entry still adds an empty list, so that later lists keep the same index as their
    // window.
    if (!entry.is_null() && !entry.is_array()) {
      return base::Fail("decode velisk-ner reply: a result is not a list");
    }
    for (const auto& s : entry.is_array() ? entry : base::Json::array()) {
      if (!s.is_object()) return base::Fail("decode velisk-ner reply: a span is not an object");
      NERSpan span;
      for (auto [key, dst] : {std::pair{"start", &span.start}, std::pair{"end", &span.end}}) {
        auto v = s.find(key);
        // A span with neither offset stays at 0 and 0, which detectNER later drops as empty.
        if (v == s.end() || v->is_null()) continue;
        if (!v->is_number_integer()) {
          return base::Failf("decode velisk-ner reply: \"{}\" is not an integer", key);
        }
        *dst = v->get<int64_t>();
      }
      for (auto [key, dst] : {std::pair{"text", &span.text}, std::pair{"label", &span.label}}) {
        auto v = s.find(key);
        if (v == s.end() || v->is_null()) continue;
        if (!v->is_string()) return base::Failf("decode velisk-ner reply: \"{}\" is not text", key);
        *dst = v->get<std::string>();
      }
      if (auto v = s.find("score"); v != s.end() && !v->is_null()) {
        if (!v->is_number()) return base::Fail("decode velisk-ner reply: \"score\" is not a number");
        span.score = v->get<double>();
      }
      spans.push_back(std::move(span));
    }
    out.push_back(std::move(spans));
  }
  return out;
}

}  // namespace

Result<std::vector<std::vector<NERSpan>>> NERClient::Detect(
    const base::Context& ctx, const std::vector<std::string>& texts) const {
  if (texts.empty()) return std::vector<std::vector<NERSpan>>{};
  // Built once, on the first request that has texts; other threads wait for it, so libcurl's
  // global setup is complete before a handle is created below.
  static CurlGlobal global;
  base::Json req = {{"texts", texts}, {"labels", Labels}, {"threshold", Threshold}};
  std::string payload = base::DumpJson(req);
  std::string url = BaseURL + "/detect";

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return base::Fail(base::Extend(ErrNERUnreachable, "no HTTP handle"));
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> hold(headers, curl_slist_free_all);
  Transfer t{{}, &ctx};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps a pointer to the payload, not a copy, so the string must stay alive and
  // unchanged until curl_easy_perform returns.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  // Progress callbacks are off by default; without this line OnProgress would not run and
  // cancelling ctx would not stop the transfer.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(Timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");  // loopback only: never through a proxy
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    std::string cause = rc == CURLE_ABORTED_BY_CALLBACK && ctx.Err() ? ctx.Err()->message()
                                                                    : curl_easy_strerror(rc);
    return base::Fail(base::Extend(ErrNERUnreachable, cause));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // libcurl counts a reply with status 500 as a completed transfer, so the status needs its own
  // test. This error does not extend ErrNERUnreachable, since a server did answer.
  if (status != 200) return base::Failf("velisk-ner /detect: status {}", status);
  return DecodeReply(t.body);
}

// Searches the last 200 bytes before limit, but not before s. A line feed wins over a sentence
// end, and that over a blank, even when the weaker mark is closer to limit: with s 0 and limit
// 1500, a line feed at 1320 gives 1321 although a full stop stands at 1490. Given limit > s, the
// result is greater than s, so no window is empty.
size_t boundaryNear(std::string_view text, size_t s, size_t limit) {
  size_t from = std::max(s, limit >= 200 ? limit - 200 : 0);
  std::string_view look = text.substr(from, limit - from);
  if (size_t p = look.rfind('\n'); p != std::string_view::npos) return from + p + 1;
  if (size_t p = look.find_last_of(".!?"); p != std::string_view::npos) return from + p + 1;
  if (size_t p = look.find_last_of(" \t"); p != std::string_view::npos) return from + p + 1;
  // Never cut inside a character: that would shift every later offset.
  size_t cut = base::utf8::CharStartAtOrBefore(text, limit);
  return cut > s ? cut : limit;
}

// Windows overlap so that an entity split by one cut can still appear whole in the next window.
// Entities inside the overlap may come back twice, which dedupNER settles.
std::vector<NERWindow> windowText(std::string_view text) {
  constexpr size_t kMax = 1500, kOverlap = 200;
  size_t n = text.size();
  if (n <= kMax) return {{0, text}};
  std::vector<NERWindow> out;
  size_t s = 0;
  for (;;) {
    if (s + kMax >= n) {
      out.push_back({s, text.substr(s)});
      return out;
    }
    size_t e = boundaryNear(text, s, s + kMax);
    out.push_back({s, text.substr(s, e - s)});
    size_t next = e;
    // Takes the earliest word start within 200 bytes before the cut: with a cut at 1490 and the
    // first blank in reach at 1294, the next window begins at 1295. With no blank it begins at the
    // cut, without overlap. Requiring p > s moves the start forward on each round, so the loop
    // ends.
    for (size_t p = e >= kOverlap ? e - kOverlap : 0; p < e; ++p) {
      char c = p > 0 ? text[p - 1] : 'x';
      if (p > s && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
        next = p;
        break;
      }
    }
    s = next;
  }
}

namespace {

bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Tells whether capitals in this text carry meaning, which decides if detectNER may demand them of
// names. The first word and words after '.', '!', '?' or ':' prove nothing and are passed over.
bool capitalizedText(std::string_view text) {
  bool sentence_start = true;
  size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && IsWhite(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= n) break;
    size_t start = i;
    while (i < n && !IsWhite(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view word = text.substr(start, i - start);
    if (!sentence_start) {
      auto first = base::utf8::Decode(word, 0);
      if (u_isupper(static_cast<UChar32>(first.cp))) {
        // Count the letters left once non-letters are stripped from both ends.
        size_t b = 0, e = word.size();
        while (b < e && !u_isalpha(static_cast<UChar32>(base::utf8::Decode(word, b).cp))) {
          b += base::utf8::Decode(word, b).len;
        }
        while (e > b && !u_isalpha(static_cast<UChar32>(base::utf8::DecodeLast(word, e).cp))) {
          e -= base::utf8::DecodeLast(word, e).len;
        }
        if (base::utf8::Length(word.substr(b, e - b)) >= 2) return true;
      }
    }
    char last = word.back();
    sentence_start = last == '.' || last == '!' || last == '?' || last == ':';
  }
  return false;
}

// Digits alone, or a script without case, give false, so such spans are not rejected for want of a
// capital.
bool lacksCapital(std::string_view text) {
  bool lower = false;
  for (size_t i = 0; i < text.size();) {
    auto r = base::utf8::Decode(text, i);
    i += r.len;
    int8_t t = u_charType(static_cast<UChar32>(r.cp));
    if (t == U_UPPERCASE_LETTER) return false;
    if (t == U_LOWERCASE_LETTER) lower = true;
  }
  return lower;
}

bool properNounShape(std::string_view type, std::string_view span) {
  if (type == "NAME" || type == "ORG") return !lacksCapital(span);
  if (type == "ADDRESS") {
    return !lacksCapital(span) || span.find_first_of("0123456789") != std::string_view::npos;
  }
  return true;
}

// Sorting puts equal bounds side by side, best score first, and std::unique keeps the first of
// each run. Type is not compared, so of a NAME and an ORG over the same bytes one remains; spans
// that merely overlap are both kept.
void dedupNER(std::vector<Finding>& f) {
  if (f.size() < 2) return;
  std::stable_sort(f.begin(), f.end(), [](const Finding& a, const Finding& b) {
    if (a.Start != b.Start) return a.Start < b.Start;
    if (a.End != b.End) return a.End < b.End;
    return a.Score > b.Score;
  });
  auto same = [](const Finding& a, const Finding& b) { return a.Start == b.Start && a.End == b.End; };
  f.erase(std::unique(f.begin(), f.end(), same), f.end());
}

// The window as it can travel in JSON with its byte offsets intact: each
// invalid byte becomes one control byte (0x1A) instead of the three bytes
// of U+FFFD that encoding would put there, which would shift every later
// offset of the reply.
std::string sendable(std::string_view window) {
  std::string out(window);
  for (size_t pos = 0; pos < out.size();) {
    const base::utf8::Rune r = base::utf8::Decode(out, pos);
    // A genuine U+FFFD in the text decodes to the same code point but is three bytes long, so the
    // length test leaves it alone.
    if (r.cp == base::utf8::kReplacement && r.len == 1) out[pos] = '\x1a';
    pos += r.len;
  }
  return out;
}

Result<std::vector<Finding>> detectNER(const base::Context& ctx, const NERClient& client,
                                       std::string_view text) {
  std::vector<NERWindow> windows = windowText(text);
  std::vector<std::string> texts;
  texts.reserve(windows.size());
  for (const auto& w : windows) texts.push_back(sendable(w.text));
  auto res = client.Detect(ctx, texts);
  if (!res) return base::Fail(res.error());
  const bool capitalized = capitalizedText(text);
  const int64_t n = static_cast<int64_t>(text.size());
  std::vector<Finding> out;
  for (size_t i = 0; i < res->size() && i < windows.size(); ++i) {
    const int64_t off = static_cast<int64_t>(windows[i].offset);
    for (const NERSpan& span : (*res)[i]) {
      std::string label = span.label;
      for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const LabelInfo* info = NERLabelType(label);
      if (info == nullptr) continue;
      // Subtracting off from n, instead of adding it to span.end, cannot overflow however large
      // the number in the reply is.
      if (span.start < 0 || span.end > n - off || span.start >= span.end) continue;
      int64_t start = off + span.start, end = off + span.end;
      std::string_view t = text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
      if (!wholeWords(text, start, end)) continue;
      // Applies only when the text uses capitals elsewhere; in text typed all in lower case, a
      // name such as "anna" would otherwise be lost.
      if (capitalized && !properNounShape(info->typ, t)) continue;
      if (!ValueShape(info->typ, t)) continue;
      Finding f;
      f.Type = info->typ;
      f.Start = start;
      f.End = end;
      // Copied from the caller's text rather than span.text, because the service saw the window
      // after sendable had altered it.
      f.Text = std::string(t);
      // Scales the score and caps it: 0.8 becomes 0.76, and 1.0 or more becomes 0.95.
      f.Score = std::min(span.score * 0.95, 0.95);
      f.Source = "ner";
      if (*info->category) f.Roles["category"] = info->category;
      out.push_back(std::move(f));
    }
  }
  dedupNER(out);
  return out;
}

}  // namespace velisk::lite
