#pragma once

#include <atomic>

namespace trevolin::testing {

// A place GIO reaches by URI ("trevolin-stall:///name", no local path) whose server goes
// silent: a file can be opened there for writing, and every write waits until it is
// cancelled, as on a remote folder whose server stopped answering mid-copy. Registered with
// the process's GVfs on first use.
void registerStallingPlaces();
inline constexpr char kStallingScheme[] = "trevolin-stall";
// Writes waiting there now.
extern std::atomic<int> stalledWrites;

}  // namespace trevolin::testing
