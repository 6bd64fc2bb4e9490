#pragma once

#include "app/Ports.h"

#include <filesystem>

namespace orvane::app {

// Speech on this system: the installed recognition models are the locales, and there is no
// permission to ask for, so recognition is always authorised.
class InstalledSpeech final : public SpeechService {
public:
    // The folder holding one model folder per locale; Debian's when not given.
    explicit InstalledSpeech(std::filesystem::path modelRoot = {});

    SpeechAuthorization status() const override { return SpeechAuthorization::authorized; }
    void requestAuthorization(std::function<void(SpeechAuthorization)> answer) override {
        answer(SpeechAuthorization::authorized);
    }
    std::vector<std::string> onDeviceLocales() const override;

private:
    std::filesystem::path modelRoot_;
};

}  // namespace orvane::app
