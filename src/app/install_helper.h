// The install helper: the executable's second role, taken when its command
// line is exactly "--velisk-apply-update <transaction record>".
#pragma once

#include <string>

namespace velisk::app {

// True for a command line of exactly the flag and one path.
bool IsInstallHelperCall(int argc, char** argv);

// Runs the helper and returns the process exit status.
int RunInstallHelper(const std::string& txn_path);

}  // namespace velisk::app
