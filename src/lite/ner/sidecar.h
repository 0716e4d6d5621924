// The named-entity sidecar: a separate local program that serves the
// named-entity model over HTTP on 127.0.0.1.
//
//   auto rt = StartSidecar(ctx, program, model_dir, 0.35);
//   if (rt) client = NewNERClient((*rt)->BaseURL(), 0.35);
//   ...
//   (*rt)->Stop();
//
// The program is started with "--model-dir DIR --port 0 --threshold T.TT"
// and announces its port with one line "VELISK_NER_READY port=N" on
// standard output. Its standard error is logged at debug level.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace velisk::base {
class Process;
}

namespace velisk::lite {

class SidecarRuntime {
 public:
  ~SidecarRuntime();  // stops the sidecar

  // "http://127.0.0.1:N", the port the sidecar announced.
  std::string BaseURL() const;
  int Port() const;

  // Kills the sidecar and waits up to 5 seconds for it to exit. Safe to call
  // any number of times, from any thread.
  void Stop();

  // True once the process has exited (on its own or after Stop).
  bool Exited() const;

  struct ExitEvent;

 private:
  friend base::Result<std::unique_ptr<SidecarRuntime>> StartSidecar(
      const base::Context&, const std::string&, const std::string&, double,
      std::chrono::milliseconds);
  SidecarRuntime() = default;

  mutable std::mutex mu_;
  std::shared_ptr<base::Process> cmd_;
  int port_ = 0;
  std::string base_url_;
  std::shared_ptr<ExitEvent> proc_done_;
};

// Starts the sidecar program and blocks until it is ready, fails, the
// context ends, or readiness_timeout passes. The program is run only from
// the given path.
base::Result<std::unique_ptr<SidecarRuntime>> StartSidecar(
    const base::Context& ctx, const std::string& program, const std::string& model_dir,
    double threshold, std::chrono::milliseconds readiness_timeout = std::chrono::seconds(60));

}  // namespace velisk::lite
