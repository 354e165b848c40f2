#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <memory>

#include "App/Link/LinkController.h"

class QMenu;

namespace brevant {

namespace mainwindow {

// What the link chip reads of the link, so its colour and text are plain functions.
struct LinkChipInputs {
    LinkController::Role role = LinkController::Role::off;
    LinkController::Status status;
    bool missingCue = false;
    std::optional<LinkShowSignature::Difference> difference;
};

// On a backup a missing cue or a differing show outranks every link state.
QColor linkColor(const LinkChipInputs& in);
QString linkHelpText(const LinkController::Status& status);
// Whether a click asks a backup to follow its main again (rather than open the settings).
bool linkClickFollows(const LinkController::Status& status);

} // namespace mainwindow

// This instance's role in the link and the link's state: a dot and "MAIN" or "BACKUP". A click
// lets a backup that stood back follow again, else opens the link settings. Hidden while the
// link is off.
class LinkStatusChip : public QAbstractButton {
    Q_OBJECT
public:
    // openSettings opens the Settings window at its link page; available says whether one can.
    LinkStatusChip(LinkController& link, std::function<void()> openSettings, std::function<bool()> available,
                   QWidget* parent = nullptr);
    QColor dotColour() const;
    QString roleText() const;
    QString helpText() const;
    // The context menu as it would open now.
    std::unique_ptr<QMenu> makeMenu();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void clickedChip();
    void refresh();
    mainwindow::LinkChipInputs inputs() const;
    LinkController& link_;
    std::function<void()> openSettings_;
    std::function<bool()> settingsAvailable_;
};

} // namespace brevant
