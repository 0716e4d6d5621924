/*
 * Recognises the update command line and answers it with a message on stderr and status 2, without
 * touching the given path.
 */
#include "app/install_helper.h"

#include <cstdio>
#include <cstring>

namespace velisk::app {

bool IsInstallHelperCall(int argc, char** argv) {
  return argc == 3 && std::strcmp(argv[1], "--velisk-apply-update") == 0;
}

int RunInstallHelper(const std::string& txn_path) {
  std::fprintf(stderr, "velisk: install helper: updates are not supported by this build (%s)\n",
               txn_path.c_str());
  return 2;
}

}  // namespace velisk::app
