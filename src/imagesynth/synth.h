// ImageSynth: the image step of one job. It turns the image decisions that
// name text inside pictures into finished pictures: each text region is
// pinned to its line (locate.h), redrawn with its replacement by the
// image-edit model in a synthetic job, covered otherwise, faces blurred, and
// a vision model checks what is still legible. A described whole-picture
// blur in a synthetic job can become a generated stand-in picture.
//
//   imagesynth::ImageSynth s(engine, "/in/scan.png", mode == "synthetic");
//   decisions = s.apply(ctx, decisions, &replacer, [&](auto& stage, auto& detail) {...});
//
// Nothing here fails the job: a decision that cannot be worked stays as it
// came, a picture that cannot be checked falls back to covers or a blur of
// the whole picture, and problems are logged under "anonymize.image_*". One
// ImageSynth serves all the copies of a job; its budgets (40 edit units, 40
// leak checks, 120 which-line questions) hold for the whole job. Without an
// image editor nothing is redrawn: every text is covered.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anonymize/image_redaction.h"
#include "anonymize/replacer.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "image/image.h"
#include "imagesynth/locate.h"
#include "imagesynth/seams.h"

namespace velisk::imagesynth {

inline constexpr int kEditUnits = 40;
inline constexpr int kMaxLocates = 120;
inline constexpr int kMaxChecks = 40;

// Where one region's text is, after line location.
struct Located {
  image::Rect rect;
  bool onLine = false;     // fitted to the words of one detected line
  bool uncertain = false;  // several candidate lines, none chosen: rect spans them
};

struct Leaks {
  std::vector<std::string> visible;     // must-be-gone strings still legible
  std::vector<std::string> misspelled;  // new texts not written as given
};

// The strict reply schemas "leak_check" and "which_line".
const base::Json& leakCheckSchema();
const base::Json& whichLineSchema();

// The leak check itself: which of gone (trimmed, shorter than 3 characters
// dropped, repeats dropped) the vision model still reads in picture, and
// which of newTexts it finds misspelled. Errors: "no model to check the
// image", "leak check answer: …", encoding and chat errors unchanged.
base::Result<Leaks> checkImageLeaks(const base::Context& ctx, const Engine& engine,
                                    const image::Image& picture,
                                    const std::vector<std::string>& gone,
                                    const std::vector<std::string>& newTexts);

// Shows the vision model the lines of area boxed and numbered in red and
// asks which holds text; the box number (0: none), or the error.
base::Result<int> whichLine(const base::Context& ctx, const Engine& engine,
                            const image::Image& picture, image::Rect area,
                            const std::vector<TextLine>& lines, std::string_view text);

struct Replacement {
  std::string replacement;             // empty: none known
  std::vector<std::string> originals;  // the parts of the text that must be gone
};

// The value to draw for a region text: the replacer's matches applied, else
// a pair whose original equals the text (capitals and trailing punctuation
// carried over), else for a number-like text that is not a date its
// keepFormat substitute.
Replacement replacementFor(const anonymize::Replacer* replacer, std::string_view text,
                           std::string_view type);

using StageFunc = std::function<void(const std::string& stage, const std::string& detail)>;

class ImageSynth {
 public:
  // synthetic: the job's method is "synthetic"; redrawing also needs an
  // editor. editTimeout limits each image-edit attempt.
  ImageSynth(Engine engine, std::string filePath, bool synthetic,
             std::chrono::milliseconds editTimeout = std::chrono::seconds(30));

  // The decisions to give the rewriter: those naming text (or, in a
  // synthetic job, a described whole-picture blur) worked, the rest as given.
  std::vector<anonymize::ImageRedaction> apply(const base::Context& ctx,
                                               const std::vector<anonymize::ImageRedaction>& in,
                                               const anonymize::Replacer* replacer,
                                               const StageFunc& stage);

  // One decision with regions on its decoded picture (RGBA).
  anonymize::ImageRedaction redraw(const base::Context& ctx, const image::Image& picture,
                                   const anonymize::Replacer* replacer,
                                   const anonymize::ImageRedaction& d);
  // A generated stand-in for a decision without regions.
  anonymize::ImageRedaction standIn(const base::Context& ctx, const image::Image& picture,
                                    const anonymize::ImageRedaction& d);

  // Per region where its text is; computed once per image id (a later call
  // with as many regions reuses it), not kept when cancelled.
  std::vector<Located> locateRegions(const base::Context& ctx, const std::string& id,
                                     const image::Image& picture,
                                     const std::vector<anonymize::ImageRegion>& regions);

  // Reads the document's pictures once.
  void load();
  // The picture of an image id as RGBA, or nothing (missing, undecodable,
  // over the pixel limits).
  std::optional<image::Image> image(const std::string& id);

  // Spends n edit units when that many are left.
  bool take(int n);
  // Counts one which-line question while fewer than 120 were asked.
  bool takeLocate();
  // One image-edit request, tried up to three times (each retry one unit;
  // never after "not enough credits" or when the job is done).
  base::Result<std::string> editImage(const base::Context& ctx,
                                      const std::optional<std::string>& picture,
                                      const std::string& prompt, int width, int height);
  // A leak check counted against the job's 40; the 41st fails with "the
  // job's image checks are used up".
  base::Result<Leaks> check(const base::Context& ctx, const image::Image& picture,
                            const std::vector<std::string>& gone,
                            const std::vector<std::string>& newTexts);

  bool synthesize() const { return synthesize_; }
  int budget() const;
  int locates() const;
  int checks() const;

 private:
  struct textEdit;
  base::Result<image::Image> editCrop(const base::Context& ctx, const image::Image& picture,
                                      image::Rect crop, const textEdit& edit);
  anonymize::ImageRedaction fallback(const image::Image& picture,
                                     const anonymize::ImageRedaction& d,
                                     const std::vector<Located>& located, const base::Error& err);

  Engine engine_;
  std::string filePath_;
  bool synthesize_;
  std::chrono::milliseconds editTimeout_;
  std::once_flag once_;
  std::map<std::string, std::string> images_;
  mutable std::mutex mu_;  // guards the four below
  int budget_ = kEditUnits;
  int locates_ = 0;
  int checks_ = 0;
  std::map<std::string, std::vector<Located>> located_;
};

}  // namespace velisk::imagesynth
