/*
 * Makes the file name of an anonymised copy and claims it on disk. A flag carried in the context
 * decides whether the stem passes through the replacer; either way it is sanitised before use.
 * Building the full name only joins its parts and cleans nothing, so the stem should come from
 * outputStem. Reserving then creates an empty file, which is what makes the name taken for other
 * jobs.
 */
#include "anonymize/naming.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string_view>

#include <fmt/format.h>

#include "anonymize/unicode.h"
#include "base/file.h"
#include "base/utf8.h"

namespace velisk::anonymize {
namespace {

const std::string kKeepNameKey = "anonymize.keep_file_name";

constexpr std::u32string_view kDropped = U"/\\:*?\"<>|";

// Names tried before giving up on a folder that is full of them.
constexpr int kMaxNameTries = 10000;

}  // namespace

base::Context WithKeepFileName(const base::Context& ctx, bool keep) {
  return base::WithValue(ctx, kKeepNameKey, keep);
}

base::Result<std::string> outputStem(const base::Context& ctx, std::string_view stem,
                                     const Replacer& replacer) {
  const std::any* keep = ctx.Value(kKeepNameKey);
  // The pointer form of any_cast gives null for a value of another type instead of throwing, so
  // such a value means the stem is anonymised.
  const bool* kept = keep != nullptr ? std::any_cast<bool>(keep) : nullptr;
  std::string name;
  if (kept != nullptr && *kept) {
    name = std::string(stem);
  } else {
    auto applied = replacer.Apply(stem);
    if (!applied) return base::FailWrap("output name", applied.error());
    name = std::move(applied->Text);
  }
  // Sanitising comes after the replacer because a replacement can itself bring in characters a
  // file name must not have, such as a slash.
  name = sanitizeFilenameComponent(name);
  if (name.empty()) name = "document";
  return name;
}

std::string buildOutputName(std::string_view stem, std::string_view ext, std::string_view style,
                            int64_t index, std::string_view document_id, int64_t copy,
                            int64_t copies, std::chrono::system_clock::time_point now) {
  std::string part;
  if (style == "date") {
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    part = fmt::format("{:04d}{:02d}{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  } else if (style == "hash") {
    std::string_view id = trimSpace(document_id);
    // A shorter id is used whole, and a blank one gives eight zeros.
    part = id.empty() ? "00000000" : std::string(id.substr(0, 8));
  } else {
    part = fmt::format("{:03d}", index);
  }
  std::string name = stem.empty() ? "document" : std::string(stem);
  name += "__";
  name += part;
  if (copies >= 2) {
    // Padding to the width of copies makes names sort in copy order: copy 3 of 12 becomes "-03".
    const int width = static_cast<int>(std::to_string(copies).size());
    name += fmt::format("-{:0{}d}", copy, width);
  }
  name += ext;
  return name;
}

std::string sanitizeFilenameComponent(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool last_space = false;
  for (size_t i = 0; i < s.size();) {
    base::utf8::Rune r = base::utf8::Decode(s, i);
    i += r.len;
    // A dropped character leaves last_space alone, so the spaces around it still merge: "a : b"
    // becomes "a b".
    if (r.cp < 0x20 || kDropped.find(r.cp) != std::u32string_view::npos) continue;
    if (r.cp == ' ') {
      if (last_space) continue;
      last_space = true;
    } else {
      last_space = false;
    }
    base::utf8::Append(out, r.cp);
  }
  return std::string(trimSpace(out));
}

base::Result<std::string> ReserveOutputPath(const std::string& dir, std::string_view name,
                                            std::string_view ext) {
  // The explicit length 2 makes the NUL part of the search set. A NUL in the name would cut the
  // path short when it is passed to open.
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return base::Failf("reserve output name: {:?} is not a file name", std::string(name));
  }
  // With an ext that does not end the name, the number goes at the very end: "a.txt" with ".pdf"
  // is followed by "a.txt_2".
  if (!name.ends_with(ext)) ext = {};
  std::string_view base = name.substr(0, name.size() - ext.size());
  std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (int n = 1; n <= kMaxNameTries; ++n) {
    std::string path = folder;
    path += base;
    if (n > 1) path += fmt::format("_{}", n);
    path += ext;
    // O_EXCL makes the test and the creation one step, so two jobs racing for a name cannot both
    // get it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another try; a missing folder or a refused permission would fail
    // for each number alike.
    if (errno != EEXIST) {
      return base::Fail(base::Wrap("reserve output name", base::ErrnoError(path, errno)));
    }
  }
  return base::Failf("reserve output name: {}{}{}: {} names taken", folder, base, ext,
                     kMaxNameTries);
}

}  // namespace velisk::anonymize
