/*
 * Tracks how far a streamed reply has got through its chunk. Pieces are split into characters that
 * drive a small state machine, which keeps its state between calls, so a string or key may span
 * pieces. Each finished string becomes either a candidate key or a value, and a located "original"
 * value may move the reach and trigger a report.
 */
#include "engine/stream_progress.h"

#include <algorithm>

#include "base/json.h"
#include "base/utf8.h"

namespace velisk::engine {

streamProgress::streamProgress(std::string chunk, int64_t offset, int64_t total, Reporter report)
    : chunk_(std::move(chunk)), offset_(offset), total_(total), report_(std::move(report)) {}

void streamProgress::push(std::string_view piece) {
  for (size_t i = 0; i < piece.size();) {
    base::utf8::Rune r = base::utf8::Decode(piece, i);
    if (r.cp == base::utf8::kReplacement) {
      // Malformed bytes are stored as U+FFFD, which keeps the collected literal valid UTF-8.
      step(r.cp, "\xEF\xBF\xBD");
    } else {
      step(r.cp, piece.substr(i, r.len));
    }
    i += r.len;
  }
}

void streamProgress::step(char32_t c, std::string_view bytes) {
  if (inStr_) {
    str_.append(bytes);
    // The character after a backslash is taken as it is, so \" does not end the string.
    if (esc_) {
      esc_ = false;
    } else if (c == '\\') {
      esc_ = true;
    } else if (c == '"') {
      inStr_ = false;
      value(str_);
    }
    return;
  }
  switch (c) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
      // Returns before afterColon_ is cleared, so a space between colon and value does no harm.
      return;
    case ':':
      key_ = lastStr_;
      afterColon_ = true;
      return;
    case '"':
      inStr_ = true;
      str_.assign(1, '"');
      // Empty for a string that follows no colon, which marks it as a possible key or a list
      // element.
      strKey_ = afterColon_ ? key_ : std::string();
      break;
    case '[':
      if (afterColon_ && key_ == "parts") parts_ = partsOn_ = true;
      break;
    default:
      break;
  }
  afterColon_ = false;
}

void streamProgress::value(std::string_view literal) {
  auto decoded = base::ParseJson(literal);
  if (!decoded || !decoded->is_string()) return;
  std::string v = decoded->get<std::string>();
  if (strKey_.empty()) {
    lastStr_ = std::move(v);
    return;
  }
  if (strKey_ != "original") return;
  // parts_ is armed when a list opens and spent by the first original after it, even an empty one.
  if (partsOn_ && !parts_) return;
  parts_ = false;
  if (v.empty()) return;
  // Finds the first occurrence only; a repeated value cannot move the reach again.
  size_t at = chunk_.find(v);
  if (at == std::string::npos) return;
  int64_t end = static_cast<int64_t>(at + v.size());
  if (end > reach_) {
    reach_ = end;
    tell();
  }
}

void streamProgress::tell() {
  if (total_ <= 0 || !report_) return;
  double share = std::min(1.0, static_cast<double>(offset_ + reach_) / static_cast<double>(total_));
  auto thousandths = static_cast<int64_t>(share * 1000);
  // With total 20000 and offset 8000, reach 2000 reports 0.5; reach 2010 is still 500 thousandths
  // and stays silent.
  if (thousandths <= shown_) return;
  shown_ = thousandths;
  report_(share);
}

void streamProgress::done() {
  reach_ = static_cast<int64_t>(chunk_.size());
  tell();
}

}  // namespace velisk::engine
