// Fixtures of the resize-engine tests: free-standing setting sets built from
// the product's row tables, a capture of the toolkit's message output, and a
// fixture that empties the method registry after each test and gives it
// fresh settings folders.
#pragma once

#include <gtest/gtest.h>
#include <wx/msgout.h>

#include <memory>

#include "common/resamplers/filterregistry.h"
#include "tests/common/test_doubles.h"
#include "tests/libs/wxkr/settings_fixture.h"

// A set of values, one per row, each on with the given number.
class RowSettings : public apMethodSettings {
public:
    RowSettings(const FilterSettingInfo* rows, int count, float value = 0.0f) {
        for (int i = 0; i < count; ++i)
            AppendValue(new apMethodSettingValue(rows + i, value, kSettingOn));
    }
};

// Collects what the command-line parser reports instead of printing it.
class CapturedMessages : public wxMessageOutput {
public:
    CapturedMessages() : m_previous(wxMessageOutput::Set(this)) {}
    ~CapturedMessages() override { wxMessageOutput::Set(m_previous); }
    void Output(const wxString& text) override { messages += text; }

    wxString messages;

private:
    wxMessageOutput* m_previous;
};

class EngineTest : public SettingsTest {
protected:
    void TearDown() override {
        DestroyFilters();
        SettingsTest::TearDown();
    }

    // Registers a test method with the product configuration, as start-up does.
    testdoubles::TestMethod* Register(testdoubles::MethodSpec spec = {}) {
        auto* method = new testdoubles::TestMethod(std::move(spec));
        std::unique_ptr<wxConfigBase> config(GetProductConfig(false));
        RegisterFilter(method, config.get());
        return method;
    }
    std::string ProductFile() const { return UserFile("Amplora Pro 3"); }
};
