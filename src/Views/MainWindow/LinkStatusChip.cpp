/*
 * Shows the link's role and state as a small header button, and decides what a click on it does.
 * The free functions in the inner namespace turn the role, status, missing cue and show difference
 * into a colour, a tooltip and a click decision, without touching the widget. The widget keeps no
 * copy of that state: four controller signals lead to refresh, and painting, clicking and opening
 * the menu read the controller afresh.
 */
#include "Views/MainWindow/LinkStatusChip.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <algorithm>

#include "App/Help/HelplineText.h"
#include "Views/Help/Helpline.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace mainwindow {

using Kind = LinkController::Status::Kind;

QColor linkColor(const LinkChipInputs& in)
{
    // The first match wins, so the order of the tests is the order of urgency. A backup whose
    // status is following, but whose difference holds entries in mixChanged alone, gets the marker
    // colour and not green.
    if (in.role == LinkController::Role::backup) {
        if (in.missingCue)
            return Color::warning();
        if (in.difference && (!in.difference->missing.empty() || !in.difference->changed.empty()))
            return Color::warning();
        if (in.difference && !in.difference->mixChanged.empty())
            return Color::marker();
    }
    switch (in.status.kind) {
    case Kind::listening:
        // With no backup counted, a listening link has the same secondary colour as one that is
        // off, searching or connecting; from one backup on it turns green.
        return in.status.backups > 0 ? Color::loopGreen() : foregroundColor(Foreground::secondary);
    case Kind::following:
        return Color::loopGreen();
    case Kind::problem:
    case Kind::denied:
    case Kind::mainLost:
        return Color::warning();
    case Kind::suspended:
    case Kind::ready:
    case Kind::needsPIN:
        return Color::marker();
    // These kinds are listed rather than caught by a default label, so a compiler that checks enum
    // switches can report a kind added later.
    case Kind::off:
    case Kind::searching:
    case Kind::connecting:
        break;
    }
    return foregroundColor(Foreground::secondary);
}

// The tooltip, the click and the context menu all ask this one function, so what the chip
// announces and what it does stay in step.
bool linkClickFollows(const LinkController::Status& status)
{
    return status.kind == Kind::suspended || status.kind == Kind::ready;
}

QString linkHelpText(const LinkController::Status& status)
{
    return QStringLiteral("Brevant Link: ") + QString::fromStdString(status.label()) + QStringLiteral(". ")
           + (linkClickFollows(status) ? QStringLiteral("Click to follow the main again.")
                                       : QStringLiteral("Click for Settings → Link."));
}

} // namespace mainwindow

LinkStatusChip::LinkStatusChip(LinkController& link, std::function<void()> openSettings,
                               std::function<bool()> available, QWidget* parent)
    : QAbstractButton(parent), link_(link), openSettings_(std::move(openSettings)),
      settingsAvailable_(std::move(available))
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    Helpline::setHint(this, HelplineText::linkChip());
    connect(this, &QAbstractButton::clicked, this, &LinkStatusChip::clickedChip);
    // One loop can connect all four because the signals share a signature; a signal with other
    // parameters would need its own connect.
    for (auto signal : {&LinkController::settingsChanged, &LinkController::statusChanged,
                        &LinkController::missingCueNameChanged, &LinkController::showDifferenceChanged})
        connect(&link_, signal, this, &LinkStatusChip::refresh);
    refresh();
}

QSize LinkStatusChip::sizeHint() const
{
    // As wide as the wider word, so the row keeps its width when the role changes.
    const QFontMetrics metrics(Font::badge());
    const int text = std::max(metrics.horizontalAdvance(QStringLiteral("MAIN")),
                              metrics.horizontalAdvance(QStringLiteral("BACKUP")));
    // Left margin, dot, gap, word, right margin: a word 50 pixels wide gives 77. paintEvent
    // repeats these numbers, so both places have to change together.
    return {8 + 7 + 4 + text + 8, 24};
}

mainwindow::LinkChipInputs LinkStatusChip::inputs() const
{
    return {link_.role(), link_.status(), link_.missingCueName().has_value(), link_.showDifference()};
}

QColor LinkStatusChip::dotColour() const
{
    return mainwindow::linkColor(inputs());
}

QString LinkStatusChip::roleText() const
{
    // The off role would also read BACKUP, but refresh hides the chip in that case.
    return link_.role() == LinkController::Role::main ? QStringLiteral("MAIN") : QStringLiteral("BACKUP");
}

QString LinkStatusChip::helpText() const
{
    return mainwindow::linkHelpText(link_.status());
}

void LinkStatusChip::refresh()
{
    setVisible(link_.role() != LinkController::Role::off);
    setToolTip(helpText());
    update();
}

void LinkStatusChip::clickedChip()
{
    if (mainwindow::linkClickFollows(link_.status())) {
        // Follows only a backup connected to its main; otherwise nothing.
        link_.followMainAgain();
        return;
    }
    // An empty settingsAvailable_ counts as available. The menu's settings item is enabled by the
    // same test.
    if (openSettings_ && (!settingsAvailable_ || settingsAvailable_()))
        openSettings_();
}

// Built from the status at the moment of the call. The caller owns the menu; contextMenuEvent
// holds it for as long as exec blocks and then drops it.
std::unique_ptr<QMenu> LinkStatusChip::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    if (mainwindow::linkClickFollows(link_.status()))
        menu->addAction(QStringLiteral("Follow Main Again"), this, [this] { link_.followMainAgain(); });
    auto* settings = menu->addAction(QStringLiteral("Link Settings…"), this, [this] {
        if (openSettings_)
            openSettings_();
    });
    settings->setEnabled(openSettings_ && (!settingsAvailable_ || settingsAvailable_()));
    return menu;
}

void LinkStatusChip::contextMenuEvent(QContextMenuEvent* event)
{
    makeMenu()->exec(event->globalPos());
}

void LinkStatusChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint::fillRounded(painter, QRectF(rect()), 6, Color::groupFill());
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColour());
    // Half the dot's 7 pixels is taken off the middle: at a height of 24 the dot runs from 8.5 to
    // 15.5.
    painter.drawEllipse(QRectF(8, height() / 2.0 - 3.5, 7, 7));
    painter.setFont(Font::badge());
    painter.setPen(foregroundColor(Foreground::primary));
    painter.drawText(QRectF(8 + 7 + 4, 0, width() - 19, height()), Qt::AlignLeft | Qt::AlignVCenter, roleText());
}

} // namespace brevant
