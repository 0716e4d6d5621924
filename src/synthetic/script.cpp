/*
 * Embeds the generator script in the executable and gives access to its functions. The assembler
 * block places the bytes between two symbols, GeneratorBundle compiles that text, LoadFakerBridge
 * runs it in a scope, and callBridge then looks up and calls single members. A scope has to be
 * loaded before callBridge can find anything in it.
 */
#include "synthetic/script.h"

// The bundle built from data/synthetic/ lies in read-only data, NUL-ended.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    "velisk_generator_script_begin:\n"
    ".incbin \"" VELISK_GENERATOR_JS
    "\"\n"
    "velisk_generator_script_end:\n"
    ".byte 0\n"
    ".previous\n");

// Declared as arrays so that the names stand for addresses; their distance is the script's length,
// without the closing zero byte.
extern "C" const char velisk_generator_script_begin[];
extern "C" const char velisk_generator_script_end[];

namespace velisk::synthetic {

std::string_view GeneratorScript() {
  return std::string_view(
      velisk_generator_script_begin,
      static_cast<size_t>(velisk_generator_script_end - velisk_generator_script_begin));
}

js::CompiledScript& GeneratorBundle() {
  // Built on the first call; C++ makes concurrent first callers wait for the one construction.
  static js::CompiledScript bundle("velisk-generator.js", GeneratorScript());
  return bundle;
}

base::Status LoadFakerBridge(js::Scope& scope) {
  if (auto r = scope.Run(GeneratorBundle()); !r)
    return base::FailWrap("load faker-js bundle", r.error());
  auto bridge = scope.GetGlobal("veliskFaker");
  if (!bridge || scope.IsNullish(*bridge))
    return base::Fail("faker-js bridge missing after bundle load");
  return base::Ok();
}

base::Result<js::Value> callBridge(js::Scope& scope, std::string_view name,
                                   std::span<const js::Value> args) {
  auto bridge = scope.GetGlobal("veliskFaker");
  // A missing veliskFaker is turned into an undefined member, so both cases end in the same error.
  base::Result<js::Value> fn = bridge && !scope.IsNullish(*bridge)
                                   ? scope.Get(*bridge, name)
                                   : base::Result<js::Value>(scope.Undefined());
  if (!fn || !scope.IsFunction(*fn)) return base::Failf("faker-js {} bridge missing", name);
  return scope.Call(*fn, args);
}

}  // namespace velisk::synthetic
