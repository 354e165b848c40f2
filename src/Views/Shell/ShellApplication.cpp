/*
 * Runs the application's shell from construction to exit. The constructor builds the controllers,
 * windows and menus; show() leads to the first Show event, which eventFilter() passes to appear(),
 * and that queues runLaunchSequence() for a later turn of the event loop. Closing the main window
 * and the quit item meet in requestQuit(), a session end arrives through commitData() or
 * endSession(), and a quit that goes ahead takes everything down in shutDown(). Work that could
 * delete the object now running is put off with a timer, and late callbacks test shutDown_ first.
 */
#include "Views/Help/HelpWindow.h"
#include "Views/Shell/ShellApplication.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QProcess>
#include <QSessionManager>
#include <QStandardPaths>
#include <QDialog>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowRecovery.h"
#include "App/AppState/ShowLock.h"
#include "App/Files/DocumentFiles.h"
#include "App/Crash/CrashReporting.h"
#include "App/Build/BuildInfo.h"
#include "App/Shell/LaunchHooks.h"
#include "App/Shell/ShellCommands.h"
#include "App/Shell/TrackingPrompter.h"
#include "App/StageDisplay/StageDisplaySettings.h"
#include "App/Update/UpdateBuild.h"
#include "App/Update/UpdateSetup.h"
#include "Platform/Core/SettingsStore.h"
#include "Views/MainWindow.h"
#include "Views/MainWindow/MainWindowContent.h"
#include "Views/QtPrompter.h"
#include "Views/CueSheet/CueSheetWindow.h"
#include "Views/Shell/AppIcon.h"
#include "Views/Shell/MainWindowPlacement.h"
#include "Views/Shell/MainWindowState.h"
#include "Views/Shell/ShellMenus.h"
#include "Views/Shell/ShellWindows.h"
#include "Views/Settings/SettingsWindow.h"
#include "Views/StageDisplay/StageConfigWindow.h"
#include "Views/StageDisplay/StageDisplayWindow.h"
#include "Views/WebRemote/WebRemoteWindow.h"
#include "App/Link/LinkController.h"
#include "App/WebRemote/WebRemoteController.h"
#include "Views/Theme/ThemeStyle.h"
#include "Views/Tools/AudioMatrixWindow.h"
#include "Views/Tools/BackupPackageWindow.h"
#include "Views/Tools/LoudnessWindow.h"

namespace brevant {
namespace {

// Once, at start: a settings file that could not be read was kept aside (or could not be).
void tellOfUnreadableSettings(SettingsStore& settings, Prompter& prompter)
{
    // Without an unreadable file nothing is shown and the launch goes on.
    const auto unreadable = settings.takeUnreadableFile();
    if (!unreadable)
        return;
    // keptAs decides the wording: when set, the message names the kept file and its folder; when
    // empty, it warns that changes will not be saved during this run.
    const std::string title =
        unreadable->keptAs
            ? "Your settings could not be read. They were kept as \u201C" + unreadable->keptAs->filename().string()
                  + "\u201D in " + documentfiles::withHomeAbbreviated(unreadable->keptAs->parent_path())
                  + ", and Brevant starts with its default settings."
            : "Your settings could not be read, nor kept aside. Changes to the settings are not saved until "
              "Brevant starts again.";
    prompter.alert(
        {title, "The settings file could not be read: " + unreadable->reason + ".", {}, Prompter::Style::warning});
}

// Opens a secure web address in the desktop's browser through xdg-open, in the background;
// `failed` runs when no browser could be started. An xdg-open that waits for the browser it
// started is left running.
void openInBrowser(const std::string& address, QObject* owner, const std::function<void()>& failed)
{
    // An invalid address, or one with another scheme such as http or file, is dropped silently:
    // `failed` is not called for it.
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // Only secure web addresses leave the application.
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        return;
    auto* opener = new QProcess(owner);
    // QProcess reports a failed start here and sends no finished() for it, while a crash sends
    // both signals. Leaving the other errors to the finished() handler keeps `failed` from running
    // twice.
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failed();
        // Deferred, because the process object is still sending the signal that runs this handler.
        opener->deleteLater();
    });
    // Without a desktop's own opener, xdg-open runs the browser itself and ends with it, perhaps
    // failing long after the page opened: only an early failure is xdg-open's own.
    QElapsedTimer running;
    // Started before the lambda below copies it, so the copy measures from the launch of xdg-open.
    running.start();
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, failed, running](int code, QProcess::ExitStatus status) {
                         // An exit code of 3 after 2000 ms calls `failed`; the same code after
                         // 20000 ms does not, as the limit is 15000 ms. A crash counts like a
                         // non-zero code.
                         if ((status != QProcess::NormalExit || code != 0) && running.elapsed() < 15000)
                             failed();
                         opener->deleteLater();
                     });
    // The address is passed as an argument of its own, with no shell in between, so characters
    // such as & in a query reach xdg-open unchanged.
    opener->start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

// Builds the warning only; the caller shows it, after checking that the shell is still running.
Prompter::Alert browserDidNotStart(const std::string& address)
{
    return {"The web page could not be opened.",
            "No web browser could be started on this computer. Open " + address + " in a web browser yourself.",
            {},
            Prompter::Style::warning};
}

void revealInFileManager(const std::filesystem::path& file)
{
    const QString path = QString::fromStdString(file.string());
    // The file manager interface takes URIs, not paths; full encoding turns a space in a file name
    // into %20.
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    // The file manager's own interface selects the file; without it, open its folder.
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (!dbusSend.isEmpty()
        && QProcess::startDetached(dbusSend, {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                              QStringLiteral("--dest=org.freedesktop.FileManager1"),
                                              QStringLiteral("/org/freedesktop/FileManager1"),
                                              QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                                              QStringLiteral("array:string:") + uri, QStringLiteral("string:")}))
        return;
    // absolutePath() drops the file name: for /music/show/intro.wav the folder opened is
    // /music/show.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// Blocks in the dialog's own event loop until the operator answers. The dialog is the active modal
// widget meanwhile, so modalOpen() is true and finishSessionEnd() can reject it.
std::vector<std::filesystem::path> chooseAudioFilesWithDialog()
{
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setWindowTitle(QStringLiteral("Choose audio files to add to the show"));
    dialog.setNameFilters({QStringLiteral("Audio files (*.wav *.wave *.aif *.aiff *.aifc *.flac *.caf *.mp3 *.ogg "
                                          "*.m4a *.aac *.alac *.mp4)"),
                           QStringLiteral("All files (*)")});
    // Stays empty when the dialog is cancelled, so callers see a cancel as no files chosen.
    std::vector<std::filesystem::path> files;
    if (dialog.exec() == QDialog::Accepted) {
        for (const auto& file : dialog.selectedFiles())
            files.emplace_back(file.toStdString());
    }
    return files;
}

} // namespace

void applyLaunchSettings(QApplication& application, bool automatedRun)
{
    applyTheme(application);
    // Every window's icon, and the About window's picture.
    if (const QIcon icon = appIcon(); !icon.isNull())
        QApplication::setWindowIcon(icon);
    installCrashCapture(automatedRun);
}

// The order of construction matters: most objects are handed references to earlier ones, so moving
// a step up could dereference a pointer that is still null.
ShellApplication::ShellApplication(ShellOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
    if (!options_.prompter)
        qtPrompter_ = std::make_unique<QtPrompter>();
    // Wraps the caller's prompter as well as the built-in one, so isAsking() and the last-closed
    // callback work the same with either.
    prompter_ = std::make_unique<TrackingPrompter>(options_.prompter ? *options_.prompter : *qtPrompter_);
    // Later, never inside the question that just closed: loading there could save or quit the
    // wrong show.
    prompter_->setOnLastClosed([this] {
        // With `this` as context the timer is dropped if the shell is destroyed first. delegate_
        // is tested because the prompter exists before it does.
        QTimer::singleShot(0, this, [this] {
            if (delegate_ && !shutDown_)
                delegate_->processPendingOpenURLs();
        });
    });

    // Fills in the run's own flag only where the caller left it unset; an explicit false in the
    // controller options stays false.
    if (options_.controllers.appState.automatedRun == std::nullopt)
        options_.controllers.appState.automatedRun = options_.automatedRun;
    controllers_ = std::make_unique<Controllers>(*prompter_, options_.controllers);
    mainWindowState_ = std::make_unique<MainWindowState>();

    AppDelegate::Options delegateOptions;
    delegateOptions.automatedRun = options_.automatedRun;
    delegateOptions.modalOpen = [this] { return modalOpen(); };
    delegateOptions.raiseMainWindow = [this] { raiseMainWindow(); };
    delegate_ = std::make_unique<AppDelegate>(*prompter_, std::move(delegateOptions));
    // Files handed over at start wait for the launch sequence.
    delegate_->openFiles(options_.handedOver);

    auto choose = options_.chooseAudioFiles ? options_.chooseAudioFiles : chooseAudioFilesWithDialog;
    commands_ = std::make_unique<ShellCommands>(controllers_->objects(), std::move(choose));
    SettingsStore& settings = options_.controllers.settings ? *options_.controllers.settings : standardSettings();
    // The link opener given here is used unless the caller supplied one. xdg-open may fail seconds
    // after the click, so shutDown_ is tested when the failure arrives, not when the page is asked
    // for.
    windows_ = std::make_unique<ShellWindows>(
        controllers_->objects(), *commands_, settings,
        options_.openURL ? options_.openURL : [this](const std::string& address) {
            openInBrowser(address, this, [this, address] {
                if (!shutDown_)
                    prompter_->alert(browserDidNotStart(address));
            });
        });

    stageSettings_ = std::make_unique<StageDisplaySettings>(settings);
    // Needs windows_, to which it adds the openers. It also creates webRemote_ and link_, which
    // startShowControl() is given further down.
    registerToolWindowOpeners(settings);

    // The quit waits for the next turn of the event loop. relaunch_ is set before requestQuit(),
    // so it already holds when the loop is told to exit, and is taken back if the quit is refused.
    updatePrompts_ = std::make_unique<PrompterUpdatePrompts>(*prompter_, [this] {
        QTimer::singleShot(0, this, [this] {
            relaunch_ = true;
            if (!requestQuit())
                relaunch_ = false;
        });
    });
    // A bundle is the folder above the executable's own.
    const auto installedFolder =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()).parent_path();
    // With the executable in /opt/app/bin, installedFolder is /opt/app. updatePrompts_ is passed
    // by reference and so has to exist by now.
    updater_ =
        makeUpdaterController(compiledUpdateFacts(BuildInfo::current().version), installedFolder, *updatePrompts_);

    mainWindow_ = std::make_unique<MainWindow>();
    // Installed before the window is shown: the first Show event has to pass through
    // eventFilter(), or the launch sequence would never be queued.
    mainWindow_->installEventFilter(this);
    ShellMenus::Hooks hooks;
    // Later: quitting deletes the menus, and with them the item being triggered.
    hooks.quit = [this] { QTimer::singleShot(0, this, [this] { requestQuit(); }); };
    hooks.reveal = options_.reveal ? options_.reveal : revealInFileManager;
    hooks.sendCrashReport = options_.sendCrashReport ? options_.sendCrashReport : [this] {
        CrashReporting::sendNewest(*prompter_, BuildInfo::current().supportAddress);
    };
    menus_ = new ShellMenus(*mainWindow_, controllers_->objects(), *commands_, *windows_, *mainWindowState_,
                            std::move(hooks));
    // Both pointers are null if registerToolWindowOpeners() returned early for lack of an app
    // state, engine or timecode.
    controllers_->startShowControl(webRemote_.get(), link_.get());
    installMainWindowContent(*mainWindow_, *controllers_, *windows_);

    // The session manager is only usable while the signal is being sent, so commitData() has to
    // run inside it; a queued call would answer too late.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &ShellApplication::commitData, Qt::DirectConnection);
    // A change of focus is another chance to open files that were held back. Before launched_ is
    // set they are left to the pendingFiles step, which follows the recovery offer.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (delegate_ && !shutDown_ && !delegate_->pendingOpenURLs().empty() && launched_)
            delegate_->processPendingOpenURLs();
    });
}

// Does nothing more if a quit has already run shutDown().
ShellApplication::~ShellApplication()
{
    shutDown();
}

MainWindow* ShellApplication::mainWindow() const
{
    // Null once shutDown() has run.
    return mainWindow_.get();
}

void ShellApplication::show()
{
    if (!mainWindow_)
        return;
    // Automated runs always start alike.
    if (!options_.automatedRun)
        mainwindowplacement::restore(*mainWindow_, settings());
    // Delivers the Show event that starts appear(), so the placement has to be restored before
    // this line.
    mainWindow_->show();
}

SettingsStore& ShellApplication::settings() const
{
    // Makes the same choice as the constructor, so the placement is kept in the store the windows
    // use.
    return options_.controllers.settings ? *options_.controllers.settings : standardSettings();
}

SingleInstance::Reply ShellApplication::handOver(const std::vector<std::filesystem::path>& files)
{
    if (shutDown_)
        return SingleInstance::Reply::opened;
    const auto* state = controllers_->objects().appState;
    // A hand-over without files passes even while the show is locked: it raises the window and is
    // answered as opened.
    if (!files.empty() && state && state->lock().isShowLocked()) {
        delegate_->openFiles(files); // beeps and raises the main window
        return SingleInstance::Reply::locked;
    }
    raiseMainWindow();
    // Answered first: opening may ask about unsaved changes for as long as the operator likes.
    QTimer::singleShot(0, this, [this, files] {
        if (!shutDown_)
            delegate_->openFiles(files);
    });
    return SingleInstance::Reply::opened;
}

void ShellApplication::registerToolWindowOpeners(SettingsStore& settings)
{
    const AppObjects& objects = controllers_->objects();
    // Help depends on none of the application objects, so it is registered even when the check
    // below ends the method.
    windows_->registerOpener(LaterWindow::help, [] { HelpWindowController::open(); });
    if (!objects.appState || !objects.engine || !objects.timecode)
        return;
    // Read when an opener runs, never copied here: the main window adds its controllers later.
    Controllers* controllers = controllers_.get();
    auto current = [controllers]() -> const AppObjects& { return controllers->objects(); };
    // Capturing `settings` by reference binds to the caller's object, not to this method's
    // parameter, so the store has to outlive the openers.
    windows_->registerOpener(LaterWindow::cueSheet, [this, current, &settings] {
        CueSheetWindowServices services;
        services.prompter = prompter_.get();
        services.automatedRun = options_.automatedRun;
        const AppObjects& now = current();
        CueSheetWindowController::open(*now.appState, *now.timecode, *now.waveformStore, settings, std::move(services));
    });
    windows_->registerOpener(LaterWindow::stageDisplay, [this, current] {
        const AppObjects& now = current();
        StageDisplayWindowController::open(*now.appState, *now.engine, *now.timecode, *stageSettings_);
    });
    // The first function answers whether the display is visible, the second closes it. Both look
    // the window up at each call, as the operator may have closed it in between.
    windows_->setStageDisplayVisible([] { return StageDisplayWindowController::visibleWindow() != nullptr; },
                                     [] {
                                         if (QWidget* display = StageDisplayWindowController::visibleWindow())
                                             display->close();
                                     });
    windows_->registerOpener(LaterWindow::stageDisplaySettings, [this, current] {
        const AppObjects& now = current();
        StageConfigWindowController::open(*now.appState, *now.engine, *now.timecode, *stageSettings_);
    });
    windows_->registerOpener(LaterWindow::settings, [this, current, &settings] {
        SettingsServices services;
        services.settings = &settings;
        services.prompter = prompter_.get();
        // Read when the window opens: updater_ is created after this method has run and would
        // still be null if captured here.
        services.updater = updater_.get();
        services.sendCrashReport = [this] {
            CrashReporting::sendNewest(*prompter_, BuildInfo::current().supportAddress);
        };
        // A handler from the options replaces the default set just above.
        if (options_.sendCrashReport)
            services.sendCrashReport = options_.sendCrashReport;
        services.openStageDisplaySettings = [this] { windows_->open(LaterWindow::stageDisplaySettings); };
        services.openRouting = [this] { windows_->open(LaterWindow::routing); };
        // Asked at the time of the call, because the routing opener is registered only after this
        // one.
        services.routingAvailable = [this] { return windows_->hasOpener(LaterWindow::routing); };
        SettingsWindowController::open(std::nullopt, current(), services);
    });
    windows_->registerOpener(LaterWindow::routing, [current] { AudioMatrixWindowController::open(current()); });
    windows_->registerOpener(LaterWindow::matchLevels,
                             [current, &settings] { LoudnessWindowController::open(current(), settings); });
    windows_->registerOpener(LaterWindow::backupPackage, [this, current, &settings] {
        BackupPackageServices services;
        services.prompter = prompter_.get();
        services.settings = &settings;
        services.reveal = options_.reveal ? options_.reveal : revealInFileManager;
        BackupPackageWindowController::open(current(), std::move(services));
    });
    WebRemoteController::Options remoteOptions;
    remoteOptions.discoveryFactory = [] { return makeAvahiDiscovery(); };
    webRemote_ = std::make_unique<WebRemoteController>(settings, std::move(remoteOptions));
    webRemote_->start(objects.engine, objects.appState);
    // The instance link: off until the operator picks a role; automated runs advertise nothing.
    LinkController::Options linkOptions;
    if (!options_.automatedRun)
        linkOptions.discovery = makeAvahiDiscovery();
    link_ = std::make_unique<LinkController>(settings, std::move(linkOptions));
    // Set before start(), so it is in place when the link begins to work. A show named over the
    // link takes the same way in as a file handed over at launch.
    link_->openShow = [this](const std::string& file) {
        if (delegate_)
            delegate_->openFiles({std::filesystem::path(file)});
    };
    link_->start(objects.engine, objects.appState);
    windows_->registerOpener(LaterWindow::webRemote, [this] {
        WebRemoteWindowController::open(*webRemote_, [this] { windows_->openSettings("Remote"); });
    });
}

// Checks two sources, since a question put through a supplied prompter need not be a Qt widget,
// and a modal widget such as the file dialog need not come from the prompter.
bool ShellApplication::modalOpen() const
{
    return (prompter_ && prompter_->isAsking()) || QApplication::activeModalWidget() != nullptr;
}

void ShellApplication::raiseMainWindow()
{
    // Null until appear() has registered the window; a request before that does nothing.
    if (QWidget* window = mainWindowState_->window()) {
        // raise() alone does not bring back a minimised window.
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
}

void ShellApplication::appear()
{
    // Show events come again whenever the window is hidden and shown, but this set-up and the
    // launch sequence may run only once.
    if (appeared_)
        return;
    appeared_ = true;
    mainWindowState_->setWindow(mainWindow_.get());
    controllers_->installBackupDeviceLookup();
    delegate_->attach(controllers_->objects().appState, controllers_->objects().waveformStore);
    // After this pass, once the window is registered with the application.
    QTimer::singleShot(0, this, &ShellApplication::runLaunchSequence);
}

void ShellApplication::runLaunchSequence()
{
    if (launched_ || shutDown_)
        return;
    // Set before the steps, so focus changes during a step's question may already open waiting
    // files.
    launched_ = true;
    const auto& objects = controllers_->objects();
    // Each step may wait in the event loop of a question, where the shell can be shut down.
    // shutDown_ is therefore tested before each one: if that happens during "recovery", the log
    // ends there and the later steps are skipped.
    auto step = [this](const char* name, const std::function<void()>& run) {
        if (shutDown_)
            return;
        launchLog_.emplace_back(name);
        run();
    };
    // Comes first, because eventFilter() turns a close into a quit request only once intercepted_
    // is set; a close during a later step's question is then already covered.
    step("closeInterceptor", [this] { installCloseInterceptor(); });
    step("settings", [this] { tellOfUnreadableSettings(settings(), *prompter_); });
    step("recovery", [&] { objects.appState->recovery().offerRecoveryIfAvailable(*objects.waveformStore); });
    // Runs after the recovery offer, so files handed over at start are opened only once that has
    // been settled.
    step("pendingFiles", [this] { delegate_->processPendingOpenURLs(); });
    step("lastShow", [&] { objects.appState->openLastShowIfRequested(*objects.waveformStore); });
    step("welcome", [this] { windows_->openWelcomeIfFirstLaunch(options_.automatedRun); });
    // The test for an automated run sits inside the step, so the step's name is logged in either
    // kind of run.
    step("updates", [this] {
        if (!options_.automatedRun)
            updater_->checkOnceAtLaunch();
    });
    step("services", [this] { controllers_->startServices(); });
    step("pruneCache", [this] { controllers_->pruneAnalysisCacheInBackground(); });
    // Sent even when a shutdown made the remaining steps drop out, so a receiver cannot take it as
    // proof that they all ran.
    emit launchFinished();
}

void ShellApplication::installCloseInterceptor()
{
    // The main window itself, never "the first window": the application's list also holds
    // menus and hidden windows in no set order.
    QWidget* window = mainWindowState_->window();
    if (intercepted_ || !window)
        return;
    intercepted_ = window;
    // Takes the keyboard focus from whichever child got it when the window appeared, so the first
    // key presses do not go to that child.
    if (QWidget* focus = window->focusWidget())
        focus->clearFocus();
}

bool ShellApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainWindow_.get()) {
        switch (event->type()) {
        case QEvent::Show:
            appear();
            break;
        case QEvent::Close:
            // Before the close interceptor is installed, and once shutDown() has begun, a close
            // event goes through to the window as usual.
            if (intercepted_.data() == watched && !shutDown_) {
                // Closing the main window is quitting; the window itself stays until then.
                event->ignore();
                // requestQuit() deletes the main window, which is still handling this event, so it
                // runs on a later turn.
                QTimer::singleShot(0, this, [this] { requestQuit(); });
                return true;
            }
            break;
        case QEvent::WindowStateChange:
            // Minimising and maximising also arrive here; MainWindowState signals only when the
            // full-screen flag itself changes.
            mainWindowState_->apply(mainWindow_.get(), mainWindow_->isFullScreen());
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ShellApplication::commitData(QSessionManager& manager)
{
    if (shutDown_)
        return;
    if (!manager.allowsInteraction()) {
        // No questions possible: keep everything for recovery and let the session end us.
        return;
    }
    // May ask about the show, which is allowed only because allowsInteraction() has just granted
    // it.
    const bool quit = delegate_->shouldTerminate();
    // Gives the right to interact back, so other applications in the session can ask their own
    // questions.
    manager.release();
    if (!quit) {
        // The operator chose to stay, so the whole session end is called off.
        manager.cancel();
        return;
    }
    // Deferred until the session manager's signal has returned, as shutDown() deletes the windows.
    QTimer::singleShot(0, this, [this] {
        shutDown();
        QCoreApplication::exit(0);
    });
}

void ShellApplication::endSession()
{
    if (shutDown_ || sessionEnding_)
        return;
    sessionEnding_ = true;
    // Written before any question is cancelled or any window closed, so the recovery data reflects
    // the show as it stood. Nothing is asked on this path.
    if (auto* state = controllers_->objects().appState)
        state->recovery().writeBeforeSessionEnd();
    finishSessionEnd();
}

void ShellApplication::finishSessionEnd()
{
    // A question's own event loop must return before the windows go: it is closed as cancelled,
    // and the end waits for the turn of the loop after it.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    else if (QWidget* modal = QApplication::activeModalWidget())
        modal->close();
    // While quitting_ is set, requestQuit() is still waiting further up the stack, and shutting
    // down now would delete objects it goes on to use. Each pass closes the topmost modal widget:
    // with two open, the second is closed by a later pass, 10 ms on.
    if (quitting_ || modalOpen()) {
        QTimer::singleShot(10, this, [this] { finishSessionEnd(); });
        return;
    }
    shutDown();
    QCoreApplication::exit(0);
}

bool ShellApplication::requestQuit()
{
    if (quitting_ || shutDown_)
        return false;
    // shouldTerminate() may run an event loop for its question; a second quit arriving there finds
    // quitting_ set and returns false instead of asking again.
    quitting_ = true;
    const bool quit = delegate_->shouldTerminate();
    quitting_ = false;
    if (!quit)
        return false;
    shutDown();
    // Only tells the event loop to end; the call returns, and the caller still gets its true.
    QCoreApplication::exit(0);
    return true;
}

void ShellApplication::shutDown()
{
    if (shutDown_)
        return;
    // Set before anything is taken down, so timers and events that run during the teardown already
    // see it, and a nested call returns at once.
    shutDown_ = true;
    menus_ = nullptr;
    // Audio first, so nothing plays while the windows go.
    if (auto* engine = controllers_->objects().engine)
        engine->stop();
    if (mainWindow_) {
        // A window that never appeared has no placement worth keeping. This has to come before
        // hide(), while the window is still on screen.
        if (appeared_ && !options_.automatedRun)
            mainwindowplacement::remember(*mainWindow_, settings());
        // From here on, events of hiding and deleting the window no longer reach eventFilter().
        mainWindow_->removeEventFilter(this);
        mainWindow_->hide();
    }
    // Windows that outlive their opener (the stage display) go before what they show.
    // Deleting one may delete others of the list (its own child windows): held weakly.
    std::vector<QPointer<QWidget>> leaving;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Picks only windows that delete themselves when closed; others are left to their owners,
        // since deleting them here could free them twice.
        if (window != mainWindow_.get() && window->testAttribute(Qt::WA_DeleteOnClose))
            leaving.emplace_back(window);
    }
    // A window that went with an earlier one has become null in its QPointer, and deleting null
    // does nothing.
    for (const auto& window : leaving)
        delete window.data();
    // The window's content was given the controllers and windows_, so it goes while both still
    // exist.
    mainWindow_.reset();
    // Show control goes before the link and the web remote it wires.
    controllers_->endShowControl();
    updater_.reset();
    stageSettings_.reset();
    link_.reset();
    webRemote_.reset();
    // Goes before commands_, which it was given by reference.
    windows_.reset();
    commands_.reset();
    // delegate_ itself lives on, so it lets go of the app state and waveform store before the
    // controllers shut down.
    delegate_->attach(nullptr, nullptr);
    controllers_->shutDown();
}

} // namespace brevant
