/*
 * Shared test helpers: a self-deleting temporary folder, whole-file byte I/O, a scan for leftover
 * .part files, and the per-program settings folders. The two settings folders are TempDirs in a
 * function-local static, made on first request and removed at program exit. UseTestConfigDirs
 * points the environment at them and installs a listener that checks after each test that the
 * environment still points there, fails the test if it does not, and restores it.
 */
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

bool RunningAsRoot() { return geteuid() == 0; }

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "amplora-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in the string's own buffer and creates the folder; a failure
    // throws, so a TempDir always has a path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Errors are swallowed so the destructor never throws.
    std::filesystem::remove_all(m_path, ec);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> PartFilesOf(const std::string& outputPath) {
    const std::filesystem::path output(outputPath);
    const std::string prefix = output.filename().string() + ".";
    std::vector<std::string> found;
    std::error_code ec;
    // An unreadable or missing folder sets ec and ends the loop at once, giving an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(output.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // The name must be exactly 11 longer than the prefix (six tag characters plus ".part"):
        // for x.png, "x.png.a1b2c3.part" passes, while "x.png.tmp.part" does not.
        if (name.size() != prefix.size() + 11 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 5, 5, ".part") != 0)
            continue;
        const std::string tag = name.substr(prefix.size(), 6);
        // Only lowercase letters and digits are accepted in the tag.
        if (tag.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string::npos)
            found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

namespace {
struct ConfigDirs {
    TempDir user, machine;
};
// Both folders are made on first use and outlive every test.
ConfigDirs& Dirs() {
    static ConfigDirs dirs;
    return dirs;
}
}  // namespace

const std::string& UserConfigDir() { return Dirs().user.Path(); }
const std::string& MachineConfigDir() { return Dirs().machine.Path(); }

namespace {

void PointAtTestConfigDirs() {
    setenv("XDG_CONFIG_HOME", UserConfigDir().c_str(), 1);
    setenv("AMPLORA_MACHINE_CONFIG_DIR", MachineConfigDir().c_str(), 1);
}

class ConfigDirsGuard : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        const char* user = std::getenv("XDG_CONFIG_HOME");
        const char* machine = std::getenv("AMPLORA_MACHINE_CONFIG_DIR");
        // Both variables must match exactly; if either is unset or changed, the test fails and
        // they are restored so that later tests stay isolated.
        if (user && user == UserConfigDir() && machine && machine == MachineConfigDir()) return;
        ADD_FAILURE() << "the test left the settings folders at '" << (user ? user : "<unset>") << "' and '"
                      << (machine ? machine : "<unset>") << "'";
        PointAtTestConfigDirs();
    }
};

}  // namespace

void UseTestConfigDirs() {
    // gtest takes ownership of the appended listener.
    PointAtTestConfigDirs();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ConfigDirsGuard);
}

}  // namespace testsupport
