// The one-time copy of settings that older installations left under the
// maker's former vendor key. Keys are configuration files, so "key exists"
// means the file exists (file names are case-sensitive), and a copy is the
// file's bytes, written only where no file is.
#include <wx/fileconf.h>
#include <wx/log.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "libs/wxkr/appinfo.h"
#include "libs/wxkr/configfiles.h"
#include "libs/wxkr/settings.h"

using configfiles::Branch;

namespace {

const wchar_t* const kFormerVendor = L"Karvell";
const wchar_t* const kInstallationDir = L"InstallationDir";

using Guard = std::lock_guard<std::recursive_mutex>;

// The installation folder found under a former name that held nothing else.
struct MigrationState {
    wxString installationDir;
};

// Reads a whole file; false when it cannot be read.
bool ReadAll(const std::string& path, std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// Creates a file that must not exist yet and fills it; a failed copy leaves
// no file behind.
bool CreateWithBytes(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        unlink(path.c_str());
        return false;
    }
    return true;
}

bool MayWrite(Branch branch) {
    return branch == Branch::User || CanWriteMachineSettings(true);
}

bool MigrateSettingsKey(const wxString& oldName, const wxString& newName, Branch branch,
                        bool severalNames, MigrationState& state) {
    if (!MayWrite(branch)) return false;
    if (!configfiles::IsValidKeyName(oldName) || !configfiles::IsValidKeyName(newName))
        return false;
    const std::string target = configfiles::KeyFile(branch, kSettingsVendor, newName);
    // Nothing is ever overwritten.
    if (configfiles::FileExists(target)) return false;
    const std::string source = configfiles::KeyFile(branch, kFormerVendor, oldName);
    if (!configfiles::FileExists(source)) return false;

    Guard guard(configfiles::Lock());
    configfiles::SharedFile* old = configfiles::Acquire(source);
    wxFileConfig& oldConfig = configfiles::Config(old);
    oldConfig.SetPath("/");
    const size_t values = oldConfig.GetNumberOfEntries();
    const bool empty = values == 0 && oldConfig.GetNumberOfGroups() == 0;
    bool onlyInstallation = false;
    if (!empty && severalNames && oldConfig.HasEntry(kInstallationDir) && values == 1) {
        onlyInstallation = true;
        wxString folder;
        if (oldConfig.Read(kInstallationDir, &folder)) state.installationDir = folder;
    }
    configfiles::Release(old);
    // A key that only records an installation is not copied; the next name
    // is tried.
    if (empty || onlyInstallation) return false;

    std::string bytes;
    if (!ReadAll(source, bytes) || !configfiles::MakeFolders(configfiles::VendorFolder(branch, kSettingsVendor)) ||
        !CreateWithBytes(target, bytes))
        return false;

    if (!state.installationDir.empty()) {
        configfiles::SharedFile* copy = configfiles::Acquire(target);
        wxFileConfig& config = configfiles::Config(copy);
        if (!config.HasEntry(wxString("/") + kInstallationDir) &&
            config.Write(wxString("/") + kInstallationDir, state.installationDir))
            configfiles::MarkDirty(copy);
        configfiles::Release(copy);
    }
    return true;
}

void MigrateProductSettings(const ProductInfo& product, Branch branch) {
    if (!MayWrite(branch) || product.registryNames.empty()) return;
    MigrationState state;
    const wxString& target = product.registryNames[0];
    const bool several = product.registryNames.size() > 1;
    for (const wxString& name : product.registryNames)
        if (MigrateSettingsKey(name, target, branch, several, state)) break;
}

void MigrateVendorBranch(Branch branch) {
    if (!MayWrite(branch)) return;
    if (!configfiles::MakeFolders(configfiles::VendorFolder(branch, kSettingsVendor))) return;
    // The settings copies are made for the user only; the machine-wide pass
    // makes sure the vendor folder exists and renames the print program's
    // subkey there.
    for (const ProductInfo& product : GetApplicationInfo().GetProductList())
        MigrateProductSettings(product, Branch::User);
    MigrationState state;
    MigrateSettingsKey("Common", "Common", Branch::User, false, state);

    const std::string printProgram = configfiles::KeyFile(branch, kSettingsVendor, "Folioset");
    if (!configfiles::FileExists(printProgram)) return;
    Guard guard(configfiles::Lock());
    configfiles::SharedFile* file = configfiles::Acquire(printProgram);
    wxFileConfig& config = configfiles::Config(file);
    config.SetPath("/");
    if (config.HasGroup(kFormerVendor) && config.RenameGroup(kFormerVendor, kSettingsVendor))
        configfiles::MarkDirty(file);
    configfiles::Release(file);
}

}  // namespace

bool CanWriteMachineSettings(bool quiet) {
    const std::string base = configfiles::BaseFolder(Branch::Machine);
    if (access(base.c_str(), W_OK | X_OK) == 0) return true;
    if (!quiet) wxLogSysError("Can't write machine-wide settings in '%s'", wxString::FromUTF8(base));
    return false;
}

void MigrateVendorSettings() {
    // Steps that cannot open, create or copy a key are skipped silently.
    wxLogNull quiet;
    MigrateVendorBranch(Branch::User);
    MigrateVendorBranch(Branch::Machine);
}
