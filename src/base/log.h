// Structured logging: a message and key/value attributes.
//
//   log::Info("velisk starting", {{"name", "velisk"}, {"version", version}});
//
// By default text lines at info and above go to standard error. Setup with
// dev = true switches to JSON lines with source positions at trace and above,
// to standard error and to "logs/velisk-<date-time>.json" in the application
// folder, with "latest.json" links to it there and in ".log" under the working
// folder. Secrets are never logged; personal values only at debug or below.
#pragma once

#include <functional>
#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace velisk::base::log {

enum class Level { kTrace = -8, kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

struct Attr {
  std::string key;
  Json value;
};

struct Options {
  bool dev = false;      // JSON lines at trace, with source positions and a file
  std::string app_dir;   // the application folder; its "logs" holds the file
  std::string work_dir;  // where ".log/latest.json" links to the file
};

// Replaces the output configuration; returns the error of creating the log
// file (logging to standard error goes on regardless).
Status Setup(const Options& options);
// Flushes and closes the log file.
void Close();

// Sends every formatted line to sink instead of the configured outputs
// (nullptr restores them); for tests. Lines carry no trailing newline.
void SetSinkForTest(std::function<void(Level, std::string_view line)> sink);

bool Enabled(Level level);
void Write(Level level, std::string_view msg, std::initializer_list<Attr> attrs,
           const std::source_location& loc);

inline void Trace(std::string_view msg, std::initializer_list<Attr> attrs = {},
                  const std::source_location& loc = std::source_location::current()) {
  Write(Level::kTrace, msg, attrs, loc);
}
inline void Debug(std::string_view msg, std::initializer_list<Attr> attrs = {},
                  const std::source_location& loc = std::source_location::current()) {
  Write(Level::kDebug, msg, attrs, loc);
}
inline void Info(std::string_view msg, std::initializer_list<Attr> attrs = {},
                 const std::source_location& loc = std::source_location::current()) {
  Write(Level::kInfo, msg, attrs, loc);
}
inline void Warn(std::string_view msg, std::initializer_list<Attr> attrs = {},
                 const std::source_location& loc = std::source_location::current()) {
  Write(Level::kWarn, msg, attrs, loc);
}
inline void Error(std::string_view msg, std::initializer_list<Attr> attrs = {},
                  const std::source_location& loc = std::source_location::current()) {
  Write(Level::kError, msg, attrs, loc);
}

}  // namespace velisk::base::log
