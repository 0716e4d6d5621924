// Where a profile run's profile comes from: a profile stored in velisk.db
// (by name or id) or a profile file as the store's export writes it.
//
//   auto p = ResolveProfile(ctx, store, 1, 1, "Contracts");        // stored
//   auto f = ResolveProfile(ctx, store, 1, 1, "team/profile.json"); // a file
//
// Errors: "unknown profile %q" (no stored profile with that name or id),
// "profile file PATH: …" (unreadable, or not a profile document).
#pragma once

#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "engine/profile_config.h"
#include "store/store.h"

namespace velisk::jobs {

// A stored profile with its rules, its PII catalog and, when the run needs
// one, its primary dictionary (else the default dictionary).
base::Result<engine::ProfileConfig> ProfileConfigFromStore(const base::Context& ctx,
                                                           store::Store& st, int64_t userID,
                                                           int64_t orgID,
                                                           const store::Profile& profile);

// A profile document (JSON, version 1) read without touching the user's
// store: it is imported into a scratch database that is removed afterwards.
base::Result<engine::ProfileConfig> LoadProfileFile(const base::Context& ctx,
                                                    const std::string& path);

// An existing file, or an argument ending in ".json", is a profile file;
// anything else names a stored profile (its name, else its id).
base::Result<engine::ProfileConfig> ResolveProfile(const base::Context& ctx, store::Store& st,
                                                   int64_t userID, int64_t orgID,
                                                   const std::string& nameOrFile);

}  // namespace velisk::jobs
