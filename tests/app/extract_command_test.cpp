/*
 * Runs the extract command on a small DOCX built in place and checks that each paragraph comes out
 * on its own line, followed by the page count, and that a file that cannot be opened gives exit
 * code 1.
 */
#include "app/extract_command.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "db/temp_dir.h"
#include "docx/docx_fixture.h"

namespace velisk::app {
namespace {

TEST(ExtractCommand, PrintsTheTextThenThePageCount) {
  testing::TempDir dir;
  const std::string path = dir.Join("a.docx");
  testing::WriteDocx(
      path,
      testing::Body(
          "<w:p><w:r><w:t>Maria</w:t></w:r></w:p><w:p><w:r><w:t>Berlin</w:t></w:r></w:p>"),
      "", {{"docProps/app.xml", "<Properties><Pages>3</Pages></Properties>"}});
  Captured c =
      RunCaptured([&](std::FILE* o, std::FILE* e) { return RunExtract({.file = path}, o, e); });
  EXPECT_EQ(c.rc, 0) << c.err;
  EXPECT_EQ(c.out, "Maria\nBerlin\npages: 3\n");

  // With no_ocr the same document gives the text alone, without the "pages: 3" line.
  c = RunCaptured(
      [&](std::FILE* o, std::FILE* e) { return RunExtract({.file = path, .no_ocr = true}, o, e); });
  EXPECT_EQ(c.out, "Maria\nBerlin\n");

  c = RunCaptured([&](std::FILE* o, std::FILE* e) {
    return RunExtract({.file = dir.Join("none.docx")}, o, e);
  });
  EXPECT_EQ(c.rc, 1);
  EXPECT_TRUE(c.err.starts_with("velisk extract: open docx: ")) << c.err;
}

}  // namespace
}  // namespace velisk::app
