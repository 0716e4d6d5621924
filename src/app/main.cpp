// The velisk executable: the install helper when asked for exactly that,
// otherwise the command-line front of the application.
#include <unistd.h>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "app/anonymise_command.h"
#include "app/anonymise_text_command.h"
#include "app/detect_command.h"
#include "app/extract_command.h"
#include "app/install_helper.h"
#include "app/ocr_command.h"
#include "app/pdf_command.h"
#include "app/replace_command.h"
#include "app/restore_command.h"
#include "app/rewrite_command.h"
#include "app/rewrite_pdf_command.h"
#include "app/synth_command.h"
#include "app/tabular_command.h"
#include "base/log.h"

namespace {

// Only the exact value "1" turns dev on; unset, empty or "true" leaves it off.
velisk::base::log::Options LogOptions() {
  velisk::base::log::Options opt;
  const char* dev = std::getenv("VELISK_DEV");
  opt.dev = dev != nullptr && std::string(dev) == "1";
  return opt;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before logging and option parsing, so the helper's flag never reaches the parser, which
  // does not define it. The check requires argc to be 3, which makes argv[2] valid.
  if (velisk::app::IsInstallHelperCall(argc, argv)) {
    return velisk::app::RunInstallHelper(argv[2]);
  }
  (void)velisk::base::log::Setup(LogOptions());

  CLI::App app{"Velisk anonymises documents on this machine."};
  app.set_version_flag("--version", std::string("velisk ") + VELISK_VERSION);
  // Zero is allowed so that a bare call gets past the parser and reaches the help text below.
  app.require_subcommand(0, 1);
  velisk::app::AddDetectCommand(app);
  velisk::app::AddSynthCommand(app);
  velisk::app::AddOcrCommand(app);
  velisk::app::AddReplaceCommand(app);
  velisk::app::AddTabularCommand(app);
  velisk::app::AddPdfCommand(app);
  velisk::app::AddRewriteCommand(app);
  velisk::app::AddExtractCommand(app);
  velisk::app::AddAnonymiseTextCommand(app);
  velisk::app::AddAnonymiseCommand(app);
  velisk::app::AddRewritePdfCommand(app);
  velisk::app::AddRestoreCommand(app);

  // Subcommand callbacks run inside this macro. The RuntimeError they throw for a non-zero result
  // is caught here, and main returns its code, so the lines below are reached only after a
  // successful parse.
  CLI11_PARSE(app, argc, argv);
  if (app.get_subcommands().empty()) {
    std::fputs(app.help().c_str(), stdout);
  }
  return 0;
}
