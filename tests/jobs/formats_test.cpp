// The job over every format, each input made by an outside tool and each
// output read back by an independent reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../db/temp_dir.h"
#include "base/context.h"
#include "base/file.h"
#include "db/db.h"
#include "engine/engines.h"
#include "jobs/job.h"
#include "jobs/store_sink.h"
#include "lite/engine.h"
#include "store/store.h"

namespace velisk::jobs {
namespace {

namespace fs = std::filesystem;

// All five inputs below are written with all three values, so an output that holds none of them
// had each one taken out.
const std::vector<std::string> kOriginals = {"Ana Ruiz", "ana.ruiz@example.com", "Jonas Weber"};

// Returns what the command prints on standard output and drops its exit status. A command that
// fails therefore shows up as short or empty text, which the checks on the reader's text catch.
std::string Shell(const std::string& cmd) {
  std::string out;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The script travels inside single quotes, so it may hold double quotes but no single quote. A
// failed ASSERT here leaves only this helper, not the test, which is why the test also checks that
// the input exists.
void Python(const std::string& script) {
  ASSERT_EQ(std::system(("/usr/bin/python3 -c '" + script + "'").c_str()), 0) << script;
}

// One format under test: make writes the input at the path given, and read is run on both the
// input and the job's output so that the two are seen the same way.
struct Format {
  std::string file;
  std::function<void(const std::string& path)> make;
  std::function<std::string(const std::string& path)> read;  // an outside reader's text
};

class FormatsTest : public ::testing::Test {
 protected:
  // The detector is built once for the suite and held in a static member; the service in the test
  // shares it.
  static void SetUpTestSuite() {
    auto engine = lite::Engine::New("");
    ASSERT_TRUE(engine) << engine.error().message();
    detector_ =
        engine::NewLiteDetector(std::shared_ptr<const lite::Engine>(std::move(*engine)), "medium");
  }
  static void TearDownTestSuite() { detector_.reset(); }
  static inline std::shared_ptr<const engine::LiteDetector> detector_;
  testing::TempDir dir_;
};

// For each format the input is made, read back, hashed and run through the job; then the input is
// hashed again and the copy is read by the same outside reader.
TEST_F(FormatsTest, EveryFormatComesOutWithoutTheOriginals) {
  auto db = db::DB::Open(base::Background(), dir_.Join("velisk.db"));
  ASSERT_TRUE(db);
  store::Store st(**db);
  auto svc = engine::LiteEngine(
      {.Store = std::make_shared<StoreSink>(st), .Rewriter = DocumentRewriters()}, detector_);
  // This text is pasted into a double-quoted Python string inside a single-quoted shell argument,
  // so it can hold neither kind of quote.
  const std::string prose =
      "Dear Ana Ruiz, please write to ana.ruiz@example.com. Best regards, Jonas Weber.";
  const std::string py = "/usr/bin/python3 -c ";
  std::vector<Format> formats = {
      {"letter.docx",
       [&](const std::string& p) {
         Python("import docx; d=docx.Document(); d.add_paragraph(\"" + prose + "\"); d.save(\"" +
                p + "\")");
       },
       [&](const std::string& p) {
         return Shell(py +
                      "'import docx,sys; print(\"\\n\".join(x.text for x in "
                      "docx.Document(sys.argv[1]).paragraphs))' " +
                      p);
       }},
      {"members.xlsx",
       [&](const std::string& p) {
         Python(
             "import openpyxl; w=openpyxl.Workbook(); s=w.active; s.append([\"name\",\"email\"]);"
             " s.append([\"Ana Ruiz\",\"ana.ruiz@example.com\"]); s.append([\"Jonas Weber\","
             "\"jonas@example.org\"]); w.save(\"" +
             p + "\")");
       },
       [&](const std::string& p) {
         return Shell(py +
                      "'import openpyxl,sys; w=openpyxl.load_workbook(sys.argv[1]); "
                      "print([c.value for r in w.active.iter_rows() for c in r])' " +
                      p);
       }},
      {"members.csv",
       [&](const std::string& p) {
         // The temporary stream is destroyed at the end of the statement, which flushes and closes
         // the file before anything reads it.
         std::ofstream(p)
             << "name,email,note\nAna Ruiz,ana.ruiz@example.com,paid\n"
                "Jonas Weber,j@example.org,call Ana Ruiz first\n";  // a name inside free text
       },
       [&](const std::string& p) {
         return Shell(py + "'import csv,sys; print(list(csv.reader(open(sys.argv[1]))))' " + p);
       }},
      {"dump.sql",
       [&](const std::string& p) {
         std::ofstream(p) << "CREATE TABLE people (name TEXT, email TEXT, note TEXT);\n"
                             "INSERT INTO people VALUES ('Ana Ruiz','ana.ruiz@example.com','paid');\n"
                             "INSERT INTO people VALUES ('Jonas Weber','j@example.org',"
                             "'call Ana Ruiz first');\n";
       },
       [&](const std::string& p) {
         // SQLite runs the script in a new in-memory database and prints the table, so the copy
         // must still run as SQL to give rows.
         return Shell("/usr/bin/sqlite3 :memory: \".read " + p + "\" \"SELECT * FROM people\"");
       }},
      {"letter.pdf",
       [&](const std::string& p) {
         const std::string txt = dir_.Join("letter-src.txt");
         std::ofstream(txt) << prose << "\n";
         // The converter names its result after the source file and puts it in the working folder,
         // hence the cd before and the mv after. A LibreOffice profile folder of its own keeps the
         // run apart from an instance already open. The steps are joined by &&, so a failure in
         // one gives a non-zero status.
         ASSERT_EQ(std::system(("cd " + dir_.path().string() +
                                " && soffice -env:UserInstallation=file://" + dir_.Join("lo") +
                                " --headless --convert-to pdf letter-src.txt >/dev/null 2>&1 && "
                                "mv letter-src.pdf " +
                                p)
                                   .c_str()),
                   0);
       },
       [&](const std::string& p) { return Shell("pdftotext " + p + " -"); }},
  };
  for (const Format& f : formats) {
    const std::string input = dir_.Join(f.file);
    f.make(input);
    ASSERT_TRUE(fs::exists(input)) << f.file;
    const std::string plain = f.read(input);
    // If the reader could not see the name in the input, not finding it in the output would prove
    // nothing.
    ASSERT_NE(plain.find("Ana Ruiz"), std::string::npos) << f.file << ": " << plain;
    const std::string before = *store::FileSHA256(input);
    auto res = AnonymizeInternal(*svc, base::Background(), input, "", "replacement", nullptr,
                                 nullptr, nullptr, dir_.Join("out"), false, false);
    ASSERT_TRUE(res) << f.file << ": " << res.error().message();
    EXPECT_EQ(*store::FileSHA256(input), before) << f.file;
    EXPECT_EQ(fs::path(res->Entry.OutputPath).extension(), fs::path(f.file).extension());
    EXPECT_EQ(res->LeaksRemaining, 0) << f.file;
    const std::string out = f.read(res->Entry.OutputPath);
    // Empty text would pass each of the not-found checks that follow.
    EXPECT_FALSE(out.empty()) << f.file;
    for (const std::string& o : kOriginals) {
      EXPECT_EQ(out.find(o), std::string::npos) << f.file << " still holds " << o << ":\n" << out;
    }
    // A placeholder in the text shows that names were replaced and not merely dropped with their
    // surroundings.
    EXPECT_NE(out.find("[NAME_"), std::string::npos) << f.file << ":\n" << out;
  }
}

}  // namespace
}  // namespace velisk::jobs
