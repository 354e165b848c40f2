#pragma once

#include <stdexcept>
#include <string>

namespace brevant {

// A file could not be read or written. what() is the user-facing reason, naming the file.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // `errorNumber`: the system's error (ENOSPC, EROFS, ...), for callers that sort reasons.
    FileError(const std::string& what, int errorNumber) : std::runtime_error(what), errorNumber_(errorNumber) {}
    // 0 when the failure was no system error (a file of the wrong kind, too large).
    int errorNumber() const { return errorNumber_; }

private:
    int errorNumber_ = 0;
};

} // namespace brevant
