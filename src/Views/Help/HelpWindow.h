#pragma once

#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

#include "App/Help/HelpContent.h"
#include "Views/Help/HelpResults.h"

class QLineEdit;
class QToolButton;
class QVBoxLayout;
class QLabel;
class QAbstractButton;

namespace brevant {

// The manual: chapters and topics in a sidebar under a search field, the chosen topic's page or,
// while the field holds text, every topic cut down to its matching rows.
class HelpView : public QWidget {
    Q_OBJECT
public:
    explicit HelpView(const std::vector<HelpChapter>& chapters, QWidget* parent = nullptr);

    const std::optional<QUuid>& selection() const { return selection_; }
    QString search() const;
    void setSearch(const QString& text);
    // Presses the sidebar row of the topic with that identifier.
    void choose(const QUuid& topic);
    // The topic shown in topic mode; none when the manual is empty.
    const HelpTopic* selectedTopic() const;
    // The sidebar row of a topic is active (topic mode, the shown topic).
    bool rowActive(const QUuid& topic) const;
    // The current results and the status line over them (empty in topic mode).
    const std::vector<HelpTopic>& results() const { return results_; }
    QString statusLine() const;
    QLineEdit* searchField() const { return field_; }
    // What the result pages draw, top to bottom (empty in topic mode).
    const std::vector<HelpResults::Item>& resultItems() const;

private:
    void rebuild();
    void restyleRows();
    void setPage(QWidget* page);
    QWidget* topicPage(const HelpTopic& topic);

    const std::vector<HelpChapter>& chapters_;
    std::optional<QUuid> selection_;
    std::vector<HelpTopic> results_;
    QLineEdit* field_;
    QToolButton* clear_;
    std::vector<std::pair<QUuid, QAbstractButton*>> rows_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    HelpResults* resultsView_ = nullptr;
    QWidget* page_ = nullptr;
    std::vector<HelpResults::Item> noItems_;
};

// Opens the one Help window, or brings the visible one to the front.
namespace HelpWindowController {
void open();
// The window while it exists (tests).
QWidget* window();
} // namespace HelpWindowController

} // namespace brevant
