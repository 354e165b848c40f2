/*
 * Assembles the Settings window's content: a fixed-width sidebar with a row per tab, a hairline,
 * and a form holding a stack of pages. Missing services are filled in before any widget is made.
 * The selected tab lives in the settings store, not in the click: a click writes the tab's title
 * there and then calls followStoredTab(), the same entry an outside change uses. That method marks
 * the row, builds the page if it is not there yet and makes it current. Built pages stay in the
 * stack and are found again through a map keyed by page.
 */
#include "Views/Settings/SettingsView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "App/Build/BuildChannel.h"
#include "App/Crash/CrashReporting.h"
#include "Audio/Timecode/Chase/ChasePlayback.h"
#include "Audio/Timecode/Chase/ChaseWiring.h"
#include "Audio/Timecode/Ltc/LtcAppTap.h"
#include "Audio/Timecode/Mtc/MtcChaseInput.h"
#include "Platform/Core/SettingsStore.h"
#include "Platform/Midi/MidiDestinations.h"
#include "Views/FormControls/Forms.h"
#include "Views/Settings/AudioPage.h"
#include "App/Link/LinkController.h"
#include "App/WebRemote/WebRemoteController.h"
#include "Views/Settings/GeneralPage.h"
#include "Views/Settings/KeysPage.h"
#include "Views/Settings/LinkPage.h"
#include "Views/Settings/MidiPage.h"
#include "Views/Settings/OscPage.h"
#include "Views/Settings/RemotePage.h"
#include "Views/Settings/ShowPage.h"
#include "Views/Settings/TimecodePage.h"
#include "Views/Settings/WindowApplications.h"
#include "Views/Support/InheritedSettings.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

constexpr int sidebarWidth = 168;

// Fills what the caller left open with the application's own services.
SettingsServices completed(SettingsServices services, const AppObjects& objects)
{
    // SettingsView::settings() and catalogue() dereference their pointers unchecked, so neither
    // may leave this function null. A service the caller did supply is kept as it is.
    if (!services.settings)
        services.settings = &standardSettings();
    if (!services.catalogue)
        services.catalogue = std::make_shared<SystemAudioDeviceCatalogue>(AudioDevices::shared());
    if (!services.supportDirectory)
        services.supportDirectory = BuildChannel::supportDirectory();
    if (!services.crashReportsFolder)
        services.crashReportsFolder = CrashReporting::folder();
    if (!services.revealCrashReports)
        services.revealCrashReports = [] { CrashReporting::reveal(); };
    if (!services.clock)
        services.clock = monotonicChaseSeconds;
    if (!services.midiSources) {
        MidiSetupWatcher* watcher = objects.midiWatcher;
        // The watcher is asked anew at each call, so the list is as current as its MIDI system.
        // Without a watcher the list is empty.
        services.midiSources = [watcher] {
            return watcher ? MtcChaseInput::sourceNames(watcher->system()) : std::vector<std::string>{};
        };
    }
    // The application's JACK client comes first; the window's own client below is made only when
    // neither the caller nor the application offers a list.
    if (!services.listApps && objects.jackApps) {
        JackApplications* apps = objects.jackApps;
        services.listApps = [apps] { return AudioProcess::pickerList(apps->list()); };
    }
    if (!services.listApps) {
        // One JACK client for the window, opened in the background when first asked: the list
        // fills in once the server answers.
        auto apps = std::make_shared<WindowApplications>();
        // Both closures share ownership of the client, so it lives as long as either of them or a
        // copy does.
        services.listApps = [apps] { return AudioProcess::pickerList(apps->list()); };
        if (!services.watchApps)
            services.watchApps = [apps](QObject* context, std::function<void()> changed) {
                apps->watch(context, std::move(changed));
            };
    }
    ChaseController* chase = objects.chase;
    LtcChaseInput* ltc = objects.ltcInput;
    LtcAppFollower* app = objects.ltcApp;
    // The chase objects are captured as plain pointers and must outlive the services. Without a
    // chase the meter reads 0.
    if (!services.ltcInputLevel)
        services.ltcInputLevel = [chase, ltc, app] { return chase ? ltcInputLevel(*chase, ltc, app) : 0.0f; };
    if (!services.ltcLockedChannelName)
        services.ltcLockedChannelName = [chase, ltc, app]() -> std::optional<std::string> {
            if (!chase)
                return std::nullopt;
            return ltcLockedChannelName(*chase, ltc, app);
        };
    if (!services.appChannelNames)
        services.appChannelNames = [app] {
            // The follower can exist without a tap, so both are tested before the names are read.
            return app && app->tap() ? app->tap()->channelNames() : std::vector<std::string>{};
        };
    return services;
}

} // namespace

SettingsSidebarRow::SettingsSidebarRow(SettingsTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab)
{
    // Clicking a row does not give it the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(tab.title());
    setAccessibleName(tab.title());
}

void SettingsSidebarRow::setSelected(bool selected)
{
    // followStoredTab() calls this on every row, so only the rows whose state really changes are
    // repainted.
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
}

void SettingsSidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF area = rect();
    if (selected_)
        paint::fillRounded(painter, area, 6, Color::groupFill());
    const QColor ink = selected_ ? Color::primaryLabel() : Color::secondaryLabel();
    const double side = Glyphs::side(Font::controlIcon());
    // The glyph box starts 8 px in, is 16 px wide and is centred vertically: a 14 px side in the
    // 28 px row puts its top at (28 - 14) / 2 = 7.
    const QRectF glyph(8, (area.height() - side) / 2, 16, side);
    Glyphs::paint(painter, tab_.symbol(), glyph, ink);
    painter.setFont(Font::bodyText());
    painter.setPen(ink);
    // The title starts after margin, glyph and gap, at 32, and the 40 taken off the width leaves 8
    // px on the right. In a sidebar of 168 with margins of 8 the row is 152 wide, so the title
    // runs from 32 to 144.
    painter.drawText(QRectF(8 + 16 + 8, 0, area.width() - 40, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     tab_.title());
}

SettingsView::SettingsView(const AppObjects& objects, SettingsServices services, QWidget* parent)
    : QWidget(parent), objects_(objects), services_(completed(std::move(services), objects))
{
    // Read before the first page is built at the end of this constructor, so that page already
    // finds a filled audioDevices().
    audioDevices_ = services_.catalogue->devices(AudioScope::output);
    setMinimumSize(660, 540);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* sidebar = new QWidget(this);
    sidebar->setFixedWidth(sidebarWidth);
    auto* list = new QVBoxLayout(sidebar);
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(1);
    for (const SettingsTab tab : SettingsTab::allCases()) {
        auto* row = new SettingsSidebarRow(tab, sidebar);
        connect(row, &QAbstractButton::clicked, this, [this, tab] { select(tab); });
        list->addWidget(row);
        rows_.push_back(row);
    }
    list->addStretch(1);
    root->addWidget(sidebar);

    auto* hairline = new QWidget(this);
    hairline->setFixedWidth(1);
    hairline->setAutoFillBackground(true);
    QPalette line = hairline->palette();
    line.setColor(QPalette::Window, Color::hairline());
    hairline->setPalette(line);
    root->addWidget(hairline);

    form_ = new EditForm(this);
    stack_ = new QStackedWidget;
    form_->addItem(stack_);
    inherited::setInspectorRowSpacing(form_, 4);
    root->addWidget(form_, 1);
    // Only the shown page decides the height the form scrolls over.
    connect(stack_, &QStackedWidget::currentChanged, this, [this] {
        // A QStackedWidget takes its size hint from the largest of its pages. An Ignored vertical
        // policy takes a page's height out of that, so a tall page that was visited earlier does
        // not stretch a short one.
        for (int i = 0; i < stack_->count(); ++i) {
            QWidget* page = stack_->widget(i);
            const bool current = page == stack_->currentWidget();
            page->setSizePolicy(QSizePolicy::Preferred, current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        }
        stack_->adjustSize();
    });
    // Comes last because it needs the rows, the stack and the connection above: adding the first
    // page to the empty stack already emits currentChanged.
    followStoredTab();
}

SettingsView::~SettingsView() = default;

void SettingsView::followStoredTab()
{
    selected_ = SettingsTab::stored(*services_.settings);
    for (SettingsSidebarRow* row : rows_)
        row->setSelected(row->tab() == selected_);
    QWidget* page = this->page(selected_);
    // A new page is added to the stack here and made current right after, so the currentChanged
    // handler settles its size policy too.
    if (!page)
        page = buildPage(selected_);
    stack_->setCurrentWidget(page);
}

void SettingsView::select(SettingsTab tab)
{
    // The store must be written first, since followStoredTab() takes the tab from there and not
    // from an argument.
    SettingsTab::store(*services_.settings, tab.title());
    followStoredTab();
}

QWidget* SettingsView::page(SettingsTab tab) const
{
    const auto found = pages_.find(tab.page());
    // Null means the tab has not been shown yet. A tab without its controller still returns its
    // empty placeholder once visited.
    return found == pages_.end() ? nullptr : found->second;
}

SettingsSidebarRow* SettingsView::sidebarRow(SettingsTab tab) const
{
    for (SettingsSidebarRow* row : rows_)
        if (row->tab() == tab)
            return row;
    return nullptr;
}

void SettingsView::refreshAudioDevices()
{
    // The new list is in place before the signal goes out, so a receiver that calls audioDevices()
    // reads the fresh devices.
    audioDevices_ = services_.catalogue->devices(AudioScope::output);
    emit audioDevicesChanged();
}

QWidget* SettingsView::buildPage(SettingsTab tab)
{
    QWidget* page = nullptr;
    switch (tab.page()) {
    case SettingsTab::general:
        page = new GeneralPage(*this);
        break;
    case SettingsTab::show:
        page = new ShowPage(*this);
        break;
    case SettingsTab::audio:
        page = new AudioPage(*this);
        break;
    case SettingsTab::timecode:
        page = new TimecodePage(*this);
        break;
    case SettingsTab::keys:
        // The pages below are built only when the controllers tested here exist; otherwise page
        // stays null and the placeholder further down takes over.
        if (objects_.keys && objects_.appState)
            page = new KeysPage(*this);
        break;
    case SettingsTab::midi:
        if (objects_.midi && objects_.midiOutput && objects_.appState)
            page = new MidiPage(*this);
        break;
    case SettingsTab::osc:
        if (objects_.osc)
            page = new OscPage(*this);
        break;
    case SettingsTab::remote:
        if (objects_.webRemote)
            page = new RemotePage(*this, *objects_.webRemote);
        break;
    case SettingsTab::link:
        if (objects_.link)
            page = new LinkPage(*this, *objects_.link);
        break;
    }
    // A page whose controller is not running leaves the area empty.
    if (!page)
        page = new QWidget;
    page->setObjectName(tab.title() + QStringLiteral("Page"));
    stack_->addWidget(page);
    // The placeholder is remembered like a real page, so a tab is built at most once in the life
    // of the view. The stack owns the widget; the map only points to it.
    pages_[tab.page()] = page;
    return page;
}

} // namespace brevant
