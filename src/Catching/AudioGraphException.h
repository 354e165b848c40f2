#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace brevant {

// The one exception the platform audio layer throws for misuse of the audio graph or a
// configuration it cannot take (connecting nodes of different formats, starting an engine
// without a device, a second tap on one bus). Ordinary failures are returned as errors; this is
// for the calls whose callers go through runCatchingExceptions and carry on.
class AudioGraphException : public std::exception {
public:
    // `name` says what kind of misuse it is (for example "InvalidConnection"); `reason`, when
    // given, says what went wrong in words a log line or a notice can show.
    explicit AudioGraphException(std::string name, std::optional<std::string> reason = std::nullopt);

    const std::string& name() const noexcept { return fields_->name; }
    const std::optional<std::string>& reason() const noexcept { return fields_->reason; }

    // The text callers log or show: the reason, else the name. An empty reason still counts as
    // a reason.
    const std::string& failureText() const noexcept { return fields_->failureText; }

    const char* what() const noexcept override { return fields_->failureText.c_str(); }

private:
    struct Fields {
        std::string name;
        std::optional<std::string> reason;
        std::string failureText;
    };
    // Shared so that copying the exception (when it is thrown, caught or returned) never throws.
    std::shared_ptr<const Fields> fields_;
};

} // namespace brevant
