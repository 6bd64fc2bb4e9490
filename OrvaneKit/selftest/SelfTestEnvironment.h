#pragma once

#include "app/Environment.h"
#include "app/Ports.h"
#include "platform/settings/MemorySettingsStore.h"

#include <filesystem>

namespace orvane::selftest {

// Ports for a controller that runs with nobody at the screen: every question is declined.
class DecliningPrompter final : public app::Prompter {
public:
    bool confirm(const std::string&, const std::string&, const std::string&) override { return false; }
    std::vector<std::filesystem::path> chooseFolders(const app::FolderChoice&) override { return {}; }
    std::optional<std::filesystem::path> chooseFile(const std::string&, const std::vector<std::string>&) override {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string&, const std::string&) override {
        return std::nullopt;
    }
};

// Speech recognition switched off: never authorised, no locale.
class SpeechOff final : public app::SpeechService {
public:
    app::SpeechAuthorization status() const override { return app::SpeechAuthorization::denied; }
    void requestAuthorization(std::function<void(app::SpeechAuthorization)> answer) override {
        answer(app::SpeechAuthorization::denied);
    }
    std::vector<std::string> onDeviceLocales() const override { return {}; }
};

// A desktop that opens, reveals and holds nothing.
class IdleDesktop final : public app::Desktop {
public:
    void reveal(const std::filesystem::path&, std::function<void(bool)> shown) override {
        if (shown) shown(false);
    }
    bool open(const std::filesystem::path&) override { return false; }
    bool openWith(const std::filesystem::path&, const std::string&) override { return false; }
    std::optional<SleepToken> beginKeepAwake(const std::string&) override { return std::nullopt; }
    void endKeepAwake(SleepToken) override {}
};

// What a suite hands a controller it builds: the run's support folder (inside the self-test root,
// through the data folder the entry pointed there), in-memory settings and the ports above.
// The object must outlive every environment it gave out.
class SuiteEnvironment {
public:
    app::Environment environment(ShootCatalog& catalog, UiDispatcher& ui);

    MemorySettingsStore settings;
    DecliningPrompter prompter;
    SpeechOff speech;
    IdleDesktop desktop;
};

}  // namespace orvane::selftest
