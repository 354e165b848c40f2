#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>

class QGridLayout;

namespace brevant {

class PublishedState;
class ShellWindows;

// One tool of the Toolbox.
struct ToolboxTool {
    QString name;
    QString symbol;
    QString summary;
    QString shortcut; // empty: none
    bool enabled = true;
    std::function<void()> action;
};

// The Toolbox's tiles, in order, for the show and the windows registered now.
QList<ToolboxTool> toolboxTools(const PublishedState* state, ShellWindows& windows);

// The tools in two columns; rebuilt whenever the show or the registered windows change.
class ToolboxView : public QWidget {
    Q_OBJECT
public:
    ToolboxView(PublishedState* state, ShellWindows& windows, QWidget* parent = nullptr);
    QList<QAbstractButton*> tiles() const;

private:
    void rebuild();

    PublishedState* state_;
    ShellWindows& windows_;
    QGridLayout* grid_ = nullptr;
};

} // namespace brevant
