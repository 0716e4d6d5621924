// Tabular reading: CSV parse speed; SQL dump parse + encode speed and peak
// memory on a generated 200 MB dump; XLSX read of 100,000 x 20 cells beside
// openpyxl's read-only mode on the same file, in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/file.h"
#include "base/json.h"
#include "base/process.h"
#include "peak_memory.h"
#include "tabular/csv.h"
#include "tabular/sql_dump.h"
#include "tabular/xlsx_reader.h"

namespace {

using namespace velisk;

using bench::PeakMiB;
using bench::ResetPeak;
using bench::RssMiB;

// Lies in the build tree and is not removed afterwards, so large inputs are generated once and
// reused by later runs.
std::string DataDir() {
  std::string dir = std::string(VELISK_BINARY_DIR) + "/bench-data";
  std::filesystem::create_directories(dir);
  return dir;
}

// Every record ends with a quoted field that contains doubled quotes, a comma and a CRLF, so the
// parser must not split fields or records on those characters alone.
std::string MakeCSV(size_t rows) {
  std::string out = "id,name,email,city,note\n";
  for (size_t i = 0; i < rows; ++i) {
    out += std::to_string(i) + ",Person " + std::to_string(i) + ",p" + std::to_string(i) +
           "@example.org,Lund,\"said \"\"hi\"\", then left\r\nquietly\"\n";
  }
  return out;
}

void BM_CSVParse(benchmark::State& state) {
  const std::string data = MakeCSV(200000);
  for (auto _ : state) {
    auto doc = tabular::parseCSVBytes(data, false);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_CSVParse)->Unit(benchmark::kMillisecond);

// A mysqldump-like dump of about `bytes` bytes.
std::string MakeDump(size_t bytes) {
  // The name carries only the size in MiB, such as dump-200m.sql for 200 << 20. An existing file
  // is returned unchecked, so after changing the generated content, delete the old file.
  std::string path = DataDir() + "/dump-" + std::to_string(bytes >> 20) + "m.sql";
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path + ".tmp", std::ios::binary);
  out << "-- MySQL dump 10.13\n/*!40101 SET NAMES utf8mb4 */;\n"
         "CREATE TABLE `people` (\n  `id` int NOT NULL,\n  `name` varchar(100),\n"
         "  `email` varchar(100),\n  `city` varchar(50),\n  `amount` decimal(10,2),\n"
         "  `note` text,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\n";
  size_t written = 0;
  size_t id = 0;
  // Whole statements of 500 rows are written until the target is reached, so the file overshoots
  // by less than one statement plus the header.
  while (written < bytes) {
    std::string stmt = "INSERT INTO `people` VALUES ";
    for (int t = 0; t < 500; ++t, ++id) {
      if (t) stmt += ',';
      // The doubled backslashes put SQL escapes in the file, a backslash before the quote and
      // before the n, so the parser has escapes to decode.
      stmt += "(" + std::to_string(id) + ",'Person O\\'Name " + std::to_string(id) + "','p" +
              std::to_string(id) + "@example.org','Lund'," + std::to_string(id % 100000) +
              ".25,'line one\\nline two')";
    }
    stmt += ";\n";
    out << stmt;
    written += stmt.size();
  }
  out.close();
  // The final name appears only once writing is over, so an interrupted run can't leave a partial
  // dump that later runs would reuse.
  std::filesystem::rename(path + ".tmp", path);
  return path;
}

void BM_SQLParseEncode(benchmark::State& state) {
  const std::string path = MakeDump(200u << 20);
  const double file_mib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  double peak = 0, base = 0;
  for (auto _ : state) {
    // The peak is reset before the baseline is read, so that peak minus base is the growth during
    // this pass alone.
    ResetPeak();
    base = RssMiB();
    auto doc = tabular::parseSQLDump(path);
    if (!doc) {
      state.SkipWithError(doc.error().message().c_str());
      return;
    }
    size_t encoded = 0;
    // Encodes one replacement for each replaceable value. Its quote and newline need escaping, and
    // summing the sizes keeps the work from being optimized away.
    for (const auto& [name, rows] : doc->SQL->TableSpans) {
      for (const auto& row : rows) {
        for (const tabular::sqlSpan& s : row) {
          if (tabular::Replaceable(s))
            encoded += doc->SQL->EncodeSQLValue(s, "Jane O'Roe\n").size();
        }
      }
    }
    benchmark::DoNotOptimize(encoded);
    peak = PeakMiB();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_mib * (1 << 20)));
  state.counters["file_MiB"] = file_mib;
  state.counters["peak_MiB"] = peak - base;
  state.counters["peak_per_file"] = (peak - base) / file_mib;
}
BENCHMARK(BM_SQLParseEncode)->Unit(benchmark::kMillisecond)->Iterations(1);

struct PythonResult {
  bool ok = false;
  std::string out;
};
// Runs the helper script with these arguments and collects its standard output. If the process
// can't start, the result keeps its defaults: not ok and empty.
PythonResult Workbooks(std::vector<std::string> args) {
  args.insert(args.begin(), VELISK_SOURCE_DIR "/tests/fixtures/tabular/workbooks.py");
  base::ProcessOptions opt;
  opt.path = "/usr/bin/python3";
  opt.args = std::move(args);
  opt.stdout_mode = base::Stdio::kPipe;
  auto p = base::Process::Start(opt);
  PythonResult r;
  if (!p) return r;
  char buf[4096];
  // Output is drained to its end before Wait, as a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read((*p)->stdout_fd(), buf, sizeof buf)) > 0;) r.out.append(buf, n);
  r.ok = (*p)->Wait().Success();
  return r;
}

void BM_XLSXRead(benchmark::State& state) {
  std::string path = DataDir() + "/cells-100k-20.xlsx";
  // The workbook is generated only when absent, since the second condition is not evaluated for an
  // existing file.
  if (!std::filesystem::exists(path) && !Workbooks({"big", path, "100000", "20"}).ok) {
    state.SkipWithError("workbooks.py big failed (python3-openpyxl installed?)");
    return;
  }
  double peak = 0, base = 0, seconds = 0;
  for (auto _ : state) {
    ResetPeak();
    base = RssMiB();
    // Timed by hand because the speedup below needs the duration as a number; it holds the last
    // pass.
    auto start = std::chrono::steady_clock::now();
    auto doc = tabular::parseXLSX(path);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!doc) {
      state.SkipWithError(doc.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc);
    peak = PeakMiB();
  }
  state.counters["peak_MiB"] = peak - base;
  // Runs after the loop, so the Python process adds nothing to the benchmark's own time. If it
  // fails or prints no valid JSON, the comparison counters are simply left out.
  auto py = Workbooks({"time", path});
  auto j = base::ParseJson(py.out);
  if (py.ok && j) {
    double py_seconds = base::GetDouble(*j, "seconds");
    state.counters["openpyxl_s"] = py_seconds;
    // Converts KiB to MiB but subtracts no baseline, unlike peak_MiB above, so the two memory
    // figures are not directly comparable.
    state.counters["openpyxl_peak_MiB"] = base::GetDouble(*j, "max_rss_kib") / 1024.0;
    // Above 1 means this reader is faster: 6 s against 0.5 s gives 12.
    state.counters["speedup_vs_openpyxl"] = py_seconds / seconds;
  }
}
BENCHMARK(BM_XLSXRead)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
