#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

#include "App/Help/HelpContent.h"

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

private:
    // A topic's page with the widgets a search shows and hides.
    struct PageRow {
        QUuid entry;
        QWidget* line = nullptr; // the hairline above, none on a group's first row
        QWidget* row = nullptr;
    };
    struct PageGroup {
        QWidget* title = nullptr;
        QWidget* box = nullptr;
        std::vector<PageRow> rows;
    };
    struct Page {
        QWidget* page = nullptr;
        std::vector<PageGroup> groups;
    };

    void rebuild();
    void showResults();
    void restyleRows();
    Page topicPage(const HelpTopic& topic, bool compact, QWidget* parent);

    const std::vector<HelpChapter>& chapters_;
    std::optional<QUuid> selection_;
    std::vector<HelpTopic> results_;
    QLineEdit* field_;
    QToolButton* clear_;
    std::vector<std::pair<QUuid, QAbstractButton*>> rows_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* topicPage_ = nullptr;
    const HelpTopic* shownTopic_ = nullptr;
    QWidget* resultsBox_ = nullptr;
    QVBoxLayout* resultsLayout_ = nullptr;
    // One page per topic in manual order, made when a search first finds the topic.
    std::vector<std::optional<Page>> resultPages_;
    QHash<QUuid, std::size_t> topicOfEntry_;
};

// Opens the one Help window, or brings the visible one to the front.
namespace HelpWindowController {
void open();
// The window while it exists (tests).
QWidget* window();
} // namespace HelpWindowController

} // namespace brevant
