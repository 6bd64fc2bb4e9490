#pragma once

// The undo port is the house undo manager itself (UndoManager.h).
#include "app/UndoManager.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

enum class SpeechAuthorization { notDetermined, denied, restricted, authorized };

// A folder chooser: files are never selectable.
struct FolderChoice {
    std::string prompt;
    // A line shown above the folders; none when empty.
    std::string message{};
    bool allowMany = false;
    bool canCreateFolders = false;
};

// Questions put to the user: a modal confirmation and the open and save panels.
class Prompter {
public:
    virtual ~Prompter() = default;
    // True when the user chose the action, false for "Cancel".
    virtual bool confirm(const std::string& title, const std::string& message, const std::string& actionTitle) = 0;
    // Empty when the user cancelled.
    virtual std::vector<std::filesystem::path> chooseFolders(const FolderChoice& choice) = 0;
    // A file of one of the content types (e.g. "public.plain-text", "com.adobe.pdf", "fountain", "public.json").
    virtual std::optional<std::filesystem::path> chooseFile(const std::string& prompt,
                                                            const std::vector<std::string>& contentTypes) = 0;
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const std::string& prompt,
                                                                    const std::string& proposedName) = 0;
};

// Speech recognition as the controller needs it.
class SpeechService {
public:
    virtual ~SpeechService() = default;
    virtual SpeechAuthorization status() const = 0;
    // The answer may come on any thread.
    virtual void requestAuthorization(std::function<void(SpeechAuthorization)> answer) = 0;
    // Locales that can be recognised on this machine.
    virtual std::vector<std::string> onDeviceLocales() const = 0;
};

// Handing files to the desktop and holding the machine awake.
class Desktop {
public:
    using SleepToken = std::uint64_t;
    virtual ~Desktop() = default;
    // Shows the file selected in the file manager and returns at once. `shown` learns, on any
    // thread and possibly much later, whether a file manager showed it; it may be empty.
    virtual void reveal(const std::filesystem::path& file, std::function<void(bool shown)> shown) = 0;
    virtual bool open(const std::filesystem::path& file) = 0;
    virtual bool openWith(const std::filesystem::path& file, const std::string& application) = 0;
    // Nothing when the machine cannot be kept awake.
    virtual std::optional<SleepToken> beginKeepAwake(const std::string& reason) = 0;
    virtual void endKeepAwake(SleepToken token) = 0;
};

}  // namespace orvane::app
