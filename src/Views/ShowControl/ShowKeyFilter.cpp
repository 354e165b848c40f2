#include "Views/ShowControl/ShowKeyFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include "Views/KeyStrokeAdapter.h"
#include "Views/TextInput.h"

namespace brevant {

ShowKeyFilter::ShowKeyFilter(ShowHistory& state, PlaybackEngine& engine, WaveformController& waveform,
                             KeyMapController& keys, QObject* parent)
    : QObject(parent), state_(state), engine_(engine), waveform_(waveform), keys_(keys)
{}

ShowKeyPress ShowKeyFilter::keyPress(const QKeyEvent& event)
{
    ShowKeyPress press;
    press.key = keyStrokeEvent(event);
    press.shift = event.modifiers().testFlag(Qt::ShiftModifier);
    // The clipboard chords are known by their letter, whatever text Ctrl made of it.
    if (press.key.keyCode == KeyStroke::Event::noKeyCode) {
        if (event.key() == Qt::Key_C)
            press.key.keyCode = ShowCommands::cKey;
        else if (event.key() == Qt::Key_V)
            press.key.keyCode = ShowCommands::vKey;
    }
    return press;
}

bool ShowKeyFilter::textHasFocus()
{
    return isTextInput(QApplication::focusWidget());
}

namespace {

constexpr const char* ownKeys = "brevantOwnKeys";

} // namespace

void ShowKeyFilter::leaveKeysTo(QWidget& window)
{
    window.setProperty(ownKeys, true);
}

bool ShowKeyFilter::keysLeftTo(QObject* receiver)
{
    QWidget* window = nullptr;
    if (auto* handle = qobject_cast<QWindow*>(receiver))
        window = QWidget::find(handle->winId());
    else if (receiver->isWidgetType())
        window = static_cast<QWidget*>(receiver)->window();
    return window && window->property(ownKeys).toBool();
}

KeyVerdict ShowKeyFilter::handle(const QKeyEvent& event)
{
    ShowKeyContext context;
    context.modalShown = QApplication::activeModalWidget() != nullptr;
    context.textFocus = textHasFocus();
    if (clock)
        context.now = clock();
    return ShowCommands::handle(keyPress(event), context, state_, engine_, waveform_, keys_);
}

bool ShowKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Taken identity{key->key(), static_cast<int>(key->modifiers().toInt()), key->timestamp()};

    if (event->type() == QEvent::KeyPress && taken_) {
        const bool same = taken_->key == identity.key && taken_->modifiers == identity.modifiers
                          && taken_->timestamp == identity.timestamp;
        taken_.reset();
        if (same)
            return true; // already handled when Qt offered it to the shortcuts
    }
    // A passed key had no effect, so a key offered again while it travels up is harmless.
    if (handle(*key) == KeyVerdict::pass)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // not a shortcut: the press comes to us as a key press
        taken_ = identity;
    }
    return true;
}

} // namespace brevant
