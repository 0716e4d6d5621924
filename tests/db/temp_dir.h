// A fresh folder under the system temporary folder, removed afterwards.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace velisk::testing {

class TempDir {
 public:
  TempDir() {
    // The process id keeps parallel test programs apart, and the counter keeps folders within one
    // program apart.
    static std::atomic<int> seq{0};
    path_ = std::filesystem::temp_directory_path() /
            ("velisk-test-" + std::to_string(::getpid()) + "-" + std::to_string(seq++));
    // Process ids are reused, so a crashed run may have left this name behind.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the folder under its owner.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string Join(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace velisk::testing
