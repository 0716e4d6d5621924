// Progress of a streamed detection reply: a scanner follows the JSON text
// piece by piece without parsing it, takes the values of "original" keys,
// finds them in the chunk that was sent, and reports the furthest position
// reached as a share of the whole document.
//
//   streamProgress p(chunk, offset, total, [&](double share) { stage("progress",
//   formatShare(share)); }); client.ChatStream(ctx, req, [&](std::string_view piece) {
//   p.push(piece); }); p.done();   // after a successful chunk: the share reaches the chunk's end
//
// Reports rise strictly (in thousandths) and never go back. Once a reply
// has "parts" lists, only the first original after each list opens counts.
// A character split between two pieces reads as replacement characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velisk::engine {

class streamProgress {
 public:
  using Reporter = std::function<void(double share)>;

  streamProgress(std::string chunk, int64_t offset, int64_t total, Reporter report);

  // Reads one piece of reply text.
  void push(std::string_view piece);
  // A finished string literal (quotes included).
  void value(std::string_view literal);
  // Reports the share reached when it rose by a thousandth or more.
  void tell();
  // The whole chunk is covered.
  void done();

 private:
  void step(char32_t c, std::string_view bytes);

  std::string chunk_;
  int64_t offset_ = 0;
  int64_t total_ = 0;
  Reporter report_;
  bool inStr_ = false;
  bool esc_ = false;
  std::string str_;
  std::string lastStr_;
  std::string key_;
  std::string strKey_;
  bool afterColon_ = false;
  bool parts_ = false;
  bool partsOn_ = false;
  int64_t reach_ = 0;
  int64_t shown_ = 0;
};

// newStreamProgress as the chunked run names it.
inline streamProgress newStreamProgress(std::string chunk, int64_t offset, int64_t total,
                                        streamProgress::Reporter report) {
  return streamProgress(std::move(chunk), offset, total, std::move(report));
}

}  // namespace velisk::engine
