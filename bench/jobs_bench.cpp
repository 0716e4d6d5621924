// The whole-document job without a model, on the local detector with a
// real SQLite store.
//
// BM_JobText5MB: a 5 MB text holding 2,000 distinct names, from extraction
// to the document row; "overhead_ms" is the job's time outside detection
// (extraction, passes, Replacer, rewrite, hash, row, report).
//
// BM_JobFormat/<format>: the whole job on a large input built here: a PDF
// of 300 pages, an XLSX of 100,000 member rows (made by the system's openpyxl), an SQL
// dump of VELISK_BENCH_SQL_MB megabytes (default 20). Counters give the
// seconds, the peak resident memory and the milliseconds spent in each
// stage the job reported ("<stage>_ms", from one stage event to the next).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "base/context.h"
#include "db/db.h"
#include "engine/engines.h"
#include "jobs/job.h"
#include "jobs/store_sink.h"
#include "lite/engine.h"
#include "peak_memory.h"
#include "store/store.h"

namespace {

using namespace velisk;
namespace fs = std::filesystem;

const char* kGiven[] = {"Ana",   "Jonas", "Marta", "Lukas", "Sofia",
                        "Pablo", "Elena", "Tomas", "Clara", "Mateo"};
const char* kFamily[] = {"Ruiz",   "Weber", "Garcia", "Novak", "Lindqvist",
                         "Moreau", "Rossi", "Keller", "Silva", "Horvat"};

// The decimal digits of n choose the parts, so names are distinct for n below 26,000. For n = 1234
// the 4 gives "Sofia", the 1 gives "B", the 3 "Novak" and the 2 "Garcia": "Sofia B. Novak-Garcia".
std::string Person(int n) {
  return fmt::format("{} {}. {}-{}", kGiven[n % 10], static_cast<char>('A' + n / 1000 % 26),
                     kFamily[(n / 10) % 10], kFamily[(n / 100) % 10]);
}

std::string Corpus(size_t bytes, int names) {
  std::string text;
  text.reserve(bytes + 200);
  for (int i = 0; text.size() < bytes; ++i) {
    // The names come round in turn. A round adds about 150 bytes, so in 5 MB each of 2,000 names
    // occurs well over ten times.
    const int n = i % names;
    text += fmt::format("On the {}th the committee met with {} to review file {}. ", i % 28 + 1,
                        Person(n), n);
    text += "The minutes were read, the budget was approved and the next meeting set.\n";
  }
  return text;
}

// A PDF of pages, each 40 lines of Helvetica naming people, e-mail
// addresses and phone numbers.
void WritePdf(const std::string& path, int pages) {
  // An object's number is its index plus one: the catalog is 1, the page tree 2 and the font 3.
  // The page tree stays empty until the pages are known, but its place must be taken now, because
  // the other objects refer to it by number.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    // The ' operator moves down by the leading of 14 before it shows its string, so the first line
    // sits at 776 and the fortieth at 790 - 40 × 14 = 230, still on the page.
    std::string content = "BT /F1 10 Tf 14 TL 56 790 Td\n";
    for (int l = 0; l < 40; ++l) {
      const int n = p * 40 + l;
      content += fmt::format("({} wrote to m{}@example.org and called +44 113 496 {:04d}.) '\n",
                             Person(n % 3000), n % 3000, n % 10000);
    }
    content += "ET";
    // Two objects are added per page, the page and then its content, so the content's number is
    // page + 1. The first page is object 4 with content 5. Pushing them in another order would
    // break the reference.
    const size_t page = objects.size() + 1;
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R "
        ">> >> /Contents {} 0 R >>",
        page + 1));
    objects.push_back(
        fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    kids += fmt::format("{} 0 R ", page);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset must be taken before the object is appended, since the cross-reference table
    // points to the first byte of each object.
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const size_t xref = pdf.size();
  // The table has one entry more than there are objects, for the free entry 0. Each entry must be
  // exactly 20 bytes long, which is why a space stands before the newline.
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (size_t o : offsets) pdf += fmt::format("{:010d} 00000 n \n", o);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     objects.size() + 1, xref);
  std::ofstream(path, std::ios::binary) << pdf;
}

// A member list: number, first and last name, e-mail, phone, city, joined.
void WriteXlsx(const std::string& path, int rows) {
  // The path is placed between single quotes in the script, so it must not contain one. The
  // write-only workbook streams its rows, which keeps Python from holding all of them in memory.
  const std::string script = fmt::format(
      "import openpyxl, datetime\n"
      "g={} ; f={}\n"
      "wb=openpyxl.Workbook(write_only=True); ws=wb.create_sheet('Members')\n"
      "ws.append(['member_no','first_name','last_name','email','phone','city','joined'])\n"
      "for i in range({}):\n"
      "  ws.append(['M-%d'%(100000+i), g[i%10], f[i//10%10]+'-'+f[i//100%10], "
      "'m%d@example.org'%i, '+44 113 496 %04d'%(i%10000), 'Leeds', "
      "datetime.date(2000+i%20, i%12+1, i%28+1)])\n"
      "wb.save('{}')\n",
      "['Ana','Jonas','Marta','Lukas','Sofia','Pablo','Elena','Tomas','Clara','Mateo']",
      "['Ruiz','Weber','Garcia','Novak','Lindqvist','Moreau','Rossi','Keller','Silva','Horvat']",
      rows, path);
  const std::string py = path + ".py";
  std::ofstream(py) << script;
  // When the script fails, any partial workbook is removed, so that the existence check in
  // BM_JobFormat catches it.
  if (std::system(("/usr/bin/python3 '" + py + "'").c_str()) != 0) fs::remove(path);
}

// A portable dump of members and their orders, about mb megabytes.
void WriteSql(const std::string& path, int mb) {
  std::ofstream out(path, std::ios::binary);
  out << "CREATE TABLE members (id INT PRIMARY KEY, first_name VARCHAR(40), last_name "
         "VARCHAR(60), email VARCHAR(80), phone VARCHAR(30), city VARCHAR(40));\n"
         "CREATE TABLE orders (id INT PRIMARY KEY, member_id INT, note VARCHAR(200));\n";
  const size_t limit = static_cast<size_t>(mb) << 20;
  size_t written = 0;
  // Only whole blocks of 500 members and 100 orders are written, so the file may pass the limit by
  // up to one block and ends with a complete statement.
  for (int block = 0; written < limit; ++block) {
    std::string s = "INSERT INTO members (id, first_name, last_name, email, phone, city) VALUES\n";
    for (int r = 0; r < 500; ++r) {
      const int i = block * 500 + r;
      s += fmt::format("({}, '{}', '{}-{}', 'm{}@example.org', '+44 113 496 {:04d}', 'Leeds'){}\n",
                       i, kGiven[i % 10], kFamily[i / 10 % 10], kFamily[i / 100 % 10], i, i % 10000,
                       r == 499 ? ";" : ",");
    }
    s += "INSERT INTO orders (id, member_id, note) VALUES\n";
    for (int r = 0; r < 100; ++r) {
      const int i = block * 100 + r;
      // Each order refers to a member of its own block, so the reference always exists: in block
      // 2, row 3 is order 203 for member 1015, and that block holds members 1000 to 1499.
      s += fmt::format("({}, {}, 'Deliver to {} at the side door'){}\n", i, i * 5, Person(i % 3000),
                       r == 99 ? ";" : ",");
    }
    out << s;
    written += s.size();
  }
}

// Holds what a job needs: a scratch folder, the database, the store on it and the service. The
// process id in the folder's name keeps runs at the same time apart. Call Open before Run, and Run
// only if Open returned true.
struct Bench {
  fs::path dir = fs::temp_directory_path() / fmt::format("velisk-jobs-bench-{}", getpid());
  std::unique_ptr<db::DB> db;
  std::unique_ptr<store::Store> st;
  std::shared_ptr<const engine::Service> svc;

  bool Open(benchmark::State& state) {
    fs::create_directories(dir);
    auto opened = db::DB::Open(base::Background(), (dir / "velisk.db").string());
    if (!opened) {
      state.SkipWithError(opened.error().message().c_str());
      return false;
    }
    db = std::move(*opened);
    st = std::make_unique<store::Store>(*db);
    auto lite = lite::Engine::New("");
    auto detector =
        engine::NewLiteDetector(std::shared_ptr<const lite::Engine>(std::move(*lite)), "medium");
    svc = engine::LiteEngine(
        {.Store = std::make_shared<jobs::StoreSink>(*st), .Rewriter = jobs::DocumentRewriters()},
        detector);
    return true;
  }
  ~Bench() {
    // The store was built on the database, so it goes first. The database is closed before the
    // folder with its file is deleted.
    st.reset();
    db.reset();
    fs::remove_all(dir);
  }

  // One job per iteration; the last one's figures as counters.
  void Run(benchmark::State& state, const std::string& input) {
    using Clock = std::chrono::steady_clock;
    std::map<std::string, double> stageMs;
    std::string current = "starting";
    Clock::time_point mark;
    // An event marks the start of a stage, so the time since the last event is charged to the
    // stage that was current until now. With events A at 5 ms and B at 25 ms, "starting" gets 5
    // and A gets 20. A stage that comes again adds to its earlier time.
    engine::StageSink stage = [&](std::string_view s, std::string_view) {
      const Clock::time_point now = Clock::now();
      stageMs[current] += std::chrono::duration<double, std::milli>(now - mark).count();
      current = s;
      mark = now;
    };
    // Done once the input is built, so that the memory for making it does not count as the job's
    // peak.
    bench::ResetPeak();
    const double base = bench::RssMiB();
    jobs::Result last;
    for (auto _ : state) {
      // Cleared for each job, so the counters show the stages of the last one and not a sum.
      stageMs.clear();
      current = "starting";
      mark = Clock::now();
      auto res =
          jobs::AnonymizeInternal(*svc, base::Background(), input, "", "replacement", nullptr,
                                  stage, nullptr, (dir / "out").string(), false, false);
      // No further stage event follows the last stage, so this call closes it and books its time.
      stage("done", "");
      if (!res) {
        state.SkipWithError(res.error().message().c_str());
        return;
      }
      last = std::move(*res);
    }
    const auto& r = last.Report;
    state.counters["input_MB"] = static_cast<double>(fs::file_size(input)) / (1 << 20);
    state.counters["pairs"] = static_cast<double>(last.Mappings.size());
    state.counters["seconds"] = static_cast<double>(r.TotalMs) / 1000;
    state.counters["extract_ms"] = static_cast<double>(r.ExtractMs);
    state.counters["detect_ms"] = static_cast<double>(last.DetectMs);
    state.counters["rewrite_ms"] = static_cast<double>(r.RewriteMs);
    state.counters["total_ms"] = static_cast<double>(r.TotalMs);
    state.counters["overhead_ms"] = static_cast<double>(r.TotalMs - last.DetectMs);
    state.counters["leaks"] = static_cast<double>(last.LeaksRemaining);
    for (const auto& [name, ms] : stageMs) state.counters[name + "_ms"] = ms;
    state.counters["peak_MiB"] = bench::PeakMiB();
    state.counters["peak_over_start_MiB"] = bench::PeakMiB() - base;
  }
};

void BM_JobText5MB(benchmark::State& state) {
  Bench b;
  if (!b.Open(state)) return;
  const std::string input = (b.dir / "minutes.txt").string();
  // The temporary stream is closed at the end of the statement, so the job reads a complete file.
  // It lies in the scratch folder and goes with it.
  std::ofstream(input) << Corpus(5 << 20, 2000);
  b.Run(state, input);
}
BENCHMARK(BM_JobText5MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int SqlMB() {
  const char* v = std::getenv("VELISK_BENCH_SQL_MB");
  // An unset variable, text without a leading number, zero and negative values all give 20,
  // because atoi returns 0 where it finds no number.
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 20;
}

void BM_JobFormat(benchmark::State& state) {
  Bench b;
  if (!b.Open(state)) return;
  std::string input;
  switch (state.range(0)) {
    case 0:
      state.SetLabel("pdf, 300 pages");
      input = (b.dir / "minutes.pdf").string();
      WritePdf(input, 300);
      break;
    case 1:
      state.SetLabel("xlsx, 100k rows");
      input = (b.dir / "members.xlsx").string();
      WriteXlsx(input, 100000);
      break;
    default:
      state.SetLabel(fmt::format("sql, {} MB", SqlMB()));
      input = (b.dir / "members.sql").string();
      WriteSql(input, SqlMB());
      break;
  }
  // A failed XLSX script leaves no file behind, which is noticed here before a job is started on
  // it.
  if (!fs::exists(input)) {
    state.SkipWithError(("could not build " + input).c_str());
    return;
  }
  b.Run(state, input);
}
// The arguments 0, 1 and 2 choose the PDF, the XLSX and the SQL dump in the switch above. One
// iteration each, since a single job on inputs of this size takes long enough to measure.
BENCHMARK(BM_JobFormat)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
