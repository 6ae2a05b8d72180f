// Helpers shared by every test program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// True when the tests run with root rights, where permission checks do not apply.
bool RunningAsRoot();

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path of a name inside the folder.
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Writes bytes to a file, replacing it; reads a whole file back.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

// The ".part" files a save left next to the output path: names of the form
// "<output name>.<6 characters>.part" in the output's folder, sorted.
std::vector<std::string> PartFilesOf(const std::string& outputPath);

// The folders the test programs point the settings store at (created once per
// program, so no test ever touches the real configuration).
const std::string& UserConfigDir();
const std::string& MachineConfigDir();
// Points the settings store at those folders and fails any test that leaves
// it pointing elsewhere: the tests after it would read and write the real
// settings. Called by the test mains before the tests run.
void UseTestConfigDirs();

}  // namespace testsupport

// Skips a test whose outcome depends on file permissions when running as root.
#define SKIP_IF_ROOT()                                                        \
    do {                                                                      \
        if (::testsupport::RunningAsRoot())                                   \
            GTEST_SKIP() << "permission checks do not apply to root";        \
    } while (0)
