#include "Views/EditPanelView/EditPanelHints.h"

#include <QStringList>
#include <QWidget>
#include <map>

#include "App/Help/HelplineText.h"

namespace brevant::editHints {

namespace {

struct HintText {
    const char* title;
    const char* detail;
    const char* symbol;
    const char* shortcut; // empty when none
};

const std::map<QString, HintText>& table()
{
    static const std::map<QString, HintText> hints{
        {"editPanel", {"Edit Panel", "Edits what is selected: the cue, one of its lanes, or an item on its timeline.", "slider.horizontal.3", ""}},
        {"editPanelSectionPicker", {"Track / Lanes", "Switches the panel between the cue's own settings and its lane list. Opening the lane editor picks Lanes for you.", "rectangle.split.2x1", "Click"}},
        {"editPanelBack", {"Back", "Leaves the selected item or lane and goes back to the cue's page.", "xmark", "Click"}},
        {"editTrackName", {"Track Name", "The cue's name in the show list, on the stage display and on the remote.", "textformat", ""}},
        {"editTrackDuration", {"Duration", "The length of the cue's audio. Read-only.", "clock", ""}},
        {"editTrackVolumeField", {"Level (dB)", "The track level as decibels. \u2212\u221E is silence, 0 dB is unity, up to +15 dB.", "speaker.wave.2", ""}},
        {"trackVolume", {"Track Level", "Master gain for this track, from silence to +15 dB. The tick marks unity gain.", "speaker.wave.2", "Drag"}},
        {"editFadeIn", {"Fade In", "Seconds the cue takes to rise from silence, from its in-point. Never longer than the cue plays.", "arrow.up.right", ""}},
        {"editFadeOut", {"Fade Out", "Seconds the cue takes to fall to silence before its out-point. Never longer than the cue plays.", "arrow.down.right", ""}},
        {"editStart", {"In-Point", "Where playback of the cue starts, as minutes and seconds. Same as the blue in-point handle on the waveform.", "arrow.right.to.line", ""}},
        {"editEnd", {"Out-Point", "Where playback of the cue ends. Same as the blue out-point handle on the waveform.", "arrow.left.to.line", ""}},
        {"editCrossfade", {"Crossfade In", "Starts this cue while the one before it fades out, for the length below.", "arrow.left.arrow.right", ""}},
        {"editCrossfadeLength", {"Crossfade Length", "How many seconds this cue overlaps the one it follows. Kept when the crossfade is switched off. The click lane never overlaps.", "arrow.left.arrow.right", ""}},
        {"editOSCTriggerCount", {"OSC Triggers", "How many OSC triggers this cue has on its timeline, and the switches that send them.", "network", ""}},
        {"editTimecodeStart", {"Start Timecode", "The timecode sent when this track starts playing. Default 01:00:00:00.", "clock", ""}},
        {"editTcPreRoll", {"TC Pre-Roll", "Runs timecode for a while before the cue's audio starts, so chasing machines lock in time.", "clock.arrow.circlepath", ""}},
        {"editPreRollLength", {"Pre-Roll Length", "The pre-roll in seconds, or in bars of the beat grid. Bars need a usable beat grid.", "metronome", ""}},
        {"editPreRollClick", {"Count-In", "Plays a click through the pre-roll, on the cue's Click lane.", "metronome", ""}},
        {"editEnableTriggers", {"Enable Triggers", "Sends this cue's MIDI triggers as playback passes them. Off keeps them but sends nothing.", "pianokeys", ""}},
        {"editPreRollTrigger", {"Pre-Roll Trigger", "Fires one MIDI message once, when a GO enters pre-roll. Needs TC pre-roll on.", "pianokeys.inverse", ""}},
        {"editEnableOSCTriggers", {"Enable OSC Triggers", "Sends this cue's OSC triggers as playback passes them. Off keeps them but sends nothing.", "network", ""}},
        {"editPreRollOSCTrigger", {"Pre-Roll OSC Trigger", "Sends one OSC message once, when a GO enters pre-roll. Needs TC pre-roll on.", "network", ""}},
        {"editTriggerType", {"Trigger Type", "Note On or Control Change \u2014 decides whether the number below is a note or a CC.", "pianokeys", ""}},
        {"editTriggerChannel", {"MIDI Channel", "The channel this message is sent on, 1 to 16.", "number", ""}},
        {"editTriggerNumber", {"Note / CC Number", "The note number (Note On) or controller number (CC), 0 to 127.", "number", ""}},
        {"editTriggerValue", {"Velocity / Value", "The velocity (Note On) or CC value, 0 to 127.", "number", ""}},
        {"editTriggerDuration", {"Note Duration", "How long after the Note On the matching Note Off is sent, in seconds.", "timer", ""}},
        {"editOSCAddress", {"OSC Address", "The address pattern sent when the playhead reaches this marker, e.g. /cue/1/go.", "network", ""}},
        {"editOSCArgumentKind", {"Argument Type", "What kind of value to send with the address \u2014 none, an integer, a float, or text.", "list.bullet", ""}},
        {"editOSCArgumentValue", {"Argument", "The value sent with the address, read as the type selected above.", "textformat.123", ""}},
        {"editPlaylistOutput", {"Output", "Where every playlist cue plays. Click to open the audio matrix, where the Playlist row is routed.", "hifispeaker", ""}},
        {"editPlaylistCrossfade", {"Crossfade", "One title overlaps the next: the old one falls while the new one rises, for this many seconds \u2014 never more than half a title. Off, titles cut.", "arrow.left.arrow.right", ""}},
        {"editPlaylistShuffle", {"Shuffle", "Play the titles in a random order \u2014 a new one each round, never the same title twice in a row.", "shuffle", ""}},
        {"editPlaylistRepeat", {"Repeat", "Starts the playlist again after its last title. Off, the cue ends there.", "repeat", ""}},
        {"editPlaylistLoudnessMatch", {"Loudness Match", "Level every title to the target: each is measured in the background and played at the gain that puts it there \u2014 the true peak always wins, so nothing clips.", "speaker.wave.2", ""}},
        {"editPlaylistTarget", {"Target", "The loudness every title is levelled to, in LUFS. \u221216 suits most rooms.", "target", ""}},
    };
    return hints;
}

} // namespace

QVariantMap hint(const QString& name)
{
    // The application's fixed hints come first; the table covers names they lack.
    if (const HelplineHint* fixed = HelplineText::named(name)) {
        QVariantMap map{{QStringLiteral("name"), name},
                        {QStringLiteral("title"), fixed->title},
                        {QStringLiteral("detail"), fixed->detail},
                        {QStringLiteral("shortcuts"), fixed->shortcuts},
                        {QStringLiteral("symbol"), fixed->symbol.value_or(QString())}};
        if (fixed->tint)
            map.insert(QStringLiteral("tint"), *fixed->tint);
        return map;
    }
    const auto& hints = table();
    const auto it = hints.find(name);
    if (it == hints.end())
        return {};
    const HintText& text = it->second;
    QStringList shortcuts;
    if (*text.shortcut)
        shortcuts << QString::fromUtf8(text.shortcut);
    return QVariantMap{{QStringLiteral("name"), name},
                       {QStringLiteral("title"), QString::fromUtf8(text.title)},
                       {QStringLiteral("detail"), QString::fromUtf8(text.detail)},
                       {QStringLiteral("shortcuts"), shortcuts},
                       {QStringLiteral("symbol"), QString::fromUtf8(text.symbol)}};
}

void attach(QWidget* widget, const char* name)
{
    widget->setProperty("helplineHint", hint(QString::fromUtf8(name)));
}

} // namespace brevant::editHints
