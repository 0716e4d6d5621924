// The first check of a job's input: what is not a regular file, or not of
// its extension's format, is refused at once and named.
#include "extract/input_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/file.h"
#include "db/temp_dir.h"
#include "image/codec.h"

namespace velisk::extract {
namespace {

using velisk::testing::TempDir;

std::string Png() {
  auto png = image::Encode(image::Image::New(2, 2, image::Kind::kGray), image::Format::kPNG);
  return png ? *png : std::string();
}

TEST(CheckInput, WhatIsNoRegularFileIsRefusedWithoutOpeningIt) {
  TempDir dir;
  const std::string folder = dir.Join("x.pdf"), fifo = dir.Join("pipe.txt");
  std::filesystem::create_directory(folder);
  // Opening a pipe for reading waits for a writer: this test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {folder, folder + " is a folder, not a file"},
      {fifo, fifo + " is a named pipe, not a file"},
      {"/dev/null", "/dev/null is a device, not a file"},
      {dir.Join("gone.pdf"), "stat input: " + dir.Join("gone.pdf") + ": No such file or directory"},
  };
  for (const auto& [path, want] : cases) {
    auto r = CheckInput(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().message(), want);
  }
}

TEST(CheckInput, ContentNotOfItsExtensionSaysWhatItIs) {
  TempDir dir;
  const std::string png = Png();
  ASSERT_FALSE(png.empty());
  struct Case {
    std::string name, content, error;  // error "" when accepted
  };
  const std::vector<Case> cases = {
      {"scan.pdf", png, "is a PNG image, not a PDF"},
      {"letter.docx", "Dear Ana,\n", "is text, not a DOCX document"},
      {"table.xlsx", "%PDF-1.7\n", "is a PDF document, not an XLSX workbook"},
      {"photo.jpg", "PK\x03\x04rest", "is a zip archive, not a picture"},
      {"empty.pdf", "", "is empty, not a PDF"},
      {"odd.pdf", std::string("\x00\x01\x02", 3), "is data of no format read here, not a PDF"},
      // Accepted: the format of the extension, a picture under another
      // picture's extension (the decoders go by content), text types.
      {"real.pdf", "junk first\n%PDF-1.4\n", ""},
      {"REAL.PNG", png, ""},
      {"photo.jpeg", png, ""},
      {"notes.txt", png, ""},
      {"book.docx", "PK\x03\x04", ""},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Join(c.name);
    ASSERT_TRUE(base::WriteFileAtomic(path, c.content));
    auto r = CheckInput(path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      EXPECT_EQ(*r, static_cast<int64_t>(c.content.size())) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), path + " " + c.error);
    }
  }
}

}  // namespace
}  // namespace velisk::extract
