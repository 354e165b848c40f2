/*
 * Builds the editing page for one playlist cue and keeps it in step with the show. The constructor
 * creates the rows once and gives the editable ones bindings that read the cue on demand and write
 * back a whole changed Track. refreshRows later takes fresh inputs, makes those rows read again,
 * fills in the readouts and sets which rows are enabled. Playlist settings and the cue's own
 * settings live in that same Track, so an edit to either goes through the one cue binding.
 */
#include "Views/EditPanelView/CueForms/PlaylistCueForm.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "App/AppState/ShowHistory.h"
#include "Kit/TimeText.h"
#include "Views/EditPanelView/EditPanelHints.h"
#include "Views/EditPanelView/EditRows.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

using editHints::hinted;

// Reads one number from the cue and writes it through a function that takes the current cue and
// returns the changed one, so whatever else that function adjusts lands in the same single set.
// The parameters are plain function pointers, so only lambdas without captures can be passed.
Binding<double> rule(const Binding<Track>& cue, double (*read)(const Track&), Track (*write)(Track, double))
{
    return Binding<double>([cue, read] { return read(cue.get()); },
                           [cue, write](const double& value) { cue.set(write(cue.get(), value)); });
}

// A flag of the playlist; the first write stores a playlist in a cue that had none.
Binding<bool> playlistFlag(const Binding<Track>& cue, bool Playlist::*flag)
{
    return Binding<bool>([cue, flag] { return trackrules::playlistOf(cue.get()).*flag; },
                         [cue, flag](const bool& value) {
                             // The cue is read again at write time, not captured when the form is
                             // built, so edits made in between are kept. The set stores the whole
                             // playlist, not just the flag.
                             Track track = cue.get();
                             Playlist playlist = trackrules::playlistOf(track);
                             playlist.*flag = value;
                             track.playlist = std::move(playlist);
                             cue.set(track);
                         });
}

} // namespace

PlaylistCueForm::PlaylistCueForm(ShowHistory& state, const Uuid& cueID, Actions actions, QWidget* parent)
    : EditPage({EditContentKind::playlist, cueID, std::nullopt}, parent), cue_(state.trackBinding(cueID)),
      form_(new InspectorForm(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);
    prepareFormDimming(this);
    Rows& r = rows_;
    const Binding<Track> cue = cue_;

    auto* playlist = new InspectorGroup(QStringLiteral("Playlist"), std::nullopt, Color::playlist());
    const auto name = cue.member(&Track::name);
    r.name = hinted(new TextRow(QStringLiteral("Name"),
                                Binding<QString>([name] { return QString::fromStdString(name.get()); },
                                                 [name](const QString& text) { name.set(text.toStdString()); }),
                                QStringLiteral("Playlist"), false),
                    "editTrackName");
    r.titles = new ReadoutRow(QStringLiteral("Titles"), QString());
    r.total = hinted(new ReadoutRow(QStringLiteral("Total"), QString()), "editTrackDuration");
    playlist->addRow(r.name);
    playlist->addRow(r.titles);
    playlist->addRow(r.total);

    auto* playback = new InspectorGroup(QStringLiteral("Playback"), std::nullopt, Color::playlist());
    r.outputButton = new QPushButton;
    // NoFocus keeps a click here from taking the keyboard focus away from a field being edited.
    r.outputButton->setFocusPolicy(Qt::NoFocus);
    r.outputButton->setFixedWidth(Metrics::fieldValue);
    r.outputButton->setToolTip(
        QStringLiteral("Open the audio matrix \u2014 the Playlist row is where every playlist cue plays"));
    // openRouting may be empty, so it is tested on each click. Moving it out of actions leaves
    // actions.measure intact for the loudness switch below.
    connect(r.outputButton, &QPushButton::clicked, this, [open = std::move(actions.openRouting)] {
        if (open)
            open();
    });
    r.output = hinted(new FormRow(QStringLiteral("Output"), std::nullopt, r.outputButton), "editPlaylistOutput");
    r.crossfade = hinted(new SwitchRow(QStringLiteral("Crossfade"), playlistFlag(cue, &Playlist::crossfadeEnabled)),
                         "editPlaylistCrossfade");
    r.crossfadeLength =
        hinted(new SecondsField(QStringLiteral("Crossfade Length"),
                                rule(
                                    cue, [](const Track& t) { return trackrules::playlistOf(t).crossfadeSeconds; },
                                    trackrules::withTitleCrossfade)),
               "editPlaylistCrossfade");
    r.shuffle =
        hinted(new SwitchRow(QStringLiteral("Shuffle"), playlistFlag(cue, &Playlist::shuffle)), "editPlaylistShuffle");
    r.repeat =
        hinted(new SwitchRow(QStringLiteral("Repeat"), playlistFlag(cue, &Playlist::repeats)), "editPlaylistRepeat");
    // A braced list in a range-for needs one element type, and the rows are of different classes,
    // hence the casts. The order here is the order in which the rows are added to the group.
    for (QWidget* row :
         {static_cast<QWidget*>(r.output), static_cast<QWidget*>(r.crossfade), static_cast<QWidget*>(r.crossfadeLength),
          static_cast<QWidget*>(r.shuffle), static_cast<QWidget*>(r.repeat)})
        playback->addRow(row);

    form_->addPrimary(playlist);
    form_->addPrimary(playback);

    r.level = new InspectorGroup(QStringLiteral("Level"));
    // One binding serves both the decibel field and the slider, so the two controls edit the same
    // Track::volume.
    const auto volume = rule(
        cue, [](const Track& t) { return t.volume; }, trackrules::withVolume);
    r.levelField = hinted(new DbRow(QStringLiteral("Level"), volume), "editTrackVolumeField");
    r.slider = hinted(new LevelSlider(volume), "trackVolume");
    const auto match = playlistFlag(cue, &Playlist::loudnessMatch);
    const Uuid id = cueID;
    // The flag is stored before measuring is asked for, so loudness matching is already on in the
    // cue when measure is called. Switching off only stores the flag. This wraps the plain flag
    // binding because that one has no way to start a measurement.
    r.loudnessMatch =
        hinted(new SwitchRow(QStringLiteral("Loudness Match"),
                             Binding<bool>([match] { return match.get(); },
                                           [match, id, measure = std::move(actions.measure)](const bool& on) {
                                               match.set(on);
                                               if (on && measure)
                                                   measure(id);
                                           })),
               "editPlaylistLoudnessMatch");
    r.target = hinted(new NumberRow(QStringLiteral("Target (LUFS)"),
                                    rule(
                                        cue, [](const Track& t) { return trackrules::playlistOf(t).targetLufs; },
                                        trackrules::withTargetLufs),
                                    std::nullopt, std::pair{-30.0, -6.0}, 1),
                      "editPlaylistTarget");
    r.measured = hinted(new ReadoutRow(QStringLiteral("Measured"), QString()), "editPlaylistTarget");
    for (QWidget* row :
         {static_cast<QWidget*>(r.levelField), static_cast<QWidget*>(r.slider), static_cast<QWidget*>(r.loudnessMatch),
          static_cast<QWidget*>(r.target), static_cast<QWidget*>(r.measured)})
        r.level->addRow(row);

    auto* crossfadeIn = new InspectorGroup(QStringLiteral("Crossfade In"));
    // Unlike the crossfade in the Playback group, which is kept in the Playlist, this switch and
    // its length are fields of the Track itself, so the two crossfades are set independently.
    r.cueCrossfade =
        hinted(new SwitchRow(QStringLiteral("Crossfade In"), cue.member(&Track::crossfadeEnabled)), "editCrossfade");
    r.cueCrossfadeLength = hinted(
        new SecondsField(QStringLiteral("Crossfade Length"),
                         rule(
                             cue, [](const Track& t) { return t.crossfadeInSeconds; }, trackrules::withCrossfadeIn)),
        "editCrossfadeLength");
    crossfadeIn->addRow(r.cueCrossfade);
    crossfadeIn->addRow(r.cueCrossfadeLength);

    form_->addSecondary(r.level);
    form_->addSecondary(crossfadeIn);
}

void PlaylistCueForm::refreshRows(const EditPageInputs& inputs)
{
    // inputs.cue must not be null. playlistOf also yields a playlist for a cue that has none, so
    // the rows below need no separate case.
    const Track& cue = *inputs.cue;
    const Playlist playlist = trackrules::playlistOf(cue);
    Rows& r = rows_;

    r.name->refresh();
    r.titles->setValue(edittexts::playlistTitlesText(playlist));
    r.total->setValue(timeString(playlist.totalDuration()));

    const auto output = edittexts::playlistOutputLabel(inputs.routing);
    if (r.outputButton->text() != output.text)
        r.outputButton->setText(output.text);
    QPalette palette = r.outputButton->palette();
    const QColor ink = output.warning ? Color::warning() : Color::primaryLabel();
    // Only the active and inactive colours are set. The disabled colour is left alone, so a button
    // switched off through routingAvailable still looks disabled, even when the output text is a
    // warning.
    palette.setColor(QPalette::Active, QPalette::ButtonText, ink);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, ink);
    r.outputButton->setPalette(palette);
    r.outputButton->setEnabled(inputs.routingAvailable);
    r.crossfade->refresh();
    r.crossfadeLength->refresh();
    formEnabled(r.crossfadeLength, playlist.crossfadeEnabled);
    r.shuffle->refresh();
    r.repeat->refresh();

    // The whole level group follows whether the cue has audio, while Target and Measured also
    // follow the loudness switch further down.
    formEnabled(r.level, cue.hasAudio());
    r.levelField->refresh();
    r.slider->refresh();
    r.loudnessMatch->refresh();
    r.target->refresh();
    formEnabled(r.target, playlist.loudnessMatch);
    r.measured->setValue(edittexts::measuredText(playlist, inputs.measuring));
    formEnabled(r.measured, playlist.loudnessMatch);

    r.cueCrossfade->refresh();
    r.cueCrossfadeLength->refresh();
    formEnabled(r.cueCrossfadeLength, cue.crossfadeEnabled);
}

} // namespace brevant
