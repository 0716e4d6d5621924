/*
 * Formats each record as one line and sends it to a sink, or to standard error and an optional
 * file. Settings live in one process-wide state behind a mutex. Write holds the lock through
 * filtering, formatting and output, so lines from different threads do not mix and neither Setup
 * nor Close can close the file during a write.
 */
#include "base/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "base/file.h"
#include "base/time.h"

namespace velisk::base::log {

namespace {

namespace fs = std::filesystem;

struct State {
  std::mutex mu;
  Level min = Level::kInfo;
  bool json = false;
  int file = -1;
  std::function<void(Level, std::string_view)> sink;
};

State& S() {
  // Never deleted, so static destructors can still log while the process exits.
  static State* s = new State();  // used until the process ends
  return *s;
}

const char* LevelName(Level l) {
  switch (l) {
    case Level::kTrace: return "TRACE";
    case Level::kDebug: return "DEBUG";
    case Level::kInfo: return "INFO";
    case Level::kWarn: return "WARN";
    case Level::kError: return "ERROR";
  }
  return "INFO";
}

// A text value, quoted when it holds spaces, quotes, '=' or controls.
void AppendText(std::string& out, const std::string& v) {
  // An empty value is quoted so that it shows as key="" rather than as nothing.
  bool quote = v.empty();
  // The unsigned type matters: as negative chars, UTF-8 bytes above 0x7F would pass the test
  // against ' ' and force quotes.
  for (unsigned char c : v) {
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7F) {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out += v;
    return;
  }
  // JSON escaping turns a line break into \n, which keeps the record on one line.
  out += DumpJson(Json(v));
}

std::string FormatText(Level level, std::string_view msg, std::initializer_list<Attr> attrs) {
  std::string line = "time=" + SystemClock().Now().Format() + " level=" + LevelName(level) + " msg=";
  AppendText(line, std::string(msg));
  for (const auto& a : attrs) {
    line += ' ';
    line += a.key;
    line += '=';
    // Strings are unwrapped first; dumping them would add quotes that AppendText then quotes
    // again.
    AppendText(line, a.value.is_string() ? a.value.get<std::string>() : DumpJson(a.value));
  }
  return line;
}

std::string FormatJson(Level level, std::string_view msg, std::initializer_list<Attr> attrs,
                       const std::source_location& loc) {
  // The ordered type keeps the fields in the sequence they are added here.
  OrderedJson j;
  j["time"] = SystemClock().Now().Format();
  j["level"] = LevelName(level);
  j["source"] = {{"function", loc.function_name()},
                 {"file", loc.file_name()},
                 {"line", loc.line()}};
  j["msg"] = std::string(msg);
  for (const auto& a : attrs) j[a.key] = a.value;
  return DumpJson(j);
}

void Link(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  // create_symlink fails when the name exists, so the old link goes first. Errors are dropped, and
  // logging continues without the link.
  fs::remove(link, ec);
  fs::create_symlink(target, link, ec);
}

}  // namespace

Status Setup(const Options& opt) {
  State& s = S();
  std::lock_guard lock(s.mu);
  if (s.file >= 0) ::close(s.file);
  // Stays -1 until the open below succeeds, so an early error return leaves standard error as the
  // only output.
  s.file = -1;
  s.json = opt.dev;
  s.min = opt.dev ? Level::kTrace : Level::kInfo;
  if (!opt.dev || opt.app_dir.empty()) return Ok();

  fs::path dir = fs::path(opt.app_dir) / "logs";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Failf("create log folder: {}", ec.message());
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  // UTC to the second; two setups within one second get the same name, and O_APPEND then adds to
  // that file.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  fs::path file = dir / (std::string("velisk-") + stamp + ".json");
  s.file = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (s.file < 0) return Fail(ErrnoError("open log file", errno));
  Link(file, dir / "latest.json");
  if (!opt.work_dir.empty()) {
    fs::path local = fs::path(opt.work_dir) / ".log";
    fs::create_directories(local, ec);
    if (!ec) Link(file, local / "latest.json");
  }
  return Ok();
}

void Close() {
  State& s = S();
  std::lock_guard lock(s.mu);
  if (s.file >= 0) {
    ::fsync(s.file);
    ::close(s.file);
  }
  s.file = -1;
}

void SetSinkForTest(std::function<void(Level, std::string_view)> sink) {
  State& s = S();
  std::lock_guard lock(s.mu);
  s.sink = std::move(sink);
}

bool Enabled(Level level) {
  State& s = S();
  std::lock_guard lock(s.mu);
  // A sink gets every level; this condition must stay in step with the one in Write.
  return s.sink || level >= s.min;
}

void Write(Level level, std::string_view msg, std::initializer_list<Attr> attrs,
           const std::source_location& loc) {
  State& s = S();
  std::lock_guard lock(s.mu);
  if (!s.sink && level < s.min) return;
  std::string line = s.json ? FormatJson(level, msg, attrs, loc) : FormatText(level, msg, attrs);
  if (s.sink) {
    // The sink runs with the lock held, so it must not call back into the logger: the mutex is not
    // recursive.
    s.sink(level, line);
    return;
  }
  line += '\n';
  (void)WriteAll(STDERR_FILENO, line);
  if (s.file >= 0) (void)WriteAll(s.file, line);
}

}  // namespace velisk::base::log
