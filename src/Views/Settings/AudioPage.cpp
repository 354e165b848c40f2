/*
 * Builds the audio settings page and keeps its controls in step with the playback engine. Each
 * picker or switch is bound to an engine getter and setter, so a choice goes straight to the
 * engine and the page stores no copy of it. Signals from the engine and the settings view lead to
 * refresh(), which takes a new model and pushes its options, captions and enabled states into the
 * rows. The constructor calls refresh() last, because that method uses the rows without checking
 * that they exist.
 */
#include "Views/Settings/AudioPage.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/Settings/SettingsView.h"

namespace brevant {

AudioPage::AudioPage(SettingsView& view, QWidget* parent) : SettingsPage(parent), view_(view)
{
    // The bindings below copy this pointer and use it unchecked, so the engine has to be there for
    // as long as the rows can read or write it.
    PlaybackEngine* engine = view.objects().engine;

    auto* output = new InspectorGroup(QStringLiteral("Output"));
    // Made before the device row, which takes it as its trailing control.
    refreshDevices_ = makeRefreshButton(QStringLiteral("Refresh device list"));
    connect(refreshDevices_, &QAbstractButton::clicked, this, [this] { view_.refreshAudioDevices(); });
    device_ = new PickerRow(
        QStringLiteral("Device"),
        optionalTextBinding([engine] { return engine->outputDeviceUID(); },
                            [engine](std::optional<std::string> uid) { chooseMainOutputDevice(*engine, uid); }),
        refreshDevices_);
    output->addRow(device_);
    backup_ = new PickerRow(QStringLiteral("Backup"),
                            optionalTextBinding([engine] { return engine->backupOutputDeviceUID(); },
                                                [engine](std::optional<std::string> uid) {
                                                    engine->setBackupOutputDeviceUID(std::move(uid));
                                                }));
    output->addRow(backup_);
    backupCaption_ = new SettingsCaption(QString(), AudioPageModel::backupHelp());
    output->addRow(backupCaption_);
    // The picker needs a plain number, so 0 stands for no chosen rate: an empty optional reads as
    // 0.0, and picking 0 writes an empty optional back, while 48000 goes through as 48000. A value
    // that doesn't convert to a number also gives 0 and clears the rate.
    rate_ = new PickerRow(QStringLiteral("Sample Rate"),
                          Binding<QVariant>([engine] { return QVariant(engine->outputSampleRate().value_or(0.0)); },
                                            [engine](const QVariant& value) {
                                                const double rate = value.toDouble();
                                                engine->setOutputSampleRate(rate > 0 ? std::optional<double>(rate)
                                                                                     : std::nullopt);
                                            }));
    output->addRow(rate_);
    rateCaption_ = new SettingsCaption(QString(), AudioPageModel::rateHelp());
    output->addRow(rateCaption_);
    routing_ = new QPushButton(QStringLiteral("Routing…"));
    routing_->setFocusPolicy(Qt::NoFocus);
    connect(routing_, &QPushButton::clicked, this, [this] {
        // The service is looked up at the click, not captured here, so one set after the page was
        // built still works.
        if (view_.services().openRouting)
            view_.services().openRouting();
    });
    auto* routingHolder = new QWidget;
    auto* routingLine = new QHBoxLayout(routingHolder);
    routingLine->setContentsMargins(0, 0, 0, 0);
    routingLine->addWidget(routing_);
    output->addRow(new SettingsRow(QStringLiteral("Routing"), std::nullopt, routingHolder));
    addGroup(output);

    auto* limiter = new InspectorGroup(QStringLiteral("Master Limiter"));
    limiter_ = new SwitchRow(QStringLiteral("Limit the Output"),
                             Binding<bool>([engine] { return engine->limiterEnabled(); },
                                           [engine](const bool& on) { engine->setLimiterEnabled(on); }));
    limiter->addRow(limiter_);
    limiter->addRow(new SettingsCaption(
        QStringLiteral("Keeps boosted tracks from clipping. Adds 2 ms latency."),
        QStringLiteral("Holds the output below 0 dBFS so a boosted track can't clip. The LIM indicator next to the "
                       "level meter lights while it is working. Adds 2 ms of latency to the audio.")));
    addGroup(limiter);

    // The braced list compiles only while these signals share one signature; a signal with other
    // parameters needs its own connect.
    for (auto signal : {&PlaybackEngine::outputDeviceUIDChanged, &PlaybackEngine::backupOutputDeviceUIDChanged,
                        &PlaybackEngine::outputSampleRateChanged, &PlaybackEngine::adoptedDeviceChanged,
                        &PlaybackEngine::limiterEnabledChanged})
        connect(engine, signal, this, [this] { refresh(); });
    connect(&view, &SettingsView::audioDevicesChanged, this, [this] { refresh(); });
    refresh();
}

AudioPageModel AudioPage::model() const
{
    return AudioPageModel(view_.catalogue(),
                          AudioPageInputs::of(*view_.objects().engine, view_.objects().timecode, view_.audioDevices()));
}

void AudioPage::showEvent(QShowEvent* event)
{
    // Routing availability and the timecode controller have no signal connected here, so showing
    // the page reads them again.
    SettingsPage::showEvent(event);
    refresh();
}

void AudioPage::refresh()
{
    const AudioPageModel current = model();
    device_->setOptions(current.deviceOptions());
    backup_->setOptions(current.backupOptions());
    backup_->setEnabled(current.backupEnabled());
    backupCaption_->setCaption(current.backupCaption(), current.backupCaptionWarns());
    rate_->setOptions(current.rateOptions());
    rateCaption_->setCaption(current.rateCaption(), current.rateCaptionWarns());
    const auto& services = view_.services();
    // Without an openRouting service the button is disabled. With one, a missing routingAvailable
    // counts as available; otherwise its answer decides.
    routing_->setEnabled(services.openRouting && (!services.routingAvailable || services.routingAvailable()));
    limiter_->refresh();
}

} // namespace brevant
