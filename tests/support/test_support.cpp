#include "tests/support/test_support.h"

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
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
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

namespace {
struct ConfigDirs {
    TempDir user, machine;
};
ConfigDirs& Dirs() {
    static ConfigDirs dirs;
    return dirs;
}
}  // namespace

const std::string& UserConfigDir() { return Dirs().user.Path(); }
const std::string& MachineConfigDir() { return Dirs().machine.Path(); }

}  // namespace testsupport
