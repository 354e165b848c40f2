#pragma once

#include <QString>
#include <filesystem>
#include <functional>

class QUrl;

namespace brevant {

// Shows a written file to the operator in the desktop's file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const std::filesystem::path& file) = 0;
};

// Asks the file manager's D-Bus service to select the file; where no file manager answers, the
// file's folder is opened by the desktop instead. Never blocks.
class DesktopFileRevealer final : public FileRevealer {
public:
    using OpenFolder = std::function<void(const QUrl&)>;

    // The session bus and the desktop's default handler.
    DesktopFileRevealer();
    // An open bus connection of that name, and a folder opener of the caller's.
    DesktopFileRevealer(QString connectionName, OpenFolder openFolder);

    void reveal(const std::filesystem::path& file) override;

private:
    QString connectionName_;
    OpenFolder openFolder_;
};

} // namespace brevant
