// The DOCX writer on documents made by python-docx and saved by LibreOffice:
// python-docx reads the copy with the replacements and without the
// originals, every XML part stays well-formed, and LibreOffice converts it.
#include <gtest/gtest.h>

#include <filesystem>

#include "../db/temp_dir.h"
#include "base/json.h"
#include "rewrite/docx.h"
#include "rewrite_fixture.h"
#include "run_tool.h"
#include "script_fixture.h"
#include "zip/archive.h"

namespace velisk::rewrite {
namespace {

using velisk::testing::ConvertWithLibreOffice;
using velisk::testing::RunTool;

// Rewrites generated documents with docxRewriter and checks the copies by reading them back
// through other programs. A test takes its source from the directory of g_fixtures, writes into
// its own temporary directory, and turns the copy into JSON with Dump, whose keys are then
// compared; in several tests a LibreOffice conversion gives a second reading. The picture planner
// is installed through a global setter and outlasts a call, so the test that sets one also removes
// it.
ScriptFixtures* const g_fixtures =
    AddScriptFixtures(VELISK_SOURCE_DIR "/tests/fixtures/rewrite/document.py",
                      "python3-docx and libreoffice-writer-nogui");

base::Json Dump(const std::string& path) { return g_fixtures->Dump(path); }

// Built once on the first call and then handed out by reference, so callers share one read-only
// replacer.
const anonymize::Replacer& Known() {
  static const anonymize::Replacer r =
      Pairs({{"Ana Ruiz", "[NAME_1]"}, {"Bo Li", "[NAME_2]"}, {"bo.li@example.org", "[EMAIL_1]"}});
  return r;
}

class Sources : public ::testing::TestWithParam<const char*> {};

TEST_P(Sources, ReadersFindTheReplacementsAndNoOriginal) {
  const std::string source = g_fixtures->dir() + "/" + GetParam();
  testing::TempDir dir;
  const std::string out = dir.Join("out.docx");
  auto res = docxRewriter().Rewrite(source, out, Known());
  ASSERT_TRUE(res) << res.error().message();
  // Six hits in the body, two of them in the Contact line, plus one in the header and one in the
  // footer.
  EXPECT_EQ(res->Applied, 8);
  EXPECT_GE(res->MetadataHits, 7);  // 3 replaced, then creator, editor, subject, keywords emptied
  EXPECT_EQ(res->ImageHits, 0);

  base::Json got = Dump(out);
  // The name split by a line break stays as it was, and the search for "Bo Li" below does not
  // match it, because the serialized dump has an escape where the blank would be.
  EXPECT_EQ(got["body"], base::Json({"Dear [NAME_1], thank you.", "Name:\t[NAME_1]",
                                     "Bo\nLi wrote this.",  // a line break is no blank
                                     "Contact [NAME_2] at [EMAIL_1] & co.", "Owner", "[NAME_1]",
                                     "Deputy", "[NAME_2]"}));
  EXPECT_EQ(got["headers"], base::Json({"Confidential: [NAME_1]"}));
  EXPECT_EQ(got["footers"], base::Json({"Page for [NAME_2]"}));
  EXPECT_EQ(got["props"]["author"], "");
  EXPECT_EQ(got["props"]["last_modified_by"], "");
  EXPECT_EQ(got["props"]["title"], "Letter to [NAME_1]");
  EXPECT_EQ(got["props"]["keywords"], "");
  EXPECT_EQ(got["bad_xml"], base::Json::array());
  EXPECT_EQ(got["parts"], Dump(source)["parts"]);  // no part lost, added or reordered
  const std::string text = base::DumpJson(got);
  for (const char* original : {"Ana Ruiz", "Bo Li", "bo.li@example.org"}) {
    EXPECT_EQ(text.find(original), std::string::npos) << original;
  }

  // LibreOffice opens the copy and shows the same text.
  auto converted = ConvertWithLibreOffice({out}, "txt:Text", dir.Join("lo"));
  ASSERT_TRUE(converted) << converted.error().message();
  const std::string shown = Slurp((*converted)[0]);
  EXPECT_NE(shown.find("Dear [NAME_1], thank you."), std::string::npos) << shown;
  EXPECT_NE(shown.find("[EMAIL_1] & co."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Ana Ruiz"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Docx, Sources, ::testing::Values("word.docx", "lo/word.docx"));

// Comments, footnotes, tracked changes and the people part: their texts and
// the people they name take the replacements, every other text stays, and
// the restoring replacer gives back what python-docx and the XML held.
TEST(DocxWriter, NotesCommentsAndPeopleAreReplacedAndRestored) {
  // The replacements are all distinct, which makes the list reversible: swapped, each pair leads
  // back to one original.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Ana Ruiz", "Lena Vogt"},
      {"Bo Li", "Jonas Weber"},
      {"bo.li@example.org", "jonas@example.com"},
      {"ana.ruiz@example.org", "lena@example.com"}};
  const std::string source = g_fixtures->dir() + "/notes.docx";
  testing::TempDir dir;
  const std::string out = dir.Join("out.docx");
  auto res = docxRewriter().Rewrite(source, out, Pairs(pairs));
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->Applied, 5);       // body, header (2), comment, footnote
  EXPECT_GE(res->MetadataHits, 5);  // three authors, the initials that follow one, a user id

  base::Json got = Dump(out);
  EXPECT_EQ(got["bad_xml"], base::Json::array());
  EXPECT_EQ(got["body"][0], "Ordinary sentence stays.");
  EXPECT_EQ(got["body"][1], "Reviewed by Lena Vogt");
  EXPECT_EQ(got["headers"], base::Json({"Call Jonas Weber on jonas@example.com"}));
  // No pair mentions initials; LV follows from the author's replacement, Lena Vogt.
  EXPECT_EQ(got["comments"], base::Json({{"Lena Vogt", "LV", "call Jonas Weber back"}}));
  EXPECT_EQ(got["footnotes"], base::Json({"Source: Jonas Weber"}));
  EXPECT_EQ(got["people"], base::Json({{"word/document.xml", "author", "Lena Vogt"},
                                       {"word/comments.xml", "author", "Lena Vogt"},
                                       {"word/comments.xml", "initials", "LV"},
                                       {"word/people.xml", "author", "Lena Vogt"},
                                       {"word/people.xml", "userId", "lena@example.com"}}));
  const std::string text = got["package_text"];
  EXPECT_NE(text.find("Added in review."), std::string::npos);
  for (const auto& [original, fake] : pairs) {
    EXPECT_EQ(text.find(original), std::string::npos) << original;
  }
  auto converted = ConvertWithLibreOffice({out}, "txt:Text", dir.Join("lo"));
  ASSERT_TRUE(converted) << converted.error().message();
  EXPECT_EQ(Slurp((*converted)[0]).find("Ana Ruiz"), std::string::npos);

  std::vector<std::pair<std::string, std::string>> back;
  for (const auto& [original, fake] : pairs) back.emplace_back(fake, original);
  anonymize::Replacer restoring = Pairs(back);
  // Set before the rewrite, as this run has to bring back the initials too, which the swapped
  // pairs do not contain.
  restoring.SetRestoring();
  auto again = docxRewriter().Rewrite(out, dir.Join("back.docx"), restoring);
  ASSERT_TRUE(again) << again.error().message();
  const base::Json want = Dump(source), restored = Dump(dir.Join("back.docx"));
  // The source's own dump is the expectation. Properties and the part list are not compared, but
  // people includes the initials, so those must return as well.
  for (const char* key : {"body", "headers", "footers", "comments", "footnotes", "people"}) {
    EXPECT_EQ(restored[key], want[key]) << key;
  }
}

// Feeds in a replacement made of tags, an entity and two control characters. XML 1.0 cannot hold
// the control characters, so they are expected to vanish, while the tags and the entity must read
// back as literal text, which needs their angle brackets and ampersand escaped in the part.
TEST(DocxWriter, ReplacementsCannotBreakTheMarkup) {
  testing::TempDir dir;
  const std::string out = dir.Join("out.docx");
  auto res = docxRewriter().Rewrite(g_fixtures->dir() + "/word.docx", out,
                                    Pairs({{"Ana Ruiz", "\x01<w:t>&amp;\x0B</w:p> "}}));
  ASSERT_TRUE(res) << res.error().message();
  base::Json got = Dump(out);
  EXPECT_EQ(got["bad_xml"], base::Json::array());
  EXPECT_EQ(got["body"][0], "Dear <w:t>&amp;</w:p> , thank you.");
  EXPECT_EQ(got["headers"][0], "Confidential: <w:t>&amp;</w:p> ");  // trailing blank preserved
  auto converted = ConvertWithLibreOffice({out}, "txt:Text", dir.Join("lo"));
  ASSERT_TRUE(converted) << converted.error().message();
}

TEST(DocxWriter, PicturePlannerChangesAreWritten) {
  testing::TempDir dir;
  const std::string out = dir.Join("out.docx");
  const std::string src = g_fixtures->dir() + "/word.docx";
  // Without a planner, a decision that acts on a picture is refused.
  Put(out, "previous");
  // Has to run before a planner is installed, since the setter below changes the outcome of this
  // kind of call.
  auto res = docxRewriter().RewriteWithImages(
      src, out, Known(), {{.ImageID = "word/media/image1.png", .Action = "blur"}});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().message(), "pictures: no picture planner installed");
  EXPECT_EQ(Slurp(out), "previous");

  docxDecisions seen;
  // The callback captures seen by reference, so it must not outlive this test. It gets a package
  // reader and the decisions, and answers with the changes to write: one part dropped, one text
  // part supplied, and the relationships and content types edited.
  SetDocxPicturePlanner([&](zip::Reader& zr, const docxDecisions& d) {
    seen = d;
    docxPictureChanges c;
    c.Drop.insert("docProps/thumbnail.jpeg");
    c.Replace["word/media/new.txt"] = "added";
    // The package relationships without the thumbnail's.
    std::string rels = *zr.Read("_rels/.rels");
    // Cuts out the one element that names the thumbnail: rfind walks back from the target to the
    // element's start, and adding 2 steps past its closing slash and bracket.
    size_t at = rels.find("docProps/thumbnail.jpeg");
    size_t start = rels.rfind("<Relationship ", at), end = rels.find("/>", at) + 2;
    c.Replace["_rels/.rels"] = rels.erase(start, end - start);
    c.Hits = 1;
    EXPECT_TRUE(zr.Has("docProps/thumbnail.jpeg"));
    // The dropped part's content type entry goes too. Its own Override is tried first, then the
    // Default for jpeg; with neither present the text is returned unchanged.
    c.ContentTypes = [](std::string_view xml) {
      std::string s(xml);
      size_t at = s.find("<Override PartName=\"/docProps/thumbnail.jpeg\"");
      if (at == std::string::npos) at = s.find("<Default Extension=\"jpeg\"");
      if (at != std::string::npos) s.erase(at, s.find("/>", at) + 2 - at);
      return s;
    };
    return c;
  });
  res = docxRewriter().RewriteWithImages(src, out, Known(),
                                         {{.ImageID = "word/media/image1.png", .Action = "BLUR"}});
  // Uninstalled before the assertion, because a failed ASSERT returns at once and would leave a
  // callback holding a reference to a dead local.
  SetDocxPicturePlanner(nullptr);
  ASSERT_TRUE(res) << res.error().message();
  EXPECT_EQ(res->ImageHits, 1);
  // An absent key would leave no first decision for the next line to read.
  ASSERT_EQ(seen.count("word/media/image1.png"), 1u);
  // The decision was passed in as BLUR, so this shows that the action reaches the planner in lower
  // case.
  EXPECT_EQ(seen["word/media/image1.png"][0].Action, "blur");
  auto zr = zip::Reader::Open(out);
  ASSERT_TRUE(zr);
  EXPECT_FALSE((*zr)->Has("docProps/thumbnail.jpeg"));
  EXPECT_EQ(*(*zr)->Read("word/media/new.txt"), "added");
  EXPECT_EQ((*zr)->Read("[Content_Types].xml")->find("thumbnail.jpeg"), std::string::npos);
  EXPECT_EQ(Dump(out)["bad_xml"], base::Json::array());
}

// Runs the failing rewrites one after another around the same directory, so the two checks at the
// end cover them together: out.docx must keep its old text, and no partial or temporary file may
// remain.
TEST(DocxWriter, BadPackagesFailAndLeaveNothing) {
  testing::TempDir dir;
  const std::string book = Slurp(g_fixtures->dir() + "/word.docx");
  Put(dir.Join("not.docx"), "plain text, no zip");
  // A zip keeps its central directory at the end, so cutting off the last third damages it while
  // the start still looks like a package.
  Put(dir.Join("cut.docx"), book.substr(0, book.size() * 2 / 3));
  Put(dir.Join("out.docx"), "previous");
  for (const char* name : {"not.docx", "cut.docx", "missing.docx"}) {
    SCOPED_TRACE(name);
    auto res = docxRewriter().Rewrite(dir.Join(name), dir.Join("out.docx"), Known());
    ASSERT_FALSE(res);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test and leaves the rest of the message open.
    EXPECT_EQ(res.error().message().rfind("open docx: ", 0), 0u) << res.error().message();
  }
  // 16 MiB of document.xml in 16 KiB of zip: refused before it is inflated.
  auto o = RunTool("/usr/bin/python3",
                   {"-c",
                    "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
                    "z.writestr('word/document.xml', b'<w:document>' + b' ' * (16 << 20) + "
                    "b'</w:document>')",
                    dir.Join("bomb.docx")});
  ASSERT_TRUE(o && o->code == 0) << (o ? o->err : "");
  auto bomb = docxRewriter().Rewrite(dir.Join("bomb.docx"), dir.Join("out.docx"), Known());
  ASSERT_FALSE(bomb);
  EXPECT_NE(bomb.error().message().find("compression ratio"), std::string::npos)
      << bomb.error().message();
  // The source is readable this time; the missing output folder has to cause the failure, and the
  // listing below shows that it is not created.
  auto res = docxRewriter().Rewrite(g_fixtures->dir() + "/word.docx", dir.Join("no/such/out.docx"),
                                    Known());
  ASSERT_FALSE(res);
  EXPECT_EQ(Slurp(dir.Join("out.docx")), "previous");
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"bomb.docx", "cut.docx", "not.docx", "out.docx"}));
}

}  // namespace
}  // namespace velisk::rewrite
