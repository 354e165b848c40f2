#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevant {

// The modal questions the application state asks the operator: alerts answered by the position of
// the button pressed, a masked text question, open and save panels, and the system beep. Every call
// blocks until the operator answers. The Qt form lives with the widgets; tests script the answers.
class Prompter {
public:
    enum class Style { informational, warning, critical };

    // Title is the alert's main text, message its informative text. The first button is the
    // default. No buttons means one "OK".
    struct Alert {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
        Style style = Style::informational;
        bool operator==(const Alert&) const = default;
    };

    // A masked one-line field under the texts; it has the focus when the question opens.
    struct SecretQuestion {
        std::string title;
        std::string message;
        std::string placeholder;
        std::vector<std::string> buttons;
        bool operator==(const SecretQuestion&) const = default;
    };
    struct SecretAnswer {
        int button = -1; // -1: closed without a button
        std::string text;
    };

    // Name filters such as "*.bv"; one existing file is chosen.
    struct OpenPanel {
        std::vector<std::string> nameFilters;
        bool operator==(const OpenPanel&) const = default;
    };

    struct Checkbox {
        std::string label;
        std::string caption; // small secondary text beneath the checkbox
        bool checked = false;
        bool operator==(const Checkbox&) const = default;
    };
    struct SavePanel {
        std::string title;
        std::string message;
        std::string confirmButton; // empty: the panel's own
        std::string suggestedName;
        std::filesystem::path folder; // where the panel opens; empty: where it opened last
        std::string defaultSuffix; // added to a name typed without it
        std::string filterName; // what the name filters stand for, e.g. "PDF Document"
        std::vector<std::string> nameFilters;
        bool canCreateFolders = true;
        std::optional<Checkbox> checkbox;
        bool operator==(const SavePanel&) const = default;
    };
    struct SaveChoice {
        std::filesystem::path location;
        bool checked = false; // the checkbox's state when the operator confirmed
    };

    virtual ~Prompter() = default;

    // The index of the button pressed; -1 when the alert was closed without one.
    virtual int alert(const Alert& alert) = 0;
    // The same, with the button at `destructive` marked as one that removes or replaces
    // something; it is never the default. Without such a mark the plain alert.
    virtual int alertWithDestructiveButton(const Alert& alert, int destructive)
    {
        (void)destructive;
        return this->alert(alert);
    }
    virtual SecretAnswer askSecret(const SecretQuestion& question) = 0;
    // None when the operator cancelled.
    virtual std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel& panel) = 0;
    virtual std::optional<SaveChoice> chooseSaveLocation(const SavePanel& panel) = 0;
    virtual void beep() = 0;

    // Files limited by the name filters, several when `multipleSelection`, and with
    // `foldersToo` a folder instead. Empty when the operator cancelled.
    struct ItemsPanel {
        std::string message;
        std::string filterName;
        std::vector<std::string> nameFilters;
        bool multipleSelection = false;
        bool foldersToo = false;
        bool operator==(const ItemsPanel&) const = default;
    };
    virtual std::vector<std::filesystem::path> chooseItemsToOpen(const ItemsPanel&) { return {}; }

    // Runs `work` on a thread of its own while a modal busy indication with the message is up,
    // so the main thread's events keep running; returns once the work has ended, rethrowing
    // what it threw. Without an interface the caller just waits.
    virtual void runWhileBusy(const std::string& message, const std::function<void()>& work)
    {
        (void)message;
        std::exception_ptr failure;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        worker.join();
        if (failure)
            std::rethrow_exception(failure);
    }
};

} // namespace brevant
