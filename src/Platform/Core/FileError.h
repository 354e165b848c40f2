#pragma once

#include <stdexcept>
#include <string>

namespace brevant {

// A file could not be read or written. what() is the user-facing reason, naming the file.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace brevant
