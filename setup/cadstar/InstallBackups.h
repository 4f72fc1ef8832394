#pragma once
// Install backups: before an install or removal changes an instance, a new
// folder "InstallBackups/native11-<run id>" records who ran it where, the
// CADSTAR executable with its digest, the plan's Before and After snapshots
// of both scopes as receipts, the marker before and after, and the other
// profiles' ownership; every record has a ".sha256" companion.  From these
// records the rollback restores the instance (refusing anything somebody
// else changed since), and a later install finds the proof that lets it
// restore what an earlier removal changed.  Failures throw
// std::runtime_error with a fixed sentence.

#include <optional>
#include <string>
#include <string_view>

#include "setup/cadstar/ActivationMarker.h"

namespace cadstar_setup {

constexpr const char* kBackupsFolderName = "InstallBackups";
constexpr const char* kBackupPrefix = "native11-";

std::string InstallBackupsFolder();

void WriteRecordFile(const std::string& directory, const std::string& name, std::string_view bytes);
std::string ReadRecordFile(const std::string& directory, const std::string& name);

void WriteInstallBackup(const std::string& directory, const PreparedOperation& operation);
PreparedOperation LoadRecovery(const std::string& directory);
void RollBackInstance(const PreparedOperation& operation, const std::string& directory);

std::optional<cadstar::NativePlan> FindToolbarRestorationProof(const cadstar::HostInstance& instance,
                                                              const cadstar::ValueSnapshot& menu,
                                                              const cadstar::ValueSnapshot& toolbar);

}  // namespace cadstar_setup
