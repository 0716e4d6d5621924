/*
 * Runs the detect command on small files and checks the findings it prints, its messages and its
 * exit codes. Most tests go through the fixture: they write an input, fill in the options and call
 * Run, which captures both output streams. Two tests parse a real command line instead, since
 * option parsing and the exit status are settled there. Bad input ends with exit code 1, while an
 * unknown sensitivity, locale or model ends with 2.
 */
#include "app/detect_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "../db/temp_dir.h"
#include "base/file.h"
#include "base/json.h"
#include "capture.h"
#include "lite/engine.h"

namespace velisk::app {
namespace {

class DetectCommand : public ::testing::Test {
 protected:
  // A failed write is reported but does not stop the test; the path is returned either way.
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir_.Join(name);
    EXPECT_TRUE(base::WriteFileAtomic(path, data));
    return path;
  }

  // Runs the command; returns its exit code and fills out and err. The
  // tests are about the rules unless they ask for the model with withModel.
  int Run(DetectOptions opt, std::string& out, std::string& err, bool withModel = false) {
    // opt is a copy, so the caller's model is unchanged. A test that sets opt.model must also pass
    // withModel, or its choice is overwritten here.
    if (!withModel) opt.model = "instant-v1";
    Captured c = RunCaptured([&](std::FILE* o, std::FILE* e) { return RunDetect(opt, o, e); });
    out = c.out;
    err = c.err;
    return c.rc;
  }

  velisk::testing::TempDir dir_;
};

TEST_F(DetectCommand, PrintsFindingsOfAFile) {
  DetectOptions opt;
  opt.input = Write("letter.txt", "Mail ana@example.com or 192.168.1.20.\n");
  std::string out, err;
  ASSERT_EQ(Run(opt, out, err), 0) << err;
  // start and end are offsets with end exclusive: the address begins after "Mail " at 5 and has 15
  // characters, so it ends at 20; " or " puts the IP at 24, and its 12 characters end at 36.
  EXPECT_EQ(out,
            "{\"start\":5,\"end\":20,\"type\":\"EMAIL\",\"score\":1.0,\"source\":\"regex:email\","
            "\"text\":\"ana@example.com\"}\n"
            "{\"start\":24,\"end\":36,\"type\":\"IP\",\"score\":0.6,\"source\":\"regex:ipv4\","
            "\"text\":\"192.168.1.20\"}\n");
}

TEST_F(DetectCommand, JsonLines) {
  DetectOptions opt;
  opt.jsonl = true;
  // Above the 0.6 that an IPv4 address scores, so only the e-mail address of the first document is
  // left.
  opt.threshold = 0.9;
  opt.input = Write("docs.jsonl",
                    "{\"id\":\"a\",\"text\":\"ana@example.com 192.168.1.20\"}\n\n"
                    "{\"id\":7,\"text\":\"nothing\"}\n");
  std::string out, err;
  ASSERT_EQ(Run(opt, out, err), 0) << err;
  // The blank input line gives no output, but a document without findings still gets its line. The
  // ids keep their JSON type: "a" stays a string and 7 a number.
  EXPECT_EQ(out,
            "{\"id\":\"a\",\"findings\":[{\"start\":0,\"end\":15,\"type\":\"EMAIL\",\"score\":1.0,"
            "\"source\":\"regex:email\",\"text\":\"ana@example.com\"}]}\n"
            "{\"id\":7,\"findings\":[]}\n");
}

// Documents detected on several threads come out exactly as on one thread,
// in input order, a document longer than a batch among them; a bad line ends
// the output at the same place.
TEST_F(DetectCommand, JobsGiveTheOutputOfOneThread) {
  const std::vector<std::string> texts = {
      "Dear Mr John Smith,\nplease call +34 612 345 678 or mail john.smith@example.com.",
      "Paciente: María García López, DNI 12.345.678-Z, nacida el 03/04/1975.\n"
      "Calle Mayor 12, 28013 Madrid",
      "Ticket 4711: customer Anna Berg (anna@example.se), tel 070-123 45 67.",
      "nothing to see here",
      "Herr Jürgen Müller, Hauptstraße 5, 10115 Berlin, IBAN DE89 3704 0044 0532 0130 00",
      "",
      "Invoice 2023/118 for Clínica Santa Ana S.L., NIF B12345678, 1.234,56 EUR",
  };
  std::string docs;
  for (size_t i = 0; i < 45; ++i) {
    base::Json doc;
    doc["id"] = i;
    doc["text"] = texts[i % texts.size()] + " #" + std::to_string(i);
    // Document 10 starts as "nothing to see here #10" and grows by copies of the first text until
    // it is longer than one batch.
    if (i == 10) {
      while (doc["text"].get_ref<const std::string&>().size() <= lite::Engine::kBatchBytes)
        doc["text"].get_ref<std::string&>() += "\n" + texts[0];
    }
    // A blank line follows documents 4, 13, 22, 31 and 40, so line numbers and document numbers
    // drift apart.
    docs += base::DumpJson(doc) + (i % 9 == 4 ? "\n\n" : "\n");
  }
  // Collects the ids line by line. Each line of out must end in a newline: without one, find
  // returns npos, npos + 1 wraps to 0 and the walk starts again.
  const auto ids = [](const std::string& out) {
    std::vector<int> seen;
    for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1)
      seen.push_back(base::ParseJson(out.substr(at, out.find('\n', at) - at))->at("id").get<int>());
    return seen;
  };
  auto run = [&](const std::string& input, int jobs, std::string& out, std::string& err) {
    DetectOptions opt;
    opt.jsonl = true;
    opt.jobs = jobs;
    opt.input = Write("docs.jsonl", input);
    return Run(opt, out, err);
  };
  std::string one, err;
  ASSERT_EQ(run(docs, 1, one, err), 0) << err;
  std::vector<int> inOrder(45);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  // Checks the single-thread output on its own first, as it is the standard for the runs below.
  ASSERT_EQ(ids(one), inOrder);
  // Shows that there are real findings to compare, not just 45 empty lists.
  EXPECT_NE(one.find("\"type\":\"PHONE\""), std::string::npos);
  for (int jobs : {2, 3, 8, 0}) {
    std::string many;
    ASSERT_EQ(run(docs, jobs, many, err), 0) << err;
    EXPECT_EQ(many, one) << jobs << " jobs";
  }

  // Line 20 of the file is no document: the same lines come out before it.
  std::string bad = docs;
  size_t at = 0;
  for (int n = 1; n < 20; ++n) at = bad.find('\n', at) + 1;
  bad.insert(at, "{\"id\":\"x\"}\n");
  std::string before, beforeErr;
  ASSERT_EQ(run(bad, 1, before, beforeErr), 1);
  EXPECT_NE(beforeErr.find("line 20:"), std::string::npos) << beforeErr;
  for (int jobs : {2, 8}) {
    std::string many, manyErr;
    EXPECT_EQ(run(bad, jobs, many, manyErr), 1);
    EXPECT_EQ(many, before) << jobs << " jobs";
    // The same message means the same line number, whichever thread met the bad line.
    EXPECT_EQ(manyErr, beforeErr);
  }
}

TEST_F(DetectCommand, Errors) {
  std::string out, err;
  DetectOptions missing;
  missing.input = dir_.Join("absent.txt");
  EXPECT_EQ(Run(missing, out, err), 1);
  EXPECT_NE(err.find("velisk detect: "), std::string::npos);
  EXPECT_NE(err.find("absent.txt"), std::string::npos) << err;

  DetectOptions bad;
  bad.jsonl = true;
  // The second document has no "text"; the message must name its line.
  bad.input = Write("bad.jsonl", "{\"id\":1,\"text\":\"x\"}\n{\"id\":2}\n");
  EXPECT_EQ(Run(bad, out, err), 1);
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
}

TEST_F(DetectCommand, RejectsUnknownSensitivityAndLocales) {
  struct Case {
    std::string sensitivity;
    std::vector<std::string> locales;
    std::string want;
  } cases[] = {
      {"bogus", {}, "velisk detect: unknown sensitivity \"bogus\" (want low, medium, high)\n"},
      {"LOW", {}, "velisk detect: unknown sensitivity \"LOW\""},
      {"",
       {"xx", "yy"},
       "velisk detect: unknown locale \"xx\" (known: af, af_ZA, ca, da, de, en, "},
      {"high", {"es", "pt-BR"}, "velisk detect: unknown locale \"pt-BR\""},
  };
  for (const auto& c : cases) {
    DetectOptions opt;
    opt.sensitivity = c.sensitivity;
    opt.locales = c.locales;
    opt.input = Write("t.txt", "ana@example.com");
    std::string out, err;
    EXPECT_EQ(Run(opt, out, err), 2) << c.want;
    // rfind from position 0 can match only at the start, so this is a prefix test and want may
    // leave out the end of a long message.
    EXPECT_EQ(err.rfind(c.want, 0), 0u) << err;
    EXPECT_EQ(out, "");
  }
  // Through the command line the same is exit status 2.
  CLI::App app;
  AddDetectCommand(app);
  // argv needs writable char pointers, so the words live in named strings that outlast the parse.
  std::string argv0 = "velisk", detect = "detect", flag = "--sensitivity", word = "bogus";
  std::vector<char*> argv = {argv0.data(), detect.data(), flag.data(), word.data()};
  int status = 0;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::Error& e) {
    // The failure arrives as a CLI exception, and exit turns it into the status. If nothing is
    // thrown, status stays 0 and the check below fails.
    status = app.exit(e);
  }
  EXPECT_EQ(status, 2);
}

// The locales decide which national recognizers run, and the sensitivity
// which name expansions stay: both must reach the engine.
TEST_F(DetectCommand, LocalesAndSensitivityReachTheEngine) {
  auto sources = [&](DetectOptions opt, const std::string& text) {
    opt.input = Write("t.txt", text);
    std::string out, err;
    EXPECT_EQ(Run(opt, out, err), 0) << err;
    std::vector<std::string> got;
    for (size_t at = 0; (at = out.find("\"source\":\"", at)) != std::string::npos;) {
      // Skips the 10 characters of "source":" so that at stands on the first character of the
      // value.
      at += 10;
      got.push_back(out.substr(at, out.find('"', at) - at));
    }
    return got;
  };
  auto has = [](const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  const std::string dni = "DNI 12.345.678-Z\n";
  DetectOptions spanish, german;
  spanish.locales = {"es"};
  german.locales = {"de"};
  EXPECT_TRUE(has(sources(DetectOptions{}, dni), "regex:es_dni_dotted"));  // identified
  EXPECT_TRUE(has(sources(spanish, dni), "regex:es_dni_dotted"));
  EXPECT_FALSE(has(sources(german, dni), "regex:es_dni_dotted"));

  // "John" and "SMITH" on the second line repeat parts of the full name in the greeting; they are
  // what the expansion can add.
  const std::string letter = "Dear Mr John Smith,\nJohn and SMITH agreed.\n";
  DetectOptions low, medium;
  low.sensitivity = "low";
  medium.sensitivity = "medium";
  EXPECT_TRUE(has(sources(medium, letter), "expand"));
  EXPECT_FALSE(has(sources(low, letter), "expand"));
}

TEST_F(DetectCommand, InvalidUTF8StaysValidJson) {
  DetectOptions opt;
  opt.input = Write("raw.txt", "\xff ana@example.com \xc3");
  std::string out, err;
  ASSERT_EQ(Run(opt, out, err), 0) << err;
  auto j = base::ParseJson(out);
  ASSERT_TRUE(j) << out;
  // The invalid byte still takes one position: 0xff is at 0, the space at 1 and the address at 2.
  EXPECT_EQ((*j)["start"], 2);
}

// Through the command line: "--locales es,en FILE" takes the two locales and
// leaves the file positional; identifiers come with their sources and scores.
TEST_F(DetectCommand, LocalesBeforeAFileOnTheCommandLine) {
  std::string path = Write("ids.txt",
                           "DNI 12.345.678-Z, cuenta 2100 0418 45 0200051332, "
                           "SSN 123-45-6780, VIN 1M8GDM9AXKP042788.\n");
  CLI::App app;
  AddDetectCommand(app);
  std::string argv0 = "velisk", detect = "detect", flag = "--locales", locales = "es,en";
  std::vector<char*> argv = {argv0.data(), detect.data(), flag.data(), locales.data(), path.data()};
  std::FILE* out = std::tmpfile();
  // Flushed first, so that text already buffered goes to the real standard output and not into the
  // temporary file.
  std::fflush(stdout);
  int saved = dup(fileno(stdout));
  dup2(fileno(out), fileno(stdout));
  bool parsed = true;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError&) {
    // Only noted here: an assertion at this point would leave the test with standard output still
    // redirected.
    parsed = false;
  }
  // Must come before the descriptor is put back, or output still in the buffer would miss the
  // temporary file.
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  ASSERT_TRUE(parsed);
  std::string got;
  // The two descriptors share one file offset, which stands at the end after the writing.
  std::rewind(out);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) got.append(buf, n);
  std::fclose(out);
  for (const char* want : {
           R"("score":1.0,"source":"regex:es_dni_dotted","text":"12.345.678-Z")",
           R"("score":1.0,"source":"regex:es_ccc","text":"2100 0418 45 0200051332")",
           R"("score":1.0,"source":"regex:us_ssn","text":"123-45-6780")",
           R"("score":1.0,"source":"regex:vin","text":"1M8GDM9AXKP042788")",
       })
    EXPECT_NE(got.find(want), std::string::npos) << want << "\n" << got;
}

// A letter whose people are in none of the fake-data generators' lists: the
// default gazetteer pack finds them; without gazetteers no finding says so.
TEST_F(DetectCommand, DefaultGazetteersAndNoGazetteers) {
  DetectOptions opt;
  opt.input = Write("letter.txt",
                    "Estimada Sra. Etxeberria:\n\nLe escribimos en nombre de Aitor Etxeberria, que "
                    "firmó el contrato en Bilbao. Siobhan Naidoo actuó como testigo.\n");
  std::string out, err;
  ASSERT_EQ(Run(opt, out, err), 0) << err;
  EXPECT_NE(out.find(R"("source":"gazetteer:name_bigram","text":"Aitor Etxeberria")"), std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("source":"gazetteer:name_bigram","text":"Siobhan Naidoo")"), std::string::npos)
      << out;

  // The same letter and options again, so the gazetteers are the only difference between the two
  // runs.
  opt.gazetteers = false;
  ASSERT_EQ(Run(opt, out, err), 0) << err;
  EXPECT_EQ(out.find("gazetteer:"), std::string::npos) << out;
}

// lite-v1 runs the named-entity sidecar beside the rules: the name model's
// scores are lowered while it is attached, so the output differs from
// instant-v1's (the default); a missing model folder (said on standard
// error) runs the rules alone.
TEST_F(DetectCommand, LiteV1AddsTheNamedEntityModel) {
  DetectOptions opt;
  EXPECT_EQ(opt.model, "instant-v1");
  opt.model = "lite-v1";
  opt.input = Write("note.txt",
                    "Yesterday Margaret Quimbleworth met the mayor to discuss the new bridge.\n");
  std::string lite, instant, err;
  ASSERT_EQ(Run(opt, lite, err, true), 0) << err;
  EXPECT_NE(lite.find(R"("text":"Margaret Quimbleworth")"), std::string::npos) << lite;
  opt.model = "instant-v1";
  ASSERT_EQ(Run(opt, instant, err, true), 0) << err;
  EXPECT_NE(instant.find(R"("text":"Margaret Quimbleworth")"), std::string::npos) << instant;
  // Both runs find the name, so the difference lies elsewhere in the findings, such as the scores.
  EXPECT_NE(lite, instant);
  std::string out;

  opt.model = "lite-v1";
  const std::string empty = dir_.Join("no-model");
  // The folder exists but is empty; that too must count as a missing model.
  ASSERT_EQ(::mkdir(empty.c_str(), 0755), 0);
  ::setenv("VELISK_NER_MODEL", empty.c_str(), 1);
  // The code is kept and checked after the variable is unset, since a failed ASSERT returns at
  // once and would leave it set for later tests.
  const int rc = Run(opt, out, err, true);
  ::unsetenv("VELISK_NER_MODEL");
  ASSERT_EQ(rc, 0) << err;
  EXPECT_EQ(out.find(R"("source":"ner")"), std::string::npos) << out;
  // Compares the whole of standard error: the notice comes once, and the run still exits with 0.
  EXPECT_EQ(err, "velisk detect: named-entity model not found in " + empty + "; running rules-only\n");

  opt.model = "gliner";
  EXPECT_EQ(Run(opt, out, err, true), 2);
  EXPECT_EQ(err, "velisk detect: unknown model \"gliner\" (want lite-v1 or instant-v1)\n");
}

}  // namespace
}  // namespace velisk::app
