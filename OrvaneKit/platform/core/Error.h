#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace orvane {

// An error the user sees: a domain per area, a small code and a complete sentence.
// Operating-system failures carry their errno and the path they concern.
class Error : public std::runtime_error {
public:
    Error(std::string domain, int code, std::string message,
          std::optional<std::string> path = std::nullopt, std::optional<int> errnum = std::nullopt)
        : std::runtime_error(message), domain_(std::move(domain)), code_(code), message_(std::move(message)),
          path_(std::move(path)), errnum_(errnum) {}

    const std::string& domain() const noexcept { return domain_; }
    int code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }
    const std::optional<std::string>& path() const noexcept { return path_; }
    const std::optional<int>& errnum() const noexcept { return errnum_; }

    // An operating-system failure: the standard text for the code, the errno and the path.
    static Error posix(int errnum, std::optional<std::string> path = std::nullopt);
    // The program-wide failure: domain "Orvane.Offload", code 8, the sentence unchanged.
    static Error failure(std::string message);
    // A path no file can have: domain "Orvane.File", code 258, the path as given.
    static Error invalidFileName(std::string path);
    // The sentence of any failure: an Error's message, else what the exception says.
    static std::string messageOf(const std::exception& error);

private:
    std::string domain_;
    int code_;
    std::string message_;
    std::optional<std::string> path_;
    std::optional<int> errnum_;
};

// The caller's cancellation, told apart from every other failure by its type, never by text.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "Offload cancelled."; }
};

}  // namespace orvane
