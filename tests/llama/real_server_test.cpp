// Built only with -DVELISK_REAL_LLAMA_SERVER=<path of a real llama-server>
// (see scripts/build-llama-server); label "real-llama". No model weights
// can be had here, so this checks that the real program takes the
// supervisor's exact arguments and that its failure reaches us with its log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file.h"
#include "llama/runtime.h"

namespace velisk::llama {
namespace {

namespace fs = std::filesystem;

TEST(RealLlamaServer, TakesTheSupervisorsArgumentsAndReportsABadModel) {
  fs::path dir = fs::temp_directory_path() / ("velisk-real-llama-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "bad.gguf") << "this is not a model";
  std::ofstream(dir / "bad-mmproj.gguf") << "nor a projector";
  auto rt = Runtime::NewWithMmproj(VELISK_REAL_LLAMA_SERVER, (dir / "bad.gguf").string(),
                                   (dir / "bad-mmproj.gguf").string());
  auto st = rt->Start(base::Background(), (dir / "app").string());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message().rfind("llama-server exited ", 0), 0u) << st.error().message();
  EXPECT_NE(st.error().message().find("log tail:\n"), std::string::npos);
  std::string log = base::ReadFile((dir / "app" / "llama-server.log").string()).value_or("");
  EXPECT_EQ(log.find("invalid argument"), std::string::npos) << log;
  EXPECT_FALSE(rt->IsAlive());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velisk::llama
