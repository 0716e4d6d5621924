/*
 * Applies a list of pairs to a text at once or as a simulated stream. RunReplace loads the pairs
 * and the whole input, builds a Replacer, then either calls Apply once or lets Stream grow a
 * prefix of the input step by step. In each step the replacer says how far the text is settled,
 * Emit renders the newly settled stretch, and one JSON line goes out.
 */
#include "app/replace_command.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>

#include "anonymize/replacer.h"
#include "app/pairs.h"
#include "base/file.h"
#include "base/json.h"

namespace velisk::app {
namespace {

base::Result<std::string> ReadInput(const std::string& name) {
  if (name != "-") return base::ReadFile(name);
  // Stream buffer iterators copy whitespace and newlines as they come, where the formatted
  // operators would skip them.
  std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (std::cin.bad())
    return base::Fail("read standard input: " + std::string(std::strerror(errno)));
  return data;
}

void Write(std::FILE* out, std::string_view s) { std::fwrite(s.data(), 1, s.size(), out); }

// The text from `from` to `upto` with the matches inside it replaced.
base::Result<std::string> Emit(const anonymize::Replacer& r, std::string_view buffer, int64_t from,
                               int64_t upto) {
  auto matches = r.MatchesFrom(buffer, from);
  if (!matches) return base::Fail(matches.error());
  std::string out;
  int64_t at = from;
  for (const anonymize::Match& m : *matches) {
    // Stops at the first match that reaches past upto. With from 0, upto 10 and one match at 3 to
    // 7, the result is bytes 0 to 3, the replacement, then bytes 7 to 10.
    if (m.End > upto) break;
    out.append(buffer.substr(at, m.Start - at));
    out.append(m.Replacement);
    at = m.End;
  }
  out.append(buffer.substr(at, upto - at));
  return out;
}

// Feeds the text in steps of `chunk` bytes, holding back the longest
// original plus the edge look-ahead until the stream ends.
base::Status Stream(const anonymize::Replacer& r, std::string_view text, int64_t chunk,
                    std::FILE* out) {
  const int64_t hold = r.LongestOriginal() + anonymize::EdgeLookahead;
  int64_t emitted = 0;
  for (int64_t received = 0; received < static_cast<int64_t>(text.size());) {
    received = std::min<int64_t>(static_cast<int64_t>(text.size()), received + chunk);
    const bool last = received == static_cast<int64_t>(text.size());
    // With a hold of 20 and chunks of 16, a text of 40 bytes gives the limits -4, 12 and 40: early
    // limits can be negative, and the last step holds nothing back.
    const int64_t limit = last ? received : received - hold;
    // The buffer starts at byte 0 in every step, so all offsets count from the start of the text
    // and the replacer also sees the bytes before emitted.
    std::string_view buffer = text.substr(0, static_cast<size_t>(received));
    auto settled = r.Settled(buffer, emitted, limit);
    if (!settled) return base::Fail(settled.error());
    std::string piece;
    // When nothing new is settled, emitted stays put and the step still prints its line, with an
    // empty text.
    if (*settled > emitted) {
      auto emitted_text = Emit(r, buffer, emitted, *settled);
      if (!emitted_text) return base::Fail(emitted_text.error());
      piece = std::move(*emitted_text);
      emitted = *settled;
    }
    base::OrderedJson line;
    line["received"] = received;
    line["limit"] = limit;
    line["settled"] = emitted;
    line["text"] = piece;
    Write(out, base::DumpJson(line));
    Write(out, "\n");
  }
  return base::Ok();
}

}  // namespace

int RunReplace(const ReplaceOptions& options, std::FILE* out, std::FILE* err) {
  auto fail = [&](const std::string& msg) {
    std::fprintf(err, "velisk replace: %s\n", msg.c_str());
    return 1;
  };
  // A chunk of 0 would never move received forward, and the loop in Stream would not end.
  if (options.chunk < 1) return fail("--chunk must be at least 1");
  auto pairs = ReadPairsFile(options.pairs);
  if (!pairs) return fail(pairs.error().message());
  auto input = ReadInput(options.input);
  if (!input) return fail(input.error().message());
  // Counted before the list is moved into the replacer, for the summary line below.
  const size_t given = pairs->size();
  const anonymize::Replacer r = anonymize::NewReplacer(std::move(*pairs));

  if (options.settle) {
    auto st = Stream(r, *input, options.chunk, out);
    if (!st) return fail(st.error().message());
    return 0;
  }
  auto applied = r.Apply(*input);
  if (!applied) return fail(applied.error().message());
  Write(out, applied->Text);
  std::fprintf(err, "replaced %lld matches; %zu of %zu pairs compiled\n",
               static_cast<long long>(applied->Count), r.Pairs().size(), given);
  return 0;
}

void AddReplaceCommand(CLI::App& app) {
  auto options = std::make_shared<ReplaceOptions>();
  CLI::App* cmd = app.add_subcommand("replace", "Apply pairs to a file with the replacer");
  cmd->add_option("--pairs", options->pairs, "JSON array of pairs")->required();
  cmd->add_flag("--settle", options->settle, "Stream the file and print each settled offset");
  cmd->add_option("--chunk", options->chunk, "Bytes per step with --settle (default 16)");
  cmd->add_option("file", options->input, "Input file, or - for standard input");
  cmd->callback([options] {
    int rc = RunReplace(*options, stdout, stderr);
    std::fflush(stdout);
    if (rc != 0) throw CLI::RuntimeError(rc);
  });
}

}  // namespace velisk::app
