/*
 * Replaces personal data in pictures and has a vision model check the result. apply picks the
 * redactions it can improve, loads the pictures once and sends each to standIn, which draws a new
 * picture from a description, or to redraw. redraw locates the regions, edits or covers them, and
 * checks for leftover text, falling back to wider covers or a blur of the whole picture when the
 * check fails or still finds something. Model calls are bounded by shared counters for edits, line
 * questions and checks, which worker threads also use, so they are guarded by a mutex.
 */
#include "imagesynth/synth.h"

#include <algorithm>
#include <semaphore>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "anonymize/unicode.h"
#include "base/base64.h"
#include "base/log.h"
#include "base/utf8.h"
#include "image/codec.h"
#include "image/resize.h"
#include "imagesynth/edit.h"
#include "imagesynth/text.h"
#include "pdf/image_redact.h"
#include "pdf/vision.h"

namespace velisk::imagesynth {

using anonymize::ImageRedaction;
using anonymize::ImageRegion;

namespace {

namespace log = base::log;

constexpr std::string_view kStandInSuffix =
    " Photorealistic, natural light and colors. Everyone and everything shown is fictional and "
    "must not resemble any real or famous person. No text, no logos, no watermark.";

constexpr std::string_view kLeakSystem =
    "You check an anonymized image for leftover personal data. You get a list of strings that "
    "must no longer be visible and, sometimes, the new texts that should now be written in their "
    "place. Read the image carefully and return {\"visible\": [...], \"misspelled\": [...]}: in "
    "visible, every listed string that can still be read in the image, fully or partly (more "
    "than half of its characters); in misspelled, every new text that is not written exactly as "
    "given (letters missing, wrong or garbled). Use empty arrays when there are none.";

constexpr std::string_view kWhichLineSystem =
    "Some lines of text in this image are boxed in red, each with a number in a red label. Say "
    "which numbered box contains the given text (or most of it): {\"box\": n}. Use {\"box\": 0} "
    "if no box contains it.";

constexpr std::string_view kEditPrompt =
    "Edit this crop of a document image: replace the text {} with {}, in exactly the same font, "
    "size, weight, color, slant and baseline position, spelled exactly as given. Change nothing "
    "else: all other text, lines and the background stay exactly as they are.";

std::string trimmed(std::string_view s) { return std::string(anonymize::trimSpace(s)); }

bool sameFold(std::string_view a, std::string_view b) {
  return anonymize::lowerSimple(a) == anonymize::lowerSimple(b);
}

image::Rect grow(image::Rect r, int by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// Runs fn(0..n-1) on background threads, at most limit at a time, and waits.
void runLimited(int limit, size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  std::counting_semaphore<> slots(limit);
  // Declared after the semaphore, so it is destroyed first: the jthread destructors join every
  // task while slots and fn still exist. All n threads start at once, and the semaphore decides
  // how many of them work.
  std::vector<std::jthread> tasks;
  tasks.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    tasks.emplace_back([&, i] {
      slots.acquire();
      fn(i);
      slots.release();
    });
  }
}

base::Json schema(std::string name, base::Json properties, base::Json required) {
  return {{"name", std::move(name)},
          {"strict", true},
          {"schema",
           {{"type", "object"},
            {"additionalProperties", false},
            {"required", std::move(required)},
            {"properties", std::move(properties)}}}};
}

chat::ChatRequest visionRequest(const Engine& engine, std::string_view system, std::string text,
                                const std::string& jpeg, const base::Json& format) {
  chat::ChatRequest req;
  req.messages.push_back({"system", std::string(system)});
  req.messages.push_back(
      {"user", base::Json::array(
                   {{{"type", "text"}, {"text", std::move(text)}},
                    {{"type", "image_url"},
                     {"image_url",
                      {{"url", "data:image/jpeg;base64," + base::EncodeBase64(jpeg)}}}}})});
  // Zero temperature keeps the answers as steady as the model allows; these are questions of fact,
  // and the reply has to match the given schema.
  req.temperature = 0;
  req.max_tokens = engine.max_tokens;
  req.reasoning_effort = "none";
  req.response_format = chat::ResponseFormat{"json_schema", format};
  return req;
}

base::Result<std::vector<std::string>> stringList(const base::Json& obj, const char* key) {
  std::vector<std::string> out;
  auto it = obj.find(key);
  // A missing or null list counts as empty. A list of the wrong type is an error instead, so that
  // a malformed answer is not taken for "nothing visible".
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return base::Failf("\"{}\" is not a list", key);
  for (const base::Json& v : *it) {
    if (!v.is_string()) return base::Failf("\"{}\" holds a non-text entry", key);
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Every item of wanted, in order, that some entry of said matches.
std::vector<std::string> matched(const std::vector<std::string>& wanted,
                                 const std::vector<std::string>& said) {
  std::vector<std::string> out;
  // The result carries the strings that were asked about, not the model's spelling of them.
  // Callers can look them up again, and strings the model made up drop out.
  for (const std::string& w : wanted) {
    if (std::any_of(said.begin(), said.end(),
                    [&](const std::string& s) { return sameText(w, s); })) {
      out.push_back(w);
    }
  }
  return out;
}

image::Rect fitLine(const TextLine& line, std::string_view text, image::Rect rect) {
  // pickWords chooses the best run of words first; coverWords can then only widen it, so the
  // chosen run stays covered.
  return coverWords(line, pickWords(line, text, rect), rect);
}

bool isFace(std::string_view type) { return sameFold(type, "FACE"); }

}  // namespace

const base::Json& leakCheckSchema() {
  static const base::Json s =
      schema("leak_check",
             {{"visible", {{"type", "array"}, {"items", {{"type", "string"}}}}},
              {"misspelled", {{"type", "array"}, {"items", {{"type", "string"}}}}}},
             base::Json::array({"visible", "misspelled"}));
  return s;
}

const base::Json& whichLineSchema() {
  static const base::Json s =
      schema("which_line", {{"box", {{"type", "integer"}}}}, base::Json::array({"box"}));
  return s;
}

base::Result<Leaks> checkImageLeaks(const base::Context& ctx, const Engine& engine,
                                    const image::Image& picture,
                                    const std::vector<std::string>& gone,
                                    const std::vector<std::string>& newTexts) {
  std::vector<std::string> strings;
  std::set<std::string> seen;
  for (const std::string& g : gone) {
    std::string t = trimmed(g);
    // Strings under three characters are not asked about, as they would turn up in almost any
    // text; repeats are dropped after trimming.
    if (base::utf8::Length(t) < 3 || !seen.insert(t).second) continue;
    strings.push_back(std::move(t));
  }
  // With nothing to look for the check passes without a model call, even when no vision model is
  // set or new texts were given. With strings to look for, a missing model is an error.
  if (strings.empty()) return Leaks{};
  if (!engine.vision) return base::Fail("no model to check the image");
  auto jpeg = pdf::ReduceForVision(picture, 2048, 88);
  if (!jpeg) return base::Fail(jpeg.error());
  std::string text =
      "Strings that must be gone:\n- " + fmt::format("{}", fmt::join(strings, "\n- "));
  if (!newTexts.empty()) {
    text += "\n\nNew texts that should now be written:\n- " +
            fmt::format("{}", fmt::join(newTexts, "\n- "));
  }
  auto reply = engine.vision->Chat(
      ctx, visionRequest(engine, kLeakSystem, std::move(text), *jpeg, leakCheckSchema()),
      [](std::string_view) {});
  if (!reply) return base::Fail(reply.error());
  auto obj = decodeJSONObject(*reply);
  if (!obj) return base::FailWrap("leak check answer", obj.error());
  if (!obj->is_object()) return base::Fail("leak check answer: not a JSON object");
  auto visible = stringList(*obj, "visible");
  if (!visible) return base::FailWrap("leak check answer", visible.error());
  auto misspelled = stringList(*obj, "misspelled");
  if (!misspelled) return base::FailWrap("leak check answer", misspelled.error());
  return Leaks{matched(strings, *visible), matched(newTexts, *misspelled)};
}

base::Result<int> whichLine(const base::Context& ctx, const Engine& engine,
                            const image::Image& picture, image::Rect area,
                            const std::vector<TextLine>& lines, std::string_view text) {
  if (!engine.vision) return base::Fail("no model to ask which line");
  // Small areas are enlarged so that their longer side nears 900 pixels, by a factor between 1 and
  // 3: 680 pixels give about 1.32, 200 give 3, and 1200 stay as they are. The inner max avoids a
  // division by zero.
  const double s =
      std::min(std::max(900.0 / std::max(std::max(area.Width(), area.Height()), 1), 1.0), 3.0);
  image::Image raster =
      image::Resize(image::Crop(picture, area), static_cast<int>(area.Width() * s),
                    static_cast<int>(area.Height() * s));
  for (size_t i = 0; i < lines.size(); ++i) {
    const image::Rect& r = lines[i].r;
    // The line's rectangle is in picture pixels, so the area's origin is taken off before scaling.
    // The margin of 3 and 2 pixels keeps the frame off the letters. Numbers start at 1 because 0
    // is the answer for no box.
    markLine(
        raster,
        {static_cast<int>((r.x0 - area.x0) * s) - 3, static_cast<int>((r.y0 - area.y0) * s) - 2,
         static_cast<int>((r.x1 - area.x0) * s) + 3, static_cast<int>((r.y1 - area.y0) * s) + 2},
        static_cast<int>(i) + 1);
  }
  auto jpeg = pdf::ReduceForVision(raster, 0, 88);
  if (!jpeg) return base::Fail(jpeg.error());
  auto reply = engine.vision->Chat(
      ctx,
      visionRequest(engine, kWhichLineSystem, "Text: " + quoteText(text), *jpeg, whichLineSchema()),
      [](std::string_view) {});
  if (!reply) return base::Fail(reply.error());
  auto obj = decodeJSONObject(*reply);
  if (!obj) return base::Fail(obj.error());
  auto box = obj->is_object() ? obj->find("box") : obj->end();
  if (!obj->is_object() || box == obj->end() || !box->is_number_integer()) {
    return base::Fail("which-line answer: \"box\" is not a whole number");
  }
  // The number is passed on as the model gave it; the caller has to check it against the count of
  // lines.
  return box->get<int>();
}

Replacement replacementFor(const anonymize::Replacer* replacer, std::string_view text,
                           std::string_view type) {
  // Three sources are tried in turn: matches inside the text, a mapping for the text as a whole,
  // and a changed number. An empty result means that no replacement is known, and redraw then
  // covers the region.
  if (replacer) {
    auto matches = replacer->Matches(text);
    if (matches && !matches->empty()) {
      auto applied = replacer->Apply(text);
      // Once something matched, a failed or unchanged replacement ends the search here; the text
      // is not passed on to the looser rules below.
      if (!applied || applied->Text == text) return {};
      Replacement out{applied->Text, {}};
      for (const anonymize::Match& m : *matches) {
        out.originals.emplace_back(text.substr(m.Start, m.End - m.Start));
      }
      return out;
    }
    // Trailing punctuation is set aside for the comparison and put back after the new value. With
    // a mapping from Berlin to Madrid, "BERLIN:" is cut to "BERLIN", recognised as capitals and
    // becomes "MADRID:".
    std::string_view cut = text;
    while (!cut.empty() && std::string_view(".,;: ").find(cut.back()) != std::string_view::npos) {
      cut.remove_suffix(1);
    }
    for (const anonymize::Mapping& p : replacer->Pairs()) {
      if (p.Replacement.empty() || !sameFold(anonymize::trimSpace(p.Original), cut)) continue;
      const bool capitals =
          anonymize::upperSimple(cut) == cut && anonymize::lowerSimple(cut) != cut;
      std::string value = capitals ? anonymize::upperSimple(p.Replacement) : p.Replacement;
      value += text.substr(cut.size());
      return {std::move(value), {std::string(cut)}};
    }
  }
  // Dates are mostly digits too, but are excluded here and so get no made-up value unless a rule
  // above supplied one.
  if (sameFold(type, "DATE") || !mostlyDigits(text)) return {};
  return {keepFormat(text), {std::string(text)}};
}

// One text region to be redrawn: where it is, whether it was fitted to a line, the text to replace
// and its new value, and the strings that must be gone afterwards.
struct ImageSynth::textEdit {
  image::Rect rect;
  bool onLine = false;
  std::string text;
  std::string replacement;
  std::vector<std::string> originals;
};

ImageSynth::ImageSynth(Engine engine, std::string filePath, bool synthetic,
                       std::chrono::milliseconds editTimeout)
    : engine_(std::move(engine)),
      filePath_(std::move(filePath)),
      synthesize_(synthetic && engine_.editor != nullptr),
      editTimeout_(editTimeout) {}

int ImageSynth::budget() const {
  std::lock_guard lock(mu_);
  return budget_;
}
int ImageSynth::locates() const {
  std::lock_guard lock(mu_);
  return locates_;
}
int ImageSynth::checks() const {
  std::lock_guard lock(mu_);
  return checks_;
}

bool ImageSynth::take(int n) {
  std::lock_guard lock(mu_);
  // All or nothing: a request the budget cannot meet leaves it unchanged. Test and subtraction
  // share one lock, so two workers cannot spend the same unit.
  if (budget_ < n) return false;
  budget_ -= n;
  return true;
}

bool ImageSynth::takeLocate() {
  std::lock_guard lock(mu_);
  if (locates_ >= kMaxLocates) return false;
  ++locates_;
  return true;
}

void ImageSynth::load() {
  // A failed load counts as done as well: it is logged once, images_ stays empty, and each later
  // lookup finds no picture, which leaves the redactions as they came.
  std::call_once(once_, [this] {
    if (!engine_.pictures) return;
    auto pictures = engine_.pictures(filePath_);
    if (!pictures) {
      log::Warn("anonymize.image_synth_load_failed", {{"err", pictures.error().message()}});
      return;
    }
    images_ = std::move(*pictures);
  });
}

std::optional<image::Image> ImageSynth::image(const std::string& id) {
  auto it = images_.find(id);
  if (it == images_.end()) return std::nullopt;
  auto d = image::Decode(it->second);
  if (!d) {
    log::Warn("anonymize.image_synth_decode_failed", {{"image", id}, {"err", d.error().message()}});
    return std::nullopt;
  }
  if (d->image.kind == image::Kind::kRGBA) return std::move(d->image);
  // Later steps work on RGBA throughout, so other kinds are converted here.
  return image::Convert(d->image, image::Kind::kRGBA);
}

base::Result<std::string> ImageSynth::editImage(const base::Context& ctx,
                                                const std::optional<std::string>& picture,
                                                const std::string& prompt, int width, int height) {
  if (!engine_.editor) return base::Fail("no image editor");
  for (int attempt = 1;; ++attempt) {
    // The timeout applies to each attempt anew, while ctx still ends them all.
    auto [call, cancel] = base::WithTimeout(ctx, editTimeout_);
    auto r = engine_.editor->EditImage(call, picture, prompt, width, height);
    cancel();
    // The caller has paid for the first attempt; each of the up to two retries takes one more
    // unit. take stands last so that nothing is spent when another condition already ends the
    // loop.
    if (r || ctx.Done() || attempt == 3 ||
        r.error().message().find("not enough credits") != std::string::npos || !take(1)) {
      return r;
    }
    log::Info("anonymize.image_edit_retry", {{"attempt", attempt}, {"err", r.error().message()}});
  }
}

base::Result<Leaks> ImageSynth::check(const base::Context& ctx, const image::Image& picture,
                                      const std::vector<std::string>& gone,
                                      const std::vector<std::string>& newTexts) {
  {
    std::lock_guard lock(mu_);
    // The count goes up even when the check is refused or finds nothing to ask. The lock is
    // released before the model call, which can take long.
    if (checks_++ >= kMaxChecks) return base::Fail("the job's image checks are used up");
  }
  return checkImageLeaks(ctx, engine_, picture, gone, newTexts);
}

std::vector<Located> ImageSynth::locateRegions(const base::Context& ctx, const std::string& id,
                                               const image::Image& picture,
                                               const std::vector<ImageRegion>& regions) {
  {
    std::lock_guard lock(mu_);
    // Positions are reused for the same picture as long as the number of regions agrees; the
    // result is matched to the regions by index.
    if (auto it = located_.find(id); it != located_.end() && it->second.size() == regions.size()) {
      return it->second;
    }
  }
  std::vector<Located> out(regions.size());
  struct question {
    size_t i;
    image::Rect area;
    std::vector<TextLine> lines;
  };
  std::vector<question> questions;
  for (size_t i = 0; i < regions.size(); ++i) {
    // This plain rectangle stays the answer for regions without text and where no line is found.
    out[i].rect = regionRect(picture.bounds(), regions[i]);
    if (regions[i].Text.empty() || out[i].rect.Empty()) continue;
    auto [area, lines] = linesAround(picture, out[i].rect);
    if (lines.empty()) continue;
    // A single line needs no question. With several, the model is asked while the job's allowance
    // lasts; after that the region spans all nearby lines and is marked uncertain, which keeps
    // redraw from editing it.
    if (lines.size() == 1) {
      out[i] = {fitLine(lines[0], regions[i].Text, out[i].rect), true, false};
    } else if (takeLocate()) {
      questions.push_back({i, area, std::move(lines)});
    } else {
      out[i] = {spanLines(lines, out[i].rect), false, true};
    }
  }
  runLimited(6, questions.size(), [&](size_t k) {
    const question& q = questions[k];
    // Each question belongs to a different region, so the workers write separate elements of out
    // and need no lock.
    Located& slot = out[q.i];
    auto n = whichLine(ctx, engine_, picture, q.area, q.lines, regions[q.i].Text);
    // An answer of 0 or a number beyond the drawn boxes is handled like a failed question, except
    // that only the failure is logged.
    if (n && *n >= 1 && static_cast<size_t>(*n) <= q.lines.size()) {
      slot = {fitLine(q.lines[*n - 1], regions[q.i].Text, slot.rect), true, false};
      return;
    }
    if (!n) log::Warn("anonymize.image_locate_failed", {{"err", n.error().message()}});
    slot = {spanLines(q.lines, slot.rect), false, true};
  });
  // After a cancellation the questions may have failed for that reason alone, so their makeshift
  // positions are not kept for later calls.
  if (!ctx.Done()) {
    std::lock_guard lock(mu_);
    located_[id] = out;
  }
  return out;
}

ImageRedaction ImageSynth::standIn(const base::Context& ctx, const image::Image& picture,
                                   const ImageRedaction& d) {
  // This unit pays for the first attempt in editImage. Whatever fails from here on, the redaction
  // is returned as it came.
  if (!take(1)) return d;
  const std::string prompt = trimmed(d.Description) + std::string(kStandInSuffix);
  const double L = std::max(picture.width, picture.height);
  const double scale = std::min(std::max(L, 512.0), 1024.0) / std::max(L, 1.0);
  auto side = [scale](int s) {
    // The longer side is brought to between 512 and 1024 and both are rounded to multiples of 16:
    // 2000 × 1000 becomes 1024 × 512, and 300 × 200 becomes 512 × 336.
    return std::clamp(static_cast<int>(s * scale / 16 + 0.5) * 16, 64, 1024);
  };
  auto answer = editImage(ctx, std::nullopt, prompt, side(picture.width), side(picture.height));
  if (!answer) {
    log::Warn("anonymize.image_standin_failed",
              {{"image", d.ImageID}, {"err", answer.error().message()}});
    return d;
  }
  // Decoded just to prove that the answer is a picture; the encoded bytes themselves go into the
  // redaction.
  if (auto decoded = image::Decode(*answer); !decoded) {
    log::Warn("anonymize.image_standin_undecodable",
              {{"image", d.ImageID}, {"err", decoded.error().message()}});
    return d;
  }
  log::Info("anonymize.image_standin", {{"image", d.ImageID}});
  ImageRedaction out = d;
  out.Action = "replace";
  out.Keep.clear();
  out.Always = false;
  out.Data = std::move(*answer);
  return out;
}

base::Result<image::Image> ImageSynth::editCrop(const base::Context& ctx,
                                                const image::Image& picture, image::Rect crop,
                                                const textEdit& edit) {
  const auto [w, h] = editSides(crop.Width(), crop.Height(), edit.rect.Height());
  auto png = image::Encode(image::Resize(image::Crop(picture, crop), w, h), image::Format::kPNG);
  if (!png) return base::Fail(png.error());
  auto answer = editImage(
      ctx, std::move(*png),
      fmt::format(fmt::runtime(kEditPrompt), quoteText(edit.text), quoteText(edit.replacement)), w,
      h);
  if (!answer) return base::Fail(answer.error());
  auto decoded = image::Decode(*answer);
  if (!decoded) return base::FailWrap("image model answer", decoded.error());
  // The answer may come in another size, so it is scaled back to the crop's. Its pixels then line
  // up with the crop when redraw pastes them.
  return image::Resize(image::Convert(decoded->image, image::Kind::kRGBA), crop.Width(),
                       crop.Height());
}

ImageRedaction ImageSynth::fallback(const image::Image& picture, const ImageRedaction& d,
                                    const std::vector<Located>& located, const base::Error& err) {
  log::Warn("anonymize.image_check_failed", {{"image", d.ImageID}, {"err", err.message()}});
  // Starts again from the original picture, so that no unchecked edit gets into the result. Both
  // the fitted rectangle and the region as first given are hidden, in case the fit was off.
  image::Image out = picture;
  for (size_t i = 0; i < d.Regions.size(); ++i) {
    for (image::Rect r : {located[i].rect, regionRect(picture.bounds(), d.Regions[i])}) {
      if (r.Empty()) continue;
      if (isFace(d.Regions[i].Type)) {
        pdf::BlurRegion(out, r);
      } else {
        // Text covers grow by half their height, 10 pixels on each side for a height of 20; faces
        // are blurred without a margin.
        pdf::CoverRegion(out, grow(r, r.Height() / 2));
      }
    }
  }
  auto jpeg = image::Encode(out, image::Format::kJPEG, {.quality = 92});
  if (!jpeg) return d;
  return {.ImageID = d.ImageID,
          .Action = "replace",
          .Regions = d.Regions,
          .Reason = d.Reason,
          .Data = std::move(*jpeg)};
}

ImageRedaction ImageSynth::redraw(const base::Context& ctx, const image::Image& picture,
                                  const anonymize::Replacer* replacer, const ImageRedaction& d) {
  const std::vector<Located> located = locateRegions(ctx, d.ImageID, picture, d.Regions);
  if (ctx.Done()) return d;

  std::vector<image::Rect> covers, blurs;
  std::vector<std::string> gone;
  std::map<std::string, std::vector<image::Rect>> seenAt;
  std::vector<textEdit> edits;
  for (size_t i = 0; i < d.Regions.size(); ++i) {
    const image::Rect r = located[i].rect;
    const std::string t = trimmed(d.Regions[i].Text);
    const std::string& type = d.Regions[i].Type;
    // Faces come first, so a face that also carries text is blurred and its text is not put on the
    // check list.
    if (!r.Empty() && isFace(type)) {
      blurs.push_back(r);
    } else if (!r.Empty() && !t.empty()) {
      Replacement rp;
      if (synthesize_) rp = replacementFor(replacer, t, type);
      // Without a known replacement the whole text has to be gone. seenAt remembers where each
      // string stood, for the wider covers further down.
      const std::vector<std::string> originals =
          rp.originals.empty() ? std::vector<std::string>{t} : rp.originals;
      for (const std::string& o : originals) {
        gone.push_back(o);
        seenAt[o].push_back(r);
      }
      // take comes last, so a unit is spent only on a region that will be edited. Without budget
      // the region is covered.
      if (rp.replacement.empty() || located[i].uncertain || !take(1)) {
        covers.push_back(r);
      } else {
        edits.push_back({r, located[i].onLine, t, rp.replacement, originals});
      }
    } else if (!r.Empty()) {
      covers.push_back(r);
    } else if (!t.empty()) {
      // There is no place to cover, but the string still goes into the check, so text visible
      // elsewhere in the picture is noticed.
      gone.push_back(t);
    }
  }

  std::vector<image::Rect> rects;
  for (const Located& l : located) rects.push_back(l.rect);
  struct work {
    image::Rect crop, band;
    std::optional<image::Image> result;
  };
  std::vector<work> works(edits.size());
  for (size_t k = 0; k < edits.size(); ++k) {
    const textEdit& e = edits[k];
    works[k].crop =
        imagesynth::editCrop(picture.bounds(), e.rect, static_cast<int>(base::utf8::Length(e.text)),
                             static_cast<int>(base::utf8::Length(e.replacement)));
    // The band limits which part of the answer may be pasted. It is clipped with the rectangles of
    // all regions, not just those being edited.
    works[k].band = clipBand(editBand(works[k].crop, e.rect, e.onLine), e.rect, rects);
  }
  runLimited(4, edits.size(), [&](size_t k) {
    // Every edit starts from the untouched picture, so the edits can run side by side and their
    // order does not matter.
    auto r = editCrop(ctx, picture, works[k].crop, edits[k]);
    if (!r) {
      log::Warn("anonymize.image_edit_failed",
                {{"image", d.ImageID}, {"err", r.error().message()}});
      return;
    }
    works[k].result = std::move(*r);
  });
  if (ctx.Done()) return d;

  image::Image out = picture;
  std::vector<std::string> newTexts;
  int redrawn = 0;
  for (size_t k = 0; k < edits.size(); ++k) {
    work& w = works[k];
    // An edit that failed or changed nothing in its band leaves the old text standing, so it
    // becomes a cover. Clearing the result keeps it out of the second attempt for misspelled
    // values.
    if (!w.result || pasteChanged(out, picture, *w.result, w.crop, w.band) == 0) {
      covers.push_back(edits[k].rect);
      w.result.reset();
      continue;
    }
    newTexts.push_back(edits[k].replacement);
    ++redrawn;
  }
  auto paint = [&] {
    for (const image::Rect& c : covers) pdf::CoverRegion(out, c);
    for (const image::Rect& b : blurs) pdf::BlurRegion(out, b);
  };
  // Painted after the edits are pasted, so that no paste can bring covered text or a face back.
  paint();

  auto first = check(ctx, out, gone, newTexts);
  // A check that could not be made is treated as a failure: the edits are given up for plain
  // covers.
  if (!first) return fallback(picture, d, located, first.error());
  std::vector<std::string> visible = first->visible;
  size_t checkFound = visible.size();

  // Misspelled values get one more edit each, budget permitting.
  std::vector<size_t> again;
  for (size_t k = 0; k < edits.size() && !first->misspelled.empty(); ++k) {
    if (!works[k].result) continue;
    for (const std::string& m : first->misspelled) {
      if (sameText(edits[k].replacement, m) && take(1)) {
        again.push_back(k);
        // One reported misspelling is enough; going on could pay for the same edit twice.
        break;
      }
    }
  }
  std::vector<std::optional<image::Image>> redone(again.size());
  runLimited(4, again.size(), [&](size_t j) {
    const size_t k = again[j];
    if (auto r = editCrop(ctx, picture, works[k].crop, edits[k])) redone[j] = std::move(*r);
  });
  int pasted = 0;
  for (size_t j = 0; j < again.size(); ++j) {
    const work& w = works[again[j]];
    // A second attempt that failed or changed nothing is skipped, and the first edit stays in
    // place.
    if (!redone[j] || ctx.Done() || !maskChanged(picture, *redone[j], w.crop, w.band)) continue;
    if (auto before = maskChanged(picture, *w.result, w.crop, w.band)) {
      // Puts the original pixels back where the first edit had changed them. Otherwise its remains
      // could show around the new one, which need not change the same pixels.
      copyMasked(out, picture, {0, 0}, *before, before->area);
    }
    pasteChanged(out, picture, *redone[j], w.crop, w.band);
    ++pasted;
  }
  if (pasted > 0) {
    log::Info("anonymize.image_redrawn_misspelled", {{"items", pasted}});
    // The pastes and the restored pixels may have touched covers and blurs, so these are painted
    // again before the check.
    paint();
    // Passes no new texts: spelling gets one correction, and this check is about leftovers alone.
    // Its findings replace those of the first check.
    auto re = check(ctx, out, gone, {});
    if (!re) return fallback(picture, d, located, re.error());
    visible = re->visible;
    checkFound = visible.size();
  }

  const ImageRedaction blurWhole{.ImageID = d.ImageID, .Action = "blur", .Reason = d.Reason};
  // Strings still visible get covers grown by half their height, then by one and a half: 10 and
  // then 30 pixels for a height of 20. Each round asks only about what the previous check still
  // saw, so a picture uses at most four checks.
  for (int round = 0; round < 2 && !visible.empty(); ++round) {
    for (const std::string& v : visible) {
      // A string that had no place in the picture has no rectangles here; if it stays visible, the
      // whole picture is blurred.
      for (const image::Rect& r : seenAt[v]) {
        pdf::CoverRegion(out, grow(r, round == 0 ? r.Height() / 2 : r.Height() * 3 / 2));
      }
    }
    auto c = check(ctx, out, visible, {});
    if (!c) {
      log::Warn("anonymize.image_check_failed",
                {{"image", d.ImageID}, {"err", c.error().message()}});
      // The latest check had found text, so a failure here leads to the blur of the whole picture,
      // not to fallback.
      return blurWhole;
    }
    visible = c->visible;
  }
  if (!visible.empty()) {
    log::Warn("anonymize.image_check_still_visible",
              {{"image", d.ImageID}, {"items", visible.size()}});
    return blurWhole;
  }

  auto jpeg = image::Encode(out, image::Format::kJPEG, {.quality = 92});
  if (!jpeg) return d;
  log::Info("anonymize.image_checked", {{"image", d.ImageID},
                                        {"edits", edits.size()},
                                        {"redrawn", redrawn},
                                        {"covered", covers.size()},
                                        {"blurred", blurs.size()},
                                        {"check_found", checkFound},
                                        {"misspelled", first->misspelled.size()}});
  return {.ImageID = d.ImageID,
          .Action = "replace",
          .Regions = d.Regions,
          .Reason = d.Reason,
          .Data = std::move(*jpeg)};
}

std::vector<ImageRedaction> ImageSynth::apply(const base::Context& ctx,
                                              const std::vector<ImageRedaction>& in,
                                              const anonymize::Replacer* replacer,
                                              const StageFunc& stage) {
  std::vector<size_t> chosen;
  for (size_t i = 0; i < in.size(); ++i) {
    const ImageRedaction& d = in[i];
    if (d.Action == "none") continue;
    // Two kinds are taken: those with text in some region, and, when synthesis is on,
    // whole-picture blurs that come with a description. The rest, faces without text included,
    // pass through unchanged.
    const bool text = std::any_of(d.Regions.begin(), d.Regions.end(),
                                  [](const ImageRegion& r) { return !trimmed(r.Text).empty(); });
    const bool described =
        synthesize_ && d.Regions.empty() && d.Action == "blur" && !trimmed(d.Description).empty();
    if (text || described) chosen.push_back(i);
  }
  // Returns before load, so the pictures are not read when there is nothing to do.
  if (chosen.empty()) return in;
  load();
  // The result keeps the length and order of the input. Entries whose picture is missing or that a
  // cancellation leaves undone stay as they came.
  std::vector<ImageRedaction> out = in;
  for (size_t k = 0; k < chosen.size(); ++k) {
    const ImageRedaction& d = in[chosen[k]];
    auto picture = image(d.ImageID);
    if (!picture) continue;
    if (ctx.Done()) break;
    if (stage) stage("synthesizing_images", fmt::format("image {}/{}", k + 1, chosen.size()));
    out[chosen[k]] =
        d.Regions.empty() ? standIn(ctx, *picture, d) : redraw(ctx, *picture, replacer, d);
  }
  return out;
}

}  // namespace velisk::imagesynth
