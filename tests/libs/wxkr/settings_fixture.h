// A fixture that gives each test its own user and machine settings folders
// and this product's application facts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "libs/wxkr/appinfo.h"
#include "libs/wxkr/settings.h"
#include "tests/support/test_support.h"

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* user = std::getenv("XDG_CONFIG_HOME");
        const char* machine = std::getenv("AMPLORA_MACHINE_CONFIG_DIR");
        m_oldUser = user ? user : "";
        m_oldMachine = machine ? machine : "";
        setenv("XDG_CONFIG_HOME", m_user.Path().c_str(), 1);
        setenv("AMPLORA_MACHINE_CONFIG_DIR", m_machine.Path().c_str(), 1);
        m_previousInfo = SetApplicationInfo(&m_info);
        UseProductKey("");
        m_set = true;
    }
    // gtest tears down a test whose SetUp skipped before reaching this one:
    // restoring nothing then keeps the folders of the test program in place
    // (an empty XDG_CONFIG_HOME would send later tests to the real ~/.config).
    void TearDown() override {
        if (!m_set) return;
        m_set = false;
        UseProductKey("");
        SetApplicationInfo(m_previousInfo);
        setenv("XDG_CONFIG_HOME", m_oldUser.c_str(), 1);
        setenv("AMPLORA_MACHINE_CONFIG_DIR", m_oldMachine.c_str(), 1);
    }

    // Sets the product key name and sub-path as the application does.
    void UseProductKey(const wxString& name, const wxString& subPath = wxString()) {
        krSettingsTable table(kMainWindowSettingKeys, kMainWindowSettingCount, name, subPath);
    }

    std::string UserFile(const std::string& key, const std::string& vendor = "Halvaro") const {
        return m_user.Path() + "/" + vendor + "/" + key + ".conf";
    }
    std::string MachineFile(const std::string& key, const std::string& vendor = "Halvaro") const {
        return m_machine.Path() + "/" + vendor + "/" + key + ".conf";
    }
    static void Put(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFileBytes(path, text);
    }
    // Puts a symbolic link to target at path, as a dotfile manager does.
    static void Link(const std::string& target, const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::create_symlink(target, path);
    }
    static std::string Get(const std::string& path) {
        return std::filesystem::exists(path) ? testsupport::ReadFileBytes(path) : std::string("<none>");
    }

    testsupport::TempDir m_user, m_machine;
    StaticApplicationInfo m_info;

private:
    std::string m_oldUser, m_oldMachine;
    const ApplicationInfo* m_previousInfo = nullptr;
    bool m_set = false;
};
