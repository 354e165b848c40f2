/*
 * Lets the user choose the voice and speed of the show's spoken guide and hear a preview. The
 * voice list is read on a background thread and kept in one object per application state, which
 * signals when the list differs from the one before. The menu and the settings group redraw from
 * that list and from the show's stored voice. Choices go the other way: they are written through
 * the state's renders object, and the widgets keep no copy of the chosen voice.
 */
#include "Views/GuideVoiceSettings/GuideVoiceSettings.h"

#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QCoreApplication>
#include <QPromise>
#include <QThreadPool>

#include "App/AppState/PublishedState.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowRenders.h"
#include "App/AppState/ShowSelection.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Rendering/GuideRenderer.h"
#include "Platform/Core/BackgroundPool.h"
#include "Views/FormControls/Rows.h"
#include "Views/GuideVoiceSettings/GuideVoiceTexts.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

constexpr int controlWidth = 220;

QLabel* voiceCaption(const QColor& colour, QWidget* parent)
{
    QLabel* label = makeLabel(QString(), Font::caption(), colour, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

GuideVoiceList::GuideVoiceList(std::shared_ptr<Speech> speech, QObject* parent)
    : QObject(parent), speech_(std::move(speech))
{
    // A future can finish without a result, and asking it for one then is not allowed, hence the
    // count check. loaded_ is set before the signal goes out, because the settings group reads it
    // in its slot.
    connect(&read_, &QFutureWatcher<std::vector<SpeechVoice>>::finished, this, [this] {
        if (read_.future().resultCount() == 0)
            return;
        std::vector<SpeechVoice> voices = read_.result();
        loaded_ = true;
        if (voices != voices_) {
            voices_ = std::move(voices);
            emit changed();
        }
    });
    refresh();
}

// The list is a direct child of the state, so later calls find the one made by the first, and it
// is deleted together with the state.
GuideVoiceList& GuideVoiceList::of(PublishedState& state)
{
    if (auto* found = state.findChild<GuideVoiceList*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new GuideVoiceList(Speech::system(), &state);
}

GuideVoiceList::~GuideVoiceList()
{
    // The read holds its own reference to the synthesiser; only the watcher must not outlive us.
    read_.disconnect(this);
}

// A call during a running read is dropped, not queued. Without a synthesiser nothing is read and
// loaded_ stays false.
void GuideVoiceList::refresh()
{
    if (!speech_ || read_.isRunning())
        return;
    // QPromise can be moved but not copied; the shared pointer lets the task hold it while this
    // function returns.
    auto promise = std::make_shared<QPromise<std::vector<SpeechVoice>>>();
    read_.setFuture(promise->future());
    promise->start();
    backgroundPool().start([promise, speech = speech_] {
        GuideVoices::invalidate();
        promise->addResult(GuideVoices::available(*speech));
        promise->finish();
    });
}

// Waiting on the future alone does not update the list: the watcher reports the end through posted
// events. Delivering them here runs the finished handler, so voices() is up to date on return.
void GuideVoiceList::waitForRead()
{
    read_.waitForFinished();
    QCoreApplication::sendPostedEvents(&read_);
    QCoreApplication::processEvents();
}

GuideVoiceMenu::GuideVoiceMenu(PublishedState& state, GuideVoiceList& voices, QWidget* parent)
    : QToolButton(parent), state_(state), voices_(voices), menu_(new QMenu(this))
{
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setMenu(menu_);
    setFixedWidth(controlWidth);
    // The menu opens at once with the voices known so far while a new read starts. If that read
    // brings a different list, the changed handler below rebuilds the menu while it is still open.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        rebuild();
        voices_.refresh();
    });
    connect(&voices_, &GuideVoiceList::changed, this, [this] {
        refresh();
        if (menu_->isVisible())
            rebuild();
    });
    refresh();
}

void GuideVoiceMenu::refresh()
{
    const GuideVoice voice = state_.show().guideVoice;
    const QString title = guidevoice::resolvedName(voice, voices_.voices());
    // The text gets 220 - 24 = 196 pixels; the tooltip keeps the full name.
    setText(fontMetrics().elidedText(title, Qt::ElideRight, controlWidth - 24));
    setToolTip(title);
}

void GuideVoiceMenu::rebuild()
{
    menu_->clear();
    const std::vector<SpeechVoice>& voices = voices_.voices();
    const GuideVoice current = state_.show().guideVoice;
    const auto installed = GuideVoices::installed(current, voices);
    PublishedState* state = &state_;

    QAction* standard = menu_->addAction(guidevoice::standardTitle(voices));
    standard->setCheckable(true);
    // The standard item is checked only when no identifier is stored. A stored voice that is not
    // found among the installed ones therefore leaves all items unchecked.
    standard->setChecked(!current.identifier);
    connect(standard, &QAction::triggered, this, [state] {
        // Starting from a fresh GuideVoice drops the stored identifier, name and language; only
        // the speed is carried over, read at the time of the click.
        GuideVoice voice;
        voice.rate = state->show().guideVoice.rate;
        state->renders().setGuideVoice(voice);
    });
    menu_->addSeparator();
    for (const auto& [language, group] : GuideVoices::byLanguage(voices)) {
        QMenu* submenu = menu_->addMenu(GuideVoices::languageName(language));
        submenu->setObjectName(QString::fromStdString(language));
        for (const SpeechVoice& v : group) {
            QAction* item = submenu->addAction(QString::fromStdString(GuideVoices::displayName(v)));
            item->setData(QString::fromStdString(v.identifier));
            item->setCheckable(true);
            item->setChecked(installed && installed->identifier == v.identifier);
            // The voice is captured by value, because a finished read can replace the list while
            // the menu is open.
            connect(item, &QAction::triggered, this, [state, v] {
                GuideVoice voice;
                voice.identifier = v.identifier;
                voice.name = v.name;
                voice.language = v.language;
                voice.rate = state->show().guideVoice.rate;
                state->renders().setGuideVoice(voice);
            });
        }
    }
}

GuideVoiceSettingsGroup::GuideVoiceSettingsGroup(PublishedState& state, PlaybackEngine& engine, GuideVoiceList& voices,
                                                 QWidget* parent)
    : InspectorGroup(QStringLiteral("Guide Voice"), std::nullopt, std::nullopt, parent), state_(state), engine_(engine),
      voices_(voices)
{
    menu_ = new GuideVoiceMenu(state_, voices_);
    voiceRow_ = new SettingsRow(QStringLiteral("Voice"), std::nullopt, menu_);
    addRow(voiceRow_);

    speed_ = new QComboBox;
    speed_->setFixedWidth(controlWidth);
    for (const auto& rate : guidevoice::rates)
        speed_->addItem(QString::fromLatin1(rate.label), rate.rate);
    PublishedState* app = &state_;
    // activated fires only for a choice by the user, so setCurrentIndex in refresh() does not
    // write the speed back into the show.
    connect(speed_, &QComboBox::activated, this, [app](int index) {
        if (index < 0 || index >= int(guidevoice::rates.size()))
            return;
        GuideVoice voice = app->show().guideVoice;
        voice.rate = guidevoice::rates[std::size_t(index)].rate;
        app->renders().setGuideVoice(voice);
    });
    addRow(new SettingsRow(QStringLiteral("Speed"), std::nullopt, speed_));

    preview_ = new QPushButton(QStringLiteral("Preview"));
    connect(preview_, &QPushButton::clicked, this, &GuideVoiceSettingsGroup::speakPreview);
    previewRow_ = new SettingsRow(QString(), std::nullopt, preview_);
    addRow(previewRow_);

    missing_ = voiceCaption(Color::caution(), this);
    addRow(missing_);
    saved_ = voiceCaption(Color::secondaryLabel(), this);
    saved_->setText(guidevoice::savedCaption);
    saved_->setToolTip(guidevoice::savedHelp());
    addRow(saved_);

    connectShowChangesButNoteBodies(state_, this, &GuideVoiceSettingsGroup::refresh);
    connect(&voices_, &GuideVoiceList::changed, this, &GuideVoiceSettingsGroup::refresh);
    connect(&engine_, &PlaybackEngine::isPlayingChanged, this, [this] {
        // The preview speaks outside the show's outputs: never over a playing cue.
        if (engine_.isPlaying() && voices_.speech())
            voices_.speech()->stop();
        refresh();
    });
    refresh();
}

// Takes everything from the show, the voice list and the engine again, so it can run after a
// change in any of them and in any order.
void GuideVoiceSettingsGroup::refresh()
{
    const GuideVoice voice = state_.show().guideVoice;
    const std::vector<SpeechVoice>& voices = voices_.voices();
    // Until the voices are read, the stored voice is taken as installed rather than flagged.
    const bool installed = !voices_.loaded() || guidevoice::isInstalled(voice, voices);
    menu_->refresh();
    voiceRow_->setToolTip(guidevoice::help(voice, installed, voices));
    const int index = guidevoice::rateIndex(voice.rate);
    if (speed_->currentIndex() != index)
        speed_->setCurrentIndex(index);
    const bool playing = engine_.isPlaying();
    preview_->setEnabled(!playing);
    previewRow_->setToolTip(guidevoice::previewHelp(playing));
    missing_->setVisible(!installed);
    if (!installed)
        missing_->setText(guidevoice::missingCaption(guidevoice::resolvedName(voice, voices)));
}

// Playback is checked here again, although refresh() also disables the button while the engine
// plays. The voice and speed are those stored in the show at the click.
void GuideVoiceSettingsGroup::speakPreview()
{
    const std::shared_ptr<Speech> speech = voices_.sharedSpeech();
    if (!speech || engine_.isPlaying())
        return;
    const GuideVoice voice = state_.show().guideVoice;
    const auto chosen = GuideVoices::resolve(voice, voices_.voices());
    const std::string text = guidevoice::previewText(state_.selection().selectedTrack()).toStdString();
    // speak() cuts off the previous preview itself and returns at once.
    auto spoken = std::make_shared<std::future<std::optional<std::string>>>(
        speech->speak(text, chosen ? chosen->identifier : std::string(), voice.rate));
    QPointer<PlaybackEngine> engine(&engine_);
    // get() blocks until the speech reports its outcome, which would freeze the window if it ran
    // here. An empty result means there is nothing to report.
    backgroundPool().start([spoken, engine] {
        std::optional<std::string> reason = spoken->get();
        if (!reason)
            return;
        // The engine may be gone by the time the speech ends. The notice is queued to the
        // application object's thread, and the pointer is tested there, right before its use,
        // instead of on the pool thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [engine, reason] {
                if (engine)
                    engine->setNotice(reason);
            },
            Qt::QueuedConnection);
    });
}

} // namespace brevant
