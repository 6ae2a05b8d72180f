#include <gtest/gtest.h>

#include <sys/stat.h>

#include "libs/wxkr/settings.h"
#include "tests/libs/wxkr/settings_fixture.h"

namespace {

using std::string;

class MigrationTest : public SettingsTest {
protected:
    // Path of a key under the old vendor name, beside the one UserFile gives for the default
    // vendor.
    std::string OldUserFile(const std::string& key) const { return UserFile(key, "Karvell"); }
};

TEST_F(MigrationTest, CopiesOnceAndNeverOverwrites) {
    const string old = "; kept as written\nWidth=3\n[Custom presets]\nSoft=-s 1\n";
    Put(OldUserFile("Amplora Pro 3"), old);
    Put(OldUserFile("Common"), "Language=de_DE\n");
    Put(OldUserFile("Tindrow"), "");  // nothing to copy

    MigrateVendorSettings();
    EXPECT_EQ(Get(UserFile("Amplora Pro 3")), old);
    EXPECT_EQ(Get(OldUserFile("Amplora Pro 3")), old);  // the old key stays
    EXPECT_EQ(Get(UserFile("Common")), "Language=de_DE\n");
    // An empty old file creates no new file at all.
    EXPECT_EQ(Get(UserFile("Tindrow")), "<none>");
    // The language is read from the copied Common key rather than from the default.
    EXPECT_EQ(ReadLanguageSetting("en_US"), "de_DE");

    // The new settings change; running again copies nothing over them.
    EXPECT_TRUE(WriteProductString("Width", "4"));
    // Snapshot after the product's own write, so the second run can be shown to leave it alone.
    const string changed = Get(UserFile("Amplora Pro 3"));
    MigrateVendorSettings();
    EXPECT_EQ(Get(UserFile("Amplora Pro 3")), changed);
}

TEST_F(MigrationTest, ExistingNewKeyIsLeftAlone) {
    Put(OldUserFile("Amplora Pro 3"), "Width=3\n");
    Put(UserFile("Amplora Pro 3"), "Width=9\n");
    // Key names are case-sensitive file names: another spelling is another key.
    Put(OldUserFile("amplora pro 4"), "Width=1\n");
    MigrateVendorSettings();
    EXPECT_EQ(Get(UserFile("Amplora Pro 3")), "Width=9\n");
    // The differently cased old key gives nothing to the new key spelt with capitals.
    EXPECT_EQ(Get(UserFile("Amplora Pro 4")), "<none>");
}

TEST_F(MigrationTest, InstallationOnlyKeyGivesItsFolderToTheNextName) {
    // Product 8 lists its current key name first, then older names; product 30 has a single name.
    m_info.products = {{8, {"Amplora Pro 3", "Amplora 3 Pro", "Amplora Pro"}},
                       {30, {"Single"}}};
    Put(OldUserFile("Amplora 3 Pro"), "InstallationDir=/opt/old\n[Sub]\nx=1\n");
    Put(OldUserFile("Amplora Pro"), "Width=3\n");
    // With one name only, an installation record is copied like any key.
    Put(OldUserFile("Single"), "InstallationDir=/opt/single\n");

    MigrateVendorSettings();
    // The current key is built from "Amplora Pro" (Width) plus the folder recorded under "Amplora
    // 3 Pro", and no file is made for the intermediate name.
    const string copied = Get(UserFile("Amplora Pro 3"));
    EXPECT_NE(copied.find("Width=3"), string::npos) << copied;
    EXPECT_NE(copied.find("InstallationDir=/opt/old"), string::npos) << copied;
    EXPECT_EQ(Get(UserFile("Amplora 3 Pro")), "<none>");
    EXPECT_EQ(Get(UserFile("Single")), "InstallationDir=/opt/single\n");
}

TEST_F(MigrationTest, RecordedFolderNeverReplacesTheCopiedOne) {
    m_info.products = {{8, {"Amplora Pro 3", "Older", "Oldest"}}};
    Put(OldUserFile("Older"), "InstallationDir=/opt/older\n");
    Put(OldUserFile("Oldest"), "InstallationDir=/opt/oldest\nWidth=2\n");
    MigrateVendorSettings();
    // Older holds only a folder, so it defers to Oldest, whose text arrives unchanged, with its
    // own folder rather than /opt/older.
    EXPECT_EQ(Get(UserFile("Amplora Pro 3")), "InstallationDir=/opt/oldest\nWidth=2\n");
}

TEST_F(MigrationTest, PrintProgramSubkeyIsRenamedInBothBranches) {
    Put(UserFile("Folioset"), "[Karvell]\nPaper=A4\n");
    Put(MachineFile("Folioset"), "[Karvell]\nPaper=Letter\n[Halvaro]\nKeep=1\n");
    MigrateVendorSettings();
    // In the user file the old subkey becomes the new one, and its values come along.
    EXPECT_EQ(Get(UserFile("Folioset")), "[Halvaro]\nPaper=A4\n");
    // An existing new subkey is never overwritten.
    EXPECT_EQ(Get(MachineFile("Folioset")), "[Karvell]\nPaper=Letter\n[Halvaro]\nKeep=1\n");
}

TEST_F(MigrationTest, MachineBranchNeedsWriteAccess) {
    const string missing = m_machine.File("missing");
    setenv("AMPLORA_MACHINE_CONFIG_DIR", missing.c_str(), 1);
    MigrateVendorSettings();
    struct stat st;
    // The missing machine folder is not created when the migration runs.
    EXPECT_NE(stat(missing.c_str(), &st), 0);
    // The user branch still gets its vendor folder.
    EXPECT_EQ(stat((m_user.Path() + "/Halvaro").c_str(), &st), 0);
}

TEST_F(MigrationTest, ReadOnlyMachineFolderIsLeftUnchanged) {
    // Root ignores the 0555 mode, so the test would prove nothing there.
    SKIP_IF_ROOT();
    Put(MachineFile("Folioset"), "[Karvell]\nPaper=Letter\n");
    chmod(m_machine.Path().c_str(), 0555);
    MigrateVendorSettings();
    chmod(m_machine.Path().c_str(), 0755);
    EXPECT_EQ(Get(MachineFile("Folioset")), "[Karvell]\nPaper=Letter\n");
}

}  // namespace
