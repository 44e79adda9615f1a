// The archive's tools at the command line (--search, --reindex, --export):
// they read and write the archive and its catalogue, and need nothing of the
// engine, the window or the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/qt/Options.h"
#include "shell/qt/RunSettings.h"

namespace vorlan {

// The command line of main's arguments, read.
ParsedOptions ParseCommandLine(int argc, char** argv);
// The run's options as the program's parts take them.
AppOptions AppOptionsOf(const ProgramOptions& o);
// Why a run that reads pages from the network is refused: the stored proxy
// is none (one given with --proxy is checked with the options). "" if not.
std::string StoredProxyRefusal(const ProgramOptions& o, const AppOptions& options);

// What every run does first: the user's folders prepared, the help, the
// version or a refusal said, and the options checked. The exit status when
// the run ends there.
std::optional<int> StartRun(const ParsedOptions& parsed, const char* version);

bool IsArchiveTool(RunMode mode);
// Runs the tool of o.mode; its exit status.
int RunArchiveTool(const ProgramOptions& o, const AppOptions& options);

// When a page was archived, as the lists show it: "2026-12-22 05:10", local
// time (the Archived Pages dialog declares it too).
std::string ArchivedDate(std::int64_t seconds);
// A link the archive tools leave out, said where the user sees it.
void TellSkipped(const std::string& message);

}  // namespace vorlan
