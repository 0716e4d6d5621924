// The generator script: one JavaScript text, embedded in the executable,
// that publishes the global veliskFaker when run.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "base/error.h"
#include "js/interpreter.h"

namespace velisk::synthetic {

// The script text; begins "(()=>{" and ends "})();\n".
std::string_view GeneratorScript();

// The script compiled once per process, for every interpreter that runs it.
js::CompiledScript& GeneratorBundle();

// Runs the script in an interpreter that the caller owns and checks that
// veliskFaker exists. Nothing is seeded and no locale is set.
base::Status LoadFakerBridge(js::Scope& scope);

// Calls the member name of veliskFaker (read afresh) with `this` undefined.
// "faker-js <name> bridge missing" when it is not a function.
base::Result<js::Value> callBridge(js::Scope& scope, std::string_view name,
                                   std::span<const js::Value> args);
inline base::Result<js::Value> callBridge(js::Scope& scope, std::string_view name,
                                          std::initializer_list<js::Value> args) {
  return callBridge(scope, name, std::span<const js::Value>(args.begin(), args.size()));
}

}  // namespace velisk::synthetic
