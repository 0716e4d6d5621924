// The loaded OCR engine and its results: text lines with their words and
// boxes on the picture.
//
//   auto ocr = ocr::OCR::New(std::move(backend));
//   auto lines = ocr->Run(ocr::FromImage(picture));
//   for (const ocr::Result& r : *lines) use(r.Line(), r.Polygon, r.Words);
//
// Run detects the lines, puts them in reading order, cuts upright crops,
// turns the ones the direction model finds upside down, recognises them,
// drops lines scoring below 0.5 or blank, and splits each line into words
// placed on the picture. Errors of the back end come back unchanged, or
// "orientation model gave N scores for M lines" / "recognizer gave N steps
// for M lines of T" when a model returns too little. Run keeps no state; the
// engine facade (engine.h) runs one at a time.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "ocr/backend.h"
#include "ocr/detect.h"
#include "ocr/image.h"

namespace velisk::ocr {

struct Word {
  std::string Text;      // one whitespace-separated field of the line
  float Confidence = 0;  // the line's score
  ocr::BBox BBox;
  Quad Polygon;  // start top, end top, end bottom, start bottom
};

struct Result {
  std::string Text;      // as recognised, not trimmed
  float Confidence = 0;  // mean probability of the decoded characters
  ocr::BBox BBox;        // of the detection quadrilateral
  Quad Polygon;          // its corners, clockwise from the top-left
  std::vector<Word> Words;

  // The words joined by single spaces; without words, the fields of Text.
  std::string Line() const;
};

// {"text","confidence","bbox","polygon":[[x,y]×4],"words":[...]}
base::OrderedJson ToJson(const Word& w);
base::OrderedJson ToJson(const Result& r);

class OCR {
 public:
  static std::unique_ptr<OCR> New(std::unique_ptr<Backend> b);
  ~OCR();
  void Close();

  base::Result<std::vector<Result>> Run(const Image& img);
  base::Result<std::vector<Quad>> detect(const Image& img) { return detectWith(*b_, img); }
  Backend& backend() { return *b_; }

 private:
  explicit OCR(std::unique_ptr<Backend> b);
  std::unique_ptr<Backend> b_;
  const std::vector<std::string>& dict_;
};

}  // namespace velisk::ocr
