/*
 * Exercises reading, limits and rewriting of zip packages against archives made by Python's
 * zipfile, so the code under test does not produce its own input. The fixture gives each test a
 * private directory, Make writes a package there, and Raw reads entries back through libzip
 * without inflating them. Rewrites are then checked twice, by comparing Raw results of source and
 * output and by a Python script that opens the output. Refusals are checked by message, since
 * callers see that text.
 */
#include "zip/archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

#include "base/file.h"
#include "base/process.h"

namespace velisk::zip {
namespace {

// Runs Python with the arguments; true when it exits with 0.
bool Python(std::vector<std::string> args) {
  base::ProcessOptions opt;
  opt.path = "/usr/bin/python3";
  opt.args = std::move(args);
  auto p = base::Process::Start(opt);
  // A process that could not be started counts as false too, so a missing interpreter shows up as
  // a failed expectation in Make.
  return p && (*p)->Wait().Success();
}

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/velisk-zip-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A package written by Python's zipfile: name -> (content, compressed).
  std::string Make(const std::string& name, const std::string& script_body) {
    std::string path = dir_ + "/" + name;
    // With -c, Python puts the arguments after the script into sys.argv from index 1, which is
    // where the package path lands. The closing call writes the central directory, without which
    // the file is no complete archive.
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n" +
                         script_body + "\nz.close()\n";
    EXPECT_TRUE(Python({"-c", script, path}));
    return path;
  }

  // The raw stored bytes and header facts of every entry, by name.
  std::map<std::string, std::string> Raw(const std::string& path) {
    std::map<std::string, std::string> out;
    int err = 0;
    ::zip* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
      // The buffer has the compressed size because the entry is opened with ZIP_FL_COMPRESSED
      // below. Comparing stored bytes reveals an entry that was inflated and packed again, even
      // when its content is the same.
      std::string data(st.comp_size, '\0');
      zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
      zip_fread(f, data.data(), data.size());
      zip_fclose(f);
      out[st.name] = std::to_string(st.crc) + "/" + std::to_string(st.mtime) + "/" +
                     std::to_string(st.comp_method) + "/" + data;
    }
    // Discarding closes the archive without writing anything back to it.
    zip_discard(za);
    return out;
  }

  std::string dir_;
};

TEST_F(ZipTest, ListsAndReadsEntries) {
  std::string path =
      Make("a.zip",
           "z.writestr('a.txt', 'hello')\n"
           "z.writestr(zipfile.ZipInfo('b/c.xml'), '<x/>' * 100, zipfile.ZIP_DEFLATED)");
  auto r = Reader::Open(path);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ((*r)->Entries().size(), 2u);
  EXPECT_EQ((*r)->Entries()[1].name, "b/c.xml");
  // Method 8 is deflate in the zip format.
  EXPECT_EQ((*r)->Entries()[1].method, 8);
  EXPECT_EQ(*(*r)->Read("a.txt"), "hello");
  // Four characters repeated 100 times: the size is that of the inflated content.
  EXPECT_EQ((*r)->Read("b/c.xml")->size(), 400u);
  auto missing = (*r)->Read("nope");
  ASSERT_FALSE(missing);
  // The error keeps its kind under the added "read nope" prefix, so callers can test for it
  // without parsing the message.
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotFound));
  EXPECT_EQ(missing.error().message(), "read nope: not found");
}

TEST_F(ZipTest, RefusesWhatIsNoZip) {
  std::string text = dir_ + "/t.zip";
  ASSERT_TRUE(base::WriteFileAtomic(text, "just text, no archive"));
  auto r = Reader::Open(text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "not a zip archive");
  std::string cfb = dir_ + "/c.zip";
  // Eight leading bytes and 504 zeros make 512 bytes. This input must get its own message, so that
  // a user with an encrypted or old office file is not just told that it is no zip.
  ASSERT_TRUE(base::WriteFileAtomic(
      cfb, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0')));
  r = Reader::Open(cfb);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "encrypted or legacy office file, not a zip package");
  // A package cut short.
  std::string good = Make("g.zip", "z.writestr('a.txt', 'x' * 1000)");
  auto bytes = base::ReadFile(good);
  // The central directory sits at the end of a zip file, so the first half lacks it.
  ASSERT_TRUE(base::WriteFileAtomic(dir_ + "/cut.zip", bytes->substr(0, bytes->size() / 2)));
  EXPECT_FALSE(Reader::Open(dir_ + "/cut.zip"));
}

TEST_F(ZipTest, RefusesBombsBySizeAndRatio) {
  std::string path =
      Make("bomb.zip",
           "z.writestr(zipfile.ZipInfo('zeros'), b'\\0' * (16 << 20), zipfile.ZIP_DEFLATED)\n"
           "z.writestr(zipfile.ZipInfo('text'), b'abc' * 100000, zipfile.ZIP_DEFLATED)");
  auto r = Reader::Open(path);
  // Opening succeeds even with the oversized entry inside; the refusal comes when that entry is
  // read.
  ASSERT_TRUE(r);
  auto zeros = (*r)->Read("zeros");
  ASSERT_FALSE(zeros);
  EXPECT_NE(zeros.error().message().find("compression ratio"), std::string::npos)
      << zeros.error().message();

  // The entry holds 3 * 100000 = 300000 bytes, which is over this limit. The limits not named here
  // keep their defaults.
  auto small = Reader::Open(path, Limits{.max_entry = 1000});
  auto text = (*small)->Read("text");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(),
            "read text: entry of 300000 bytes is over the limit of 1000 bytes");

  // The total adds up over the life of the reader, and repeated reads of one entry count again:
  // the first 300000 bytes fit under 500000, the second read would make 600000.
  auto total = Reader::Open(path, Limits{.max_total = 500000});
  EXPECT_TRUE((*total)->Read("text"));
  auto again = (*total)->Read("text");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("more than 500000 bytes"), std::string::npos);
}

TEST_F(ZipTest, WritesChangesAndCopiesTheRestUntouched) {
  std::string src =
      Make("src.zip",
           "import time\n"
           "i = zipfile.ZipInfo('keep.xml', (2001, 2, 3, 4, 5, 6)); i.external_attr = 0o640 << 16\n"
           "z.writestr(i, '<keep>' * 500, zipfile.ZIP_DEFLATED)\n"
           "z.writestr('stored.bin', bytes(range(256)))\n"
           "z.writestr('change.xml', '<old/>', zipfile.ZIP_DEFLATED)\n"
           "z.writestr('drop.txt', 'gone')\n"
           "z.writestr('move.gif', 'GIF89a')");
  std::string before = *base::ReadFile(src);
  // Changes only collects the edits by entry name; WriteChanged applies them while it builds the
  // output.
  Changes ch;
  ch.Put("change.xml", "<new/>");
  ch.Put("added/part.xml", "<added/>");
  ch.Remove("drop.txt");
  ch.Rename("move.gif", "moved.png");
  std::string out = dir_ + "/out.zip";
  ASSERT_TRUE(WriteChanged(src, out, ch)) << "write";
  EXPECT_EQ(*base::ReadFile(src), before);  // the source is never touched

  auto a = Raw(src), b = Raw(out);
  // Equal strings mean equal checksum, time, method and compressed bytes. File attributes are not
  // part of them, so the Python script below checks those. It also fixes the order: a renamed
  // entry keeps its place and an added one goes to the end.
  EXPECT_EQ(b["keep.xml"], a["keep.xml"]);
  EXPECT_EQ(b["stored.bin"], a["stored.bin"]);
  EXPECT_EQ(b.count("drop.txt"), 0u);
  EXPECT_EQ(b.count("moved.png"), 1u);

  // An independent reader agrees on names, order and contents.
  EXPECT_TRUE(Python(
      {"-c",
       "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
       "names = [i.filename for i in z.infolist()]\n"
       "assert names == ['keep.xml', 'stored.bin', 'change.xml', 'moved.png', 'added/part.xml'], "
       "names\n"
       "assert z.read('change.xml') == b'<new/>' and z.read('added/part.xml') == b'<added/>'\n"
       "assert z.getinfo('keep.xml').date_time == (2001, 2, 3, 4, 5, 6)\n"
       "assert z.getinfo('keep.xml').external_attr >> 16 == 0o640\n",
       out}));
}

TEST_F(ZipTest, FailedWritesLeaveTheTargetAlone) {
  std::string src = Make("s.zip", "z.writestr('a', 'x')");
  std::string out = dir_ + "/out.zip";
  ASSERT_TRUE(base::WriteFileAtomic(out, "previous"));
  Changes ch;
  // Removing a name the source does not have fails the whole write instead of being skipped.
  ch.Remove("missing");
  auto st = WriteChanged(src, out, ch);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "write zip: remove missing: no such entry");
  EXPECT_EQ(*base::ReadFile(out), "previous");
  // The two files are the source s.zip and the earlier out.zip.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);  // no temporary left
}

}  // namespace
}  // namespace velisk::zip
