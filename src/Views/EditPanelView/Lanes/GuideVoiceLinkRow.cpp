/*
 * Shows the show's guide voice as a read-only value, with a button that opens the settings page
 * where the voice is chosen. Both the show and the list of voices can change while the row is up,
 * so either change signal runs the same refresh, which works out value, tooltip and button state
 * afresh.
 */
#include "Views/EditPanelView/Lanes/GuideVoiceLinkRow.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "App/AppState/PublishedState.h"
#include "App/Settings/SettingsTab.h"
#include "Views/EditPanelView/EditPanelHints.h"
#include "Views/FormControls/Rows.h"
#include "Views/GuideVoiceSettings/GuideVoiceSettings.h"
#include "Views/GuideVoiceSettings/GuideVoiceTexts.h"

namespace brevant {

GuideVoiceLinkRow::GuideVoiceLinkRow(PublishedState& state, GuideVoiceList& voices, SettingsOpener opener,
                                     QWidget* parent)
    : QWidget(parent), state_(state), voices_(voices), opener_(std::move(opener))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    voice_ = new ReadoutRow(QStringLiteral("Voice"), QString(), this);
    editHints::attach(voice_, "editGuideVoice");
    column->addWidget(voice_);
    button_ = new QPushButton(QStringLiteral("Voice Settings…"));
    button_->setToolTip(QStringLiteral("The guide voice is the show's, not this cue's — choose it in Settings → Show"));
    auto* buttonRow = new FormRow(QString(), std::nullopt, button_, nullptr, this);
    buttonRow->setContentsMargins(0, 4, 0, 4);
    column->addWidget(buttonRow);
    // Both functions are optional: without open a press does nothing, and without available the
    // opener counts as available. Availability is asked again here because the button's enabled
    // state dates from the last refresh.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (!opener_.open || (opener_.available && !opener_.available()))
            return;
        opener_.open(SettingsTab(SettingsTab::show).title());
    });
    connect(&state_, &PublishedState::showChanged, this, &GuideVoiceLinkRow::refresh);
    connect(&voices_, &GuideVoiceList::changed, this, &GuideVoiceLinkRow::refresh);
    refresh();
}

void GuideVoiceLinkRow::refresh()
{
    const GuideVoice voice = state_.show().guideVoice;
    const auto& voices = voices_.voices();
    // Until the list has loaded the voice counts as installed, so a list still being read does not
    // make it look missing.
    const bool installed = !voices_.loaded() || guidevoice::isInstalled(voice, voices);
    voice_->setValue(guidevoice::linkValue(voice, installed, voices));
    voice_->setToolTip(guidevoice::linkHelp(voice, installed, voices));
    button_->setEnabled(opener_.open && (!opener_.available || opener_.available()));
}

} // namespace brevant
