#include "lite/core/context_window.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace velisk::lite {
namespace {

constexpr int64_t kLineLookBack = 4096;
constexpr int64_t kHeadBytes = 60;
// A context word longer than this keeps only its last bytes and ends the
// window, so that the window costs the same whatever the text holds.
constexpr size_t kMaxWordBytes = 128;

bool IsSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

std::string WindowFrom(std::string_view text, int64_t p, int64_t line_start) {
  std::string out(text.substr(static_cast<size_t>(line_start),
                              static_cast<size_t>(std::min(kHeadBytes, p - line_start))));
  out.push_back(' ');
  out += lastFields(text.substr(0, static_cast<size_t>(p)), 5);
  return out;
}

int64_t Clamp(std::string_view text, int64_t position) {
  const int64_t n = static_cast<int64_t>(text.size());
  return position < 0 ? 0 : std::min(position, n);
}

}  // namespace

std::string lastFields(std::string_view text, int n) {
  std::vector<std::string_view> words;
  size_t pos = text.size();
  const size_t floor = text.size() > static_cast<size_t>(kLineLookBack)
                           ? text.size() - static_cast<size_t>(kLineLookBack)
                           : 0;
  while (static_cast<int>(words.size()) < n && pos > floor) {
    while (pos > floor) {
      base::utf8::Rune r = base::utf8::DecodeLast(text, pos);
      if (!IsSpace(r.cp)) break;
      pos -= r.len;
    }
    if (pos <= floor) break;
    size_t end = pos;
    bool cut = false;
    while (pos > 0) {
      base::utf8::Rune r = base::utf8::DecodeLast(text, pos);
      if (IsSpace(r.cp)) break;
      if (end - pos + r.len > kMaxWordBytes) {
        cut = true;
        break;
      }
      pos -= r.len;
    }
    words.push_back(text.substr(pos, end - pos));
    if (cut) break;
  }
  std::string out;
  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    if (!out.empty()) out.push_back(' ');
    out.append(*it);
  }
  return out;
}

std::string contextWindow(std::string_view text, int64_t position) {
  const int64_t p = Clamp(text, position);
  const int64_t low = std::max<int64_t>(0, p - kLineLookBack);
  int64_t line_start = low;
  for (int64_t i = p - 1; i >= low; --i) {
    if (text[static_cast<size_t>(i)] == '\n') {
      line_start = i + 1;
      break;
    }
  }
  return WindowFrom(text, p, line_start);
}

std::string contextWindow(const Scan& scan, int64_t position) {
  std::string_view text = scan.text();
  const int64_t p = Clamp(text, position);
  const int64_t line_start = std::max(scan.LineStart(p), std::max<int64_t>(0, p - kLineLookBack));
  return WindowFrom(text, p, line_start);
}

}  // namespace velisk::lite
