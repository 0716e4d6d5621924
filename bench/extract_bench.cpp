// Unread ink on large scans, listing the pictures of a DOCX with 200 of
// them, and the text layer of the 300-page PDF and the 100,000-row workbook
// that bench_pdf_text and bench_tabular leave in the build folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "docx/pictures.h"
#include "extract/extract.h"
#include "extract/ink.h"
#include "image/codec.h"
#include "run_tool.h"

namespace velisk::extract {
namespace {

namespace fs = std::filesystem;

// A white page with a grey band of text-like blocks and a signature.
image::Image Scan(int w, int h) {
  image::Image img = image::Image::New(w, h, image::Kind::kRGBA);
  // Fills all four channels with 255, which makes the page white and opaque. The later fills write
  // three bytes per pixel and so leave alpha as it is.
  std::fill(img.pix.begin(), img.pix.end(), 255);
  for (int y = h / 10; y < h / 10 + h / 50; ++y) {
    for (int x = w / 10; x < w / 2; ++x) {
      // Draws every other block of w / 100 + 1 pixels, so the band looks like words with gaps. At
      // w = 1500 a block is 16 pixels wide.
      if ((x / (w / 100 + 1)) % 2 == 0) std::fill_n(img.Pixel(x, y), 3, 20);
    }
  }
  // The signature is one solid block in the lower half. For 1500 × 1000 it covers rows 750 to 799
  // and columns 750 to 936.
  for (int y = h * 3 / 4; y < h * 3 / 4 + h / 20; ++y) {
    for (int x = w / 2; x < w / 2 + w / 8; ++x) std::fill_n(img.Pixel(x, y), 3, 30);
  }
  return img;
}

void BM_UnreadInk(benchmark::State& state) {
  // Keeps pages at 3:2, so the widths 1500, 3000 and 6000 give 1.5, 6 and 24 million pixels, four
  // times as many at each step.
  const int w = static_cast<int>(state.range(0)), h = w * 2 / 3;
  const image::Image img = Scan(w, h);
  for (auto _ : state) benchmark::DoNotOptimize(UnreadInk(img, {}));
  state.SetItemsProcessed(state.iterations() * int64_t{w} * h);  // pixels
}
BENCHMARK(BM_UnreadInk)->Arg(1500)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);

// 200 PNG pictures of 400 × 300, each placed once, zipped by Python.
std::string DocxWithPictures() {
  const fs::path dir = fs::path(VELISK_BINARY_DIR) / "bench-data" / "docx200";
  // The archive lies beside the folder that is zipped, not in it, so the walk below cannot pick up
  // its own output.
  const fs::path out = dir.parent_path() / "pictures200.docx";
  // A file from an earlier run is reused as it is. After a change to the pictures or the XML
  // below, delete it, or the old document is measured.
  if (fs::exists(out)) return out.string();
  fs::create_directories(dir / "word/media");
  fs::create_directories(dir / "word/_rels");
  fs::create_directories(dir / "_rels");
  std::string body, rels;
  for (int i = 1; i <= 200; ++i) {
    // The temporary stream is closed at the end of the statement, so each picture is fully on disk
    // before Python reads the folder.
    std::ofstream(dir / fmt::format("word/media/image{}.png", i), std::ios::binary)
        << *image::Encode(Scan(400, 300), image::Format::kPNG);
    // The extent is in EMU, 9,525 to a pixel at 96 dpi: 400 × 9525 = 3,810,000 and 300 × 9525 =
    // 2,857,500. The rId must match the relationship written for the same i.
    body += fmt::format(
        R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="3810000" cy="2857500"/><a:blip r:embed="rId{}"/></wp:inline></w:drawing></w:r></w:p>)",
        i);
    rels += fmt::format(
        R"(<Relationship Id="rId{0}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image{0}.png"/>)",
        i);
  }
  std::ofstream(dir / "word/document.xml")
      << R"(<w:document xmlns:w="w" xmlns:wp="wp" xmlns:a="a" xmlns:r="r"><w:body>)" << body
      << "</w:body></w:document>";
  std::ofstream(dir / "word/_rels/document.xml.rels")
      << R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      << rels << "</Relationships>";
  std::ofstream(dir / "[Content_Types].xml")
      << R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";
  // The two paths reach the script as arguments and not as part of its source, so they need no
  // quoting.
  auto r = testing::RunTool("/usr/bin/python3",
                            {"-c",
                             "import os,sys,zipfile\n"
                             "src,out=sys.argv[1],sys.argv[2]\n"
                             "with zipfile.ZipFile(out,'w',zipfile.ZIP_DEFLATED) as z:\n"
                             "  for root,_,files in os.walk(src):\n"
                             "    for f in sorted(files):\n"
                             "      p=os.path.join(root,f); z.write(p,os.path.relpath(p,src))\n",
                             dir.string(), out.string()});
  // An empty path tells the caller that the archive could not be made, and BM_DocxExtract then
  // skips.
  return r && r->code == 0 ? out.string() : std::string();
}

void BM_DocxExtract(benchmark::State& state) {
  const std::string path = DocxWithPictures();
  if (path.empty()) return state.SkipWithError("could not build the DOCX");
  for (auto _ : state) {
    auto pics = docx::Extract(path, static_cast<int>(state.range(0)));
    // The count is checked in each iteration, so a failed or short listing is reported as an error
    // and not as a fast result.
    if (!pics || pics->size() != 200) return state.SkipWithError("wrong picture list");
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_DocxExtract)->Arg(0)->Arg(896)->Unit(benchmark::kMillisecond);

void BM_TextLayer(benchmark::State& state, const char* name, const char* maker) {
  const fs::path path = fs::path(VELISK_BINARY_DIR) / "bench-data" / name;
  // The input is made by another benchmark. Without it the case is skipped with a message naming
  // the program to run first.
  if (!fs::exists(path)) return state.SkipWithError(fmt::format("run {} first", maker).c_str());
  for (auto _ : state) {
    auto text = TextLayer(path.string());
    if (!text) return state.SkipWithError(text.error().message().c_str());
  }
  // The rate is taken over the file's size on disk, not over the extracted text. An XLSX is a zip
  // archive, so its rate does not compare directly with that of the PDF.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK_CAPTURE(BM_TextLayer, pdf300, "pdf/text300.pdf", "bench_pdf_text")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextLayer, xlsx100k, "cells-100k-20.xlsx", "bench_tabular")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velisk::extract
