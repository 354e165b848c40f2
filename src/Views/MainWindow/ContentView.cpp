#include "Views/MainWindow/ContentView.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "App/AppState/AppState.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowSelection.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "App/Help/HelplineController.h"
#include "Views/Help/Helpline.h"
#include "Views/MainWindow/MainHeader.h"
#include "Views/MainWindow/MainPanels.h"
#include "Views/MainWindow/MainSplit.h"
#include "Views/MainWindow/MainWindowMath.h"
#include "Views/MainWindow/RoutingFollower.h"
#include "Views/ShowControl/ShowKeyFilter.h"
#include "Views/ShowListView/ShowListView.h"
#include "Views/Support/RowFit.h"
#include "Views/TextInput.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Color::hairline());
    line->setPalette(palette);
    return line;
}

} // namespace

// The main window's one application-wide filter: keys go to the show-control key handler;
// modifier changes set the timeline's snap and beat-step flags; a left press outside every text
// input ends the editing in one, and in show mode clears the timeline selections.
class MainEventFilter : public ShowKeyFilter {
public:
    MainEventFilter(AppState& state, PlaybackEngine& engine, WaveformController& waveform, KeyMapController& keys)
        : ShowKeyFilter(state, engine, waveform, keys), state_(state), waveform_(waveform), keys_(keys)
    {}

    // The window whose menus take the chords of their items.
    void setMainWindow(QWidget* window) { main_ = window; }

    void clearModifiers()
    {
        waveform_.setSnapSuppressed(false);
        waveform_.setBeatStepHeld(false);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            if (!toOurWindow(watched) || menuChord(*static_cast<QKeyEvent*>(event)))
                return false;
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (!toOurWindow(watched))
                return false;
            if (event->type() == QEvent::KeyPress && menuChord(*static_cast<QKeyEvent*>(event)))
                return false;
            // Every key event passes the window first; the flags are read there, once.
            if (qobject_cast<QWindow*>(watched))
                modifiers(*static_cast<QKeyEvent*>(event));
            break;
        case QEvent::MouseButtonPress:
            // A press reaches the window, then its widget and maybe their parents: act once.
            if (watched->isWidgetType() || qobject_cast<QWindow*>(watched)) {
                const auto& mouse = *static_cast<QMouseEvent*>(event);
                const Press press{mouse.timestamp(), mouse.globalPosition(), mouse.button()};
                if (press != lastPress_) {
                    lastPress_ = press;
                    pressed(mouse);
                }
            }
            break;
        default:
            break;
        }
        return ShowKeyFilter::eventFilter(watched, event);
    }

private:
    // Keys act in every window of the program while the main window is shown: the Show Check,
    // the stage display or Help in front must not leave GO dead. An open menu or list popup
    // keeps its own keys, as a modal window does, and so does the Welcome window.
    bool toOurWindow(QObject* watched) const
    {
        if (!main_ || QApplication::activePopupWidget())
            return false;
        return (watched->isWidgetType() || qobject_cast<QWindow*>(watched)) && !keysLeftTo(watched);
    }

    // A chord without Ctrl that an enabled menu item of the main window has (F11 for full
    // screen) goes to the menu, unless a learned key claims it or a key is being learned.
    bool menuChord(const QKeyEvent& event) const
    {
        if (!main_ || event.modifiers().testFlag(Qt::ControlModifier) || keys_.learning())
            return false;
        const QKeySequence chord(event.keyCombination());
        bool found = false;
        for (const QAction* action : main_->findChildren<QAction*>()) {
            if (action->isEnabled() && action->shortcuts().contains(chord)) {
                found = true;
                break;
            }
        }
        // Alt and a menu's underlined letter opens that menu.
        if (!found) {
            if (auto* window = qobject_cast<QMainWindow*>(main_.data()); window && window->menuWidget()) {
                for (const QAction* menu : window->menuWidget()->actions()) {
                    if (menu->isEnabled() && QKeySequence::mnemonic(menu->text()) == chord) {
                        found = true;
                        break;
                    }
                }
            }
        }
        if (!found)
            return false;
        const auto stroke = KeyStroke::fromEvent(keyPress(event).key);
        return !(stroke && keys_.target(*stroke));
    }

    void modifiers(const QKeyEvent& event)
    {
        bool alt = event.modifiers().testFlag(Qt::AltModifier);
        bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
        // A modifier key's own press or release may or may not carry its flag yet.
        const bool press = event.type() == QEvent::KeyPress;
        if (event.key() == Qt::Key_Alt)
            alt = press;
        if (event.key() == Qt::Key_Shift)
            shift = press;
        waveform_.setSnapSuppressed(alt);
        waveform_.setBeatStepHeld(shift);
    }

    void pressed(const QMouseEvent& event)
    {
        if (event.button() != Qt::LeftButton)
            return;
        QWidget* focus = QApplication::focusWidget();
        if (focus && isTextInput(focus)) {
            QWidget* hit = QApplication::widgetAt(event.globalPosition().toPoint());
            if (!isTextInput(hit))
                focus->clearFocus(); // the field commits as it loses the focus
        }
        if (state_.mode() == AppMode::show)
            waveform_.clearAllSelections();
    }

    struct Press {
        quint64 timestamp = 0;
        QPointF global;
        Qt::MouseButton button = Qt::NoButton;
        bool operator==(const Press&) const = default;
    };

    AppState& state_;
    WaveformController& waveform_;
    KeyMapController& keys_;
    QPointer<QWidget> main_;
    Press lastPress_;
};

ContentView::ContentView(MainWindowParts parts, MainWindowOpeners openers, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), openers_(std::move(openers)),
      headerFit_(std::make_unique<RowFit>(74, 8)), titleRowFit_(std::make_unique<RowFit>(78, 8))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Color::appBackground());
    setPalette(palette);

    if (!parts_.helpline) {
        ownHelpline_ = std::make_unique<HelplineController>();
        parts_.helpline = ownHelpline_.get();
    }
    panels_ = std::make_unique<MainPanels>(parts_, *titleRowFit_, openers_.welcome);
    panels_->setOpeners(openers_);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    header_ = new MainHeader(parts_, openers_, parts_.wiring, *headerFit_, this);
    stack->addWidget(header_);
    stack->addWidget(divider(this));
    strip_ = panels_->makeHelplineStrip(this);
    stack->addWidget(strip_);
    stripDivider_ = divider(this);
    stack->addWidget(stripDivider_);
    context_ = new ContextPanelView(parts_.state, parts_.engine, parts_.timecode, *panels_);
    QWidget* showList = panels_->makeShowList(nullptr);
    auto* bottom = new BottomSplitView(showListWidth_, showList, context_, mainwindow::showListMinimum,
                                       mainwindow::contextPanelMinimum);
    split_ = new MainSplitView(panels_->makePlaybackSection(nullptr), bottom, this);
    stack->addWidget(split_, 1);

    filter_ = std::make_unique<MainEventFilter>(parts_.state, parts_.engine, parts_.waveform, parts_.keys);
    tracker_ = std::make_unique<HelplineTracker>(*parts_.helpline, this);
    if (auto* list = qobject_cast<ShowListView*>(showList))
        tracker_->addPaintedList(list, [list](const QPoint& point) { return list->hintAt(point); });
    follower_ = std::make_unique<RoutingFollower>(parts_.state, parts_.engine, [this] { applyLtc(); });
    reporter_ = std::make_unique<ShownCueReporter>(parts_.state, parts_.store);

    // Signals are connected once, here.
    connect(&parts_.state, &AppState::modeChanged, this, &ContentView::modeChanged);
    connectShowChangesButNoteBodies(parts_.state, this, [this] {
        if (shown_)
            applyWindowTitle();
    });
    connect(&parts_.state, &AppState::isDirtyChanged, this, [this] {
        // The main window itself: the first window of the application may be any other.
        if (QWidget* main = window(); main && main->windowTitle().contains(QStringLiteral("[*]")))
            main->setWindowModified(parts_.state.isDirty());
    });
    auto helpline = [this] {
        strip_->setVisible(parts_.state.helplineEnabled());
        stripDivider_->setVisible(parts_.state.helplineEnabled());
        tracker_->setFollowing(parts_.state.helplineEnabled());
    };
    connect(&parts_.state, &AppState::helplineEnabledChanged, this, helpline);
    helpline();
    connect(headerFit_.get(), &RowFit::neededChanged, this, &ContentView::applyMinimumSize);
    connect(titleRowFit_.get(), &RowFit::neededChanged, this, &ContentView::applyMinimumSize);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            filter_->clearModifiers();
    });
    applyMinimumSize();
}

ContentView::~ContentView()
{
    disappear();
}

bool ContentView::filterInstalled() const
{
    return filterOn_;
}

QSize ContentView::minimumContentSize() const
{
    return {int(std::ceil(mainwindow::minimumContentWidth(headerFit_->needed(), titleRowFit_->needed()))),
            int(mainwindow::minimumHeight)};
}

void ContentView::applyMinimumSize()
{
    setMinimumSize(minimumContentSize());
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Un-minimising shows the window spontaneously: nothing runs again then.
    if (event->spontaneous() || shown_)
        return;
    shown_ = true;
    appear();
}

void ContentView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !shown_)
        return;
    shown_ = false;
    disappear();
}

void ContentView::appear()
{
    ++appearances_;
    applyWindowTitle();
    filter_->setMainWindow(window());
    if (!filterOn_) {
        qApp->installEventFilter(filter_.get());
        filterOn_ = true;
    }
    // Qt would give the first text field the focus, and Space with it.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
}

void ContentView::applyWindowTitle()
{
    QWidget* main = window();
    if (!main)
        return;
    const std::string& name = parts_.state.show().name;
    const QString show = name.empty() ? QStringLiteral("Untitled Show") : QString::fromStdString(name);
    const QString title = show + QStringLiteral("[*] \u2014 Brevant");
    if (main->windowTitle() != title)
        main->setWindowTitle(title);
    // Setting it sets the whole title again even when unchanged, at every change of the show.
    if (main->isWindowModified() != parts_.state.isDirty())
        main->setWindowModified(parts_.state.isDirty());
}

void ContentView::disappear()
{
    if (filterOn_) {
        qApp->removeEventFilter(filter_.get());
        filterOn_ = false;
    }
}

void ContentView::applyLtc()
{
    if (!parts_.timecode)
        return;
    applyLtcWithNotice(*parts_.timecode, parts_.engine, applyLtcRouting);
}

void ContentView::modeChanged()
{
    if (parts_.state.mode() != AppMode::show)
        return;
    parts_.waveform.clearAllSelections();
    // The check waits for the change that entered show mode to finish: opening a show saved in
    // show mode enters it before the show's file and project folder are known.
    if (checkPending_)
        return;
    checkPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            checkPending_ = false;
            if (parts_.state.mode() == AppMode::show)
                runAutomaticShowCheck();
        },
        Qt::QueuedConnection);
}

void ContentView::runAutomaticShowCheck()
{
    if (!parts_.state.showCheckOnShowMode() || !evaluateShowCheck)
        return;
    for (const auto severity : evaluateShowCheck()) {
        if (severity == ShowCheckSeverity::error || severity == ShowCheckSeverity::warning) {
            if (openShowCheckWindow)
                openShowCheckWindow();
            return;
        }
    }
}

} // namespace brevant
