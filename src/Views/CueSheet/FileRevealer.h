#pragma once

#include <filesystem>

namespace brevant {

// Shows a written file to the operator in the desktop's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const std::filesystem::path& file) = 0;
};

// Asks the file manager's D-Bus service to select the file; where no file manager answers, the
// desktop opens the file's folder instead. Never blocks.
class DesktopFileRevealer final : public FileRevealer {
public:
    void reveal(const std::filesystem::path& file) override;
};

} // namespace brevant
