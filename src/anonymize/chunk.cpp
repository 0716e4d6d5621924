#include "anonymize/chunk.h"

#include "base/utf8.h"

namespace velisk::anonymize {
namespace {

// s cut after every occurrence of sep; the last piece is what follows the
// last separator (possibly empty).
std::vector<std::string_view> splitAfter(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (size_t i; (i = s.find(sep, at)) != std::string_view::npos; at = i + sep.size()) {
    out.push_back(s.substr(at, i + sep.size() - at));
  }
  out.push_back(s.substr(at));
  return out;
}

// A line longer than max cut at character starts into pieces of at most max.
void cutLine(std::string_view line, size_t max, std::vector<std::string_view>& out) {
  while (line.size() > max) {
    size_t cut = max;
    while (cut > 0 && !base::utf8::IsCharStart(static_cast<unsigned char>(line[cut]))) --cut;
    if (cut == 0) cut = max;  // only continuation bytes (invalid text): cut where asked
    out.push_back(line.substr(0, cut));
    line.remove_prefix(cut);
  }
  out.push_back(line);
}

}  // namespace

std::vector<std::string> chunkText(std::string_view text, int64_t max_bytes) {
  if (max_bytes <= 0 || text.size() <= static_cast<uint64_t>(max_bytes)) return {std::string(text)};
  const size_t max = static_cast<size_t>(max_bytes);
  std::vector<std::string_view> pieces;
  for (std::string_view para : splitAfter(text, "\n\n")) {
    if (para.size() <= max) {
      pieces.push_back(para);
      continue;
    }
    for (std::string_view line : splitAfter(para, "\n")) {
      if (line.empty()) continue;
      if (line.size() <= max) {
        pieces.push_back(line);
      } else {
        cutLine(line, max, pieces);
      }
    }
  }
  std::vector<std::string> chunks;
  std::string current;
  for (std::string_view p : pieces) {
    if (!current.empty() && current.size() + p.size() > max)
      chunks.push_back(std::move(current)), current.clear();
    current.append(p);
  }
  if (!current.empty()) chunks.push_back(std::move(current));
  return chunks;
}

}  // namespace velisk::anonymize
