#include "lite/core/context_window.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace velisk::lite {
namespace {

constexpr int64_t kLineLookBack = static_cast<int64_t>(kWindowLookBack);
constexpr int64_t kHeadBytes = static_cast<int64_t>(kWindowHeadBytes);

bool IsSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(cp));
}

// The last n fields of text, in order, appended to out with one blank
// between them. The fields are found back to front into a fixed array; when
// one byte parts each from the next, the text from the first to the end of
// the last goes out as one piece, each of those bytes set to a blank.
void AppendLastFields(std::string_view text, int n, std::string& out) {
  constexpr int kMaxFields = 8;
  std::string_view fixed[kMaxFields];
  std::vector<std::string_view> more;
  int count = 0;
  size_t first = 0, end = 0;  // the span from the first field to the end of the last
  bool one_piece = true;
  const size_t floor = text.size() > kWindowLookBack ? text.size() - kWindowLookBack : 0;
  forEachWordBefore(
      text, text.size(), floor, n,
      [&](size_t at) {
        const base::utf8::Rune r = base::utf8::DecodeLast(text, at);
        return windowChar{r.len, IsSpace(r.cp)};
      },
      [&](size_t from, size_t to) {
        const std::string_view word = text.substr(from, to - from);
        if (count == 0) {
          end = to;
        } else if (to + 1 != first) {
          one_piece = false;
        }
        first = from;
        if (count < kMaxFields) {
          fixed[count] = word;
        } else {
          one_piece = false;
          more.push_back(word);
        }
        ++count;
      });
  if (one_piece) {
    const size_t at = out.size();
    out.append(text.substr(first, end - first));
    for (int i = 1; i < count; ++i) {
      out[at + static_cast<size_t>(fixed[i].data() + fixed[i].size() - text.data()) - first] = ' ';
    }
    return;
  }
  const size_t start = out.size();
  for (int i = count - 1; i >= 0; --i) {
    if (out.size() > start) out.push_back(' ');
    out.append(i < kMaxFields ? fixed[i] : more[static_cast<size_t>(i - kMaxFields)]);
  }
}

void WindowInto(std::string_view text, int64_t p, int64_t line_start, std::string& out) {
  out.assign(text.substr(static_cast<size_t>(line_start),
                         static_cast<size_t>(std::min(kHeadBytes, p - line_start))));
  out.push_back(' ');
  AppendLastFields(text.substr(0, static_cast<size_t>(p)), kWindowWords, out);
}

int64_t Clamp(std::string_view text, int64_t position) {
  const int64_t n = static_cast<int64_t>(text.size());
  return position < 0 ? 0 : std::min(position, n);
}

}  // namespace

std::string lastFields(std::string_view text, int n) {
  std::string out;
  AppendLastFields(text, n, out);
  return out;
}

std::string contextWindow(std::string_view text, int64_t position) {
  std::string out;
  contextWindowInto(text, position, out);
  return out;
}

void contextWindowInto(std::string_view text, int64_t position, std::string& out) {
  const int64_t p = Clamp(text, position);
  const int64_t low = std::max<int64_t>(0, p - kLineLookBack);
  int64_t line_start = low;
  for (int64_t i = p - 1; i >= low; --i) {
    if (text[static_cast<size_t>(i)] == '\n') {
      line_start = i + 1;
      break;
    }
  }
  WindowInto(text, p, line_start, out);
}

void contextWindowInto(std::string_view text, int64_t position, size_t line_start,
                       std::string& out) {
  WindowInto(text, Clamp(text, position), static_cast<int64_t>(line_start), out);
}

std::string contextWindow(const Scan& scan, int64_t position) {
  std::string out;
  contextWindowInto(scan, position, out);
  return out;
}

void contextWindowInto(const Scan& scan, int64_t position, std::string& out) {
  std::string_view text = scan.text();
  const int64_t p = Clamp(text, position);
  const int64_t line_start = std::max(scan.LineStart(p), std::max<int64_t>(0, p - kLineLookBack));
  WindowInto(text, p, line_start, out);
}

}  // namespace velisk::lite
