/*
 * Shows a form that starts a BackupPackageRun and displays how the open show compares with its
 * package. The view keeps no results of its own: signals from the run and from AppState lead to
 * refresh(), which rebuilds both groups of text lines from their current values. Buttons only call
 * into the run or the state, and the outcome comes back through those signals. The controller
 * functions at the end share one window holder and one run, which belongs to the application
 * state, so a newly made view picks up a run already in progress.
 */
#include "Views/Tools/BackupPackageWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/AppState/AppState.h"
#include "App/Support/Binding.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"
#include "Views/Shell/SecondaryWindowLooks.h"
#include "Views/Support/WindowHolder.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

QProgressBar* busyIndicator(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts the bar in its busy mode, which moves without a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(16, 16);
    return bar;
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

// Builds the widgets once; later changes touch only their state and the two line layouts. The run
// must be non-null here, but later uses test run_ first.
BackupPackageView::BackupPackageView(AppState& state, BackupPackageRun& run, QWidget* parent)
    : QWidget(parent), state_(state), run_(&run)
{
    setMinimumSize(460, 360);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* form = new EditForm(this);
    outer->addWidget(form);

    auto* make = new InspectorGroup(QStringLiteral("Make a Package"), std::nullopt, std::nullopt, form);
    auto* intro = makeLabel(QStringLiteral("Copies the show and its audio, with checksums, into a new folder for the "
                                           "backup computer."),
                            Font::caption(), Color::secondaryLabel(), make);
    intro->setWordWrap(true);
    intro->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); // wraps at the window's width
    intro->setToolTip(QStringLiteral(
        "Copies the show and every audio file it plays into a new folder, with a checksum for each file. Take the "
        "folder to the backup computer and open the show there: Show Check reports any file that is missing or "
        "differs. The open show is not changed."));
    make->addRow(intro);
    // The switch stores nothing itself: it reads and writes the run's zip setting, and shows off
    // when there is no run.
    zip_ = new SwitchRow(QStringLiteral("Also make a ZIP file"),
                         Binding<bool>([this] { return run_ && run_->zip(); },
                                       [this](const bool& on) {
                                           if (run_)
                                               run_->setZip(on);
                                       }),
                         make);
    make->addRow(zip_);
    auto* createRow = new QWidget(make);
    auto* createLayout = new QHBoxLayout(createRow);
    createLayout->setContentsMargins(0, 0, 0, 0);
    createLayout->setSpacing(8);
    status_ = new QWidget(createRow);
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    busy_ = busyIndicator(status_);
    statusRow->addWidget(busy_, 0, Qt::AlignTop);
    auto* statusColumn = new QVBoxLayout;
    statusColumn->setSpacing(4);
    // Holds only the generated lines. The reveal button sits beside it in statusColumn, because
    // clear() deletes every widget in the layout it is given.
    statusLines_ = new QVBoxLayout;
    statusLines_->setSpacing(4);
    statusColumn->addLayout(statusLines_);
    reveal_ = new QPushButton(QStringLiteral("Show in File Manager"), status_);
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (run_)
            run_->reveal();
    });
    statusColumn->addWidget(reveal_, 0, Qt::AlignLeft);
    statusRow->addLayout(statusColumn, 1);
    createLayout->addWidget(status_, 1);
    createLayout->addSpacing(8);
    create_ = new QPushButton(QStringLiteral("Create Package…"), createRow);
    connect(create_, &QPushButton::clicked, this, [this] {
        if (run_)
            run_->create();
    });
    createLayout->addWidget(create_, 0, Qt::AlignTop);
    make->addRow(createRow);
    form->addItem(make);

    auto* show = new InspectorGroup(QStringLiteral("This Show"), std::nullopt, std::nullopt, form);
    standing_ = new QWidget(show);
    auto* standingRow = new QHBoxLayout(standing_);
    standingRow->setContentsMargins(0, 0, 0, 0);
    standingRow->setSpacing(8);
    checking_ = busyIndicator(standing_);
    standingRow->addWidget(checking_, 0, Qt::AlignTop);
    // Kept apart from the busy indicator for the same reason: refresh() empties it each time.
    standingLines_ = new QVBoxLayout;
    standingLines_->setSpacing(4);
    standingRow->addLayout(standingLines_, 1);
    show->addRow(standing_);
    auto* againRow = new QWidget(show);
    auto* againLayout = new QHBoxLayout(againRow);
    againLayout->setContentsMargins(0, 0, 0, 0);
    againLayout->addStretch(1);
    checkAgain_ = new QPushButton(QStringLiteral("Check Again"), againRow);
    // Nothing is redrawn here; packageCheckChanged brings the new state to refresh().
    connect(checkAgain_, &QPushButton::clicked, this, [this] { state_.refreshPackageCheck(); });
    againLayout->addWidget(checkAgain_);
    show->addRow(againRow);
    form->addItem(show);

    connect(&run, &BackupPackageRun::changed, this, &BackupPackageView::refresh);
    connect(&state_, &AppState::packageCheckChanged, this, &BackupPackageView::refresh);
    connect(&state_, &AppState::showChanged, this, &BackupPackageView::refresh);
    connect(&state_, &AppState::currentFileURLChanged, this, &BackupPackageView::refresh);
    // The signals report only later changes, so the first contents are filled in by hand.
    refresh();
}

void BackupPackageView::clear(QVBoxLayout* layout)
{
    // takeAt(0) removes the first item and moves the rest up, so the loop ends with null once the
    // layout is empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, and an old label left alive would
        // stay visible as a child of the view.
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* inner = item->layout())
            delete inner;
        delete item;
    }
}

// Appends one caption label and returns it. Wrapping is set only for lines that are not elided, so
// a long message grows downwards while a path keeps to one line.
QLabel* BackupPackageView::addLine(QVBoxLayout* layout, const QString& line, const QColor& colour, bool elideMiddle)
{
    QLabel* label = makeLabel(line, Font::caption(), colour, this);
    if (elideMiddle) {
        // One line, shortened in the middle; the full path on hover.
        label->setToolTip(line);
        // The limit is in pixels: a path 600 wide is cut to fit 420, one 300 wide stays whole.
        // text() then returns the shortened form.
        label->setText(QFontMetrics(Font::caption()).elidedText(line, Qt::ElideMiddle, 420));
    } else {
        label->setWordWrap(true);
    }
    layout->addWidget(label);
    return label;
}

// Safe to call repeatedly, since both line layouts are emptied before they are filled. Without a
// run it returns early and leaves the last contents standing.
void BackupPackageView::refresh()
{
    if (!run_)
        return;
    zip_->refresh();
    create_->setEnabled(run_->canCreate());

    clear(statusLines_);
    busy_->setVisible(run_->phase().has_value());
    reveal_->setVisible(false);
    // The order decides what is shown: a running phase hides an earlier failure or outcome, and a
    // failure hides an outcome. With none of them the area stays empty.
    if (const auto& phase = run_->phase()) {
        addLine(statusLines_, text(BackupPackageTexts::phase(*phase)), Color::secondaryLabel());
    } else if (const auto& failure = run_->failure()) {
        addLine(statusLines_, text(*failure), Color::warning());
    } else if (const auto& outcome = run_->outcome()) {
        const auto lines = BackupPackageTexts::made(*outcome);
        // The first line is read without a size check, so made() must return at least one. A
        // second line is shown as a warning; further ones would not appear.
        addLine(statusLines_, text(lines[0]), Color::primaryLabel());
        if (lines.size() > 1)
            addLine(statusLines_, text(lines[1]), Color::warning());
        reveal_->setVisible(true);
    }

    clear(standingLines_);
    const auto& check = state_.packageCheck();
    // No check: indicator hidden, button disabled. Checking: indicator shown, button disabled.
    // Finished or failed: indicator hidden, button enabled.
    checking_->setVisible(check && check->isChecking());
    checkAgain_->setEnabled(check && !check->isChecking());
    if (!check) {
        // Whether a package folder is set selects the wording. The result is dereferenced
        // directly, so it must hold a value.
        addLine(standingLines_, text(*BackupPackageTexts::standingWithoutCheck(state_.packageFolderURL().has_value())),
                Color::secondaryLabel());
    } else if (check->isChecking()) {
        addLine(standingLines_, QStringLiteral("Checking %1 files against the package…").arg(check->fileCount()),
                Color::secondaryLabel());
    } else if (check->isFailed()) {
        addLine(standingLines_, text(check->message()), Color::warning());
    } else if (const auto* report = check->report()) {
        addLine(standingLines_, text(BackupPackageTexts::packagedLine(*report)), Color::secondaryLabel());
        if (report->issues.empty()) {
            addLine(standingLines_, QStringLiteral("✓ ") + text(BackupPackageTexts::allMatchLine(*report)),
                    Color::loopGreen());
        } else {
            // One header per group, then its paths. Two groups with 1 and 3 paths give 2 headers
            // and 4 path lines, 7 labels with the packaged line above.
            for (const auto& group : BackupPackageTexts::issueGroups(*report)) {
                const QColor colour = group.warns ? Color::warning() : Color::secondaryLabel();
                auto* header = new QLabel(this);
                setSectionLabel(header, text(group.header()), Foreground::secondary);
                // Starts from the palette setSectionLabel left and replaces only the text colour,
                // so this has to follow that call. The header takes its group's colour at 0.75
                // opacity.
                QPalette palette = header->palette();
                palette.setColor(QPalette::WindowText, withOpacity(colour, 0.75));
                header->setPalette(palette);
                standingLines_->addWidget(header);
                for (const auto& path : group.paths)
                    addLine(standingLines_, text(path), colour, true);
            }
        }
    }
}

// Reads the lines back from the layout in display order, without the busy indicator or the button,
// which are not in it.
QStringList BackupPackageView::statusTexts() const
{
    QStringList texts;
    for (int i = 0; i < statusLines_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(statusLines_->itemAt(i)->widget()))
            texts << label->text();
    return texts;
}

// Includes the group headers, and gives long paths in their shortened form.
QStringList BackupPackageView::standingTexts() const
{
    QStringList texts;
    for (int i = 0; i < standingLines_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(standingLines_->itemAt(i)->widget()))
            texts << label->text();
    return texts;
}

namespace BackupPackageWindowController {

namespace {

WindowHolder& holder()
{
    static WindowHolder instance;
    return instance;
}

// Returned by reference so that open() can replace the run. The QPointer turns null by itself when
// the owning state deletes the run.
QPointer<BackupPackageRun>& current()
{
    static QPointer<BackupPackageRun> instance;
    return instance;
}

} // namespace

QWidget* open(const AppObjects& objects, BackupPackageServices services)
{
    if (!objects.appState)
        return nullptr;
    // Kept by the application state, so it outlives every window and goes with the state.
    QPointer<BackupPackageRun>& shared = current();
    // A run is reused only for the same application state; a different state gets its own. When
    // one is reused, the services passed in are ignored.
    if (!shared || shared->parent() != objects.appState)
        shared = new BackupPackageRun(*objects.appState, std::move(services), objects.appState);
    BackupPackageRun* run = shared.data();
    return holder().open(secondaryWindowLook(SecondaryWindow::backupPackage),
                         [&] { return new BackupPackageView(*objects.appState, *run); });
}

QWidget* window()
{
    return holder().window();
}

BackupPackageView* view()
{
    QWidget* shown = holder().window();
    return shown ? shown->findChild<BackupPackageView*>() : nullptr;
}

// Null before the first successful open() and again once the state that owns the run is gone;
// closing the window does not clear it.
BackupPackageRun* run()
{
    return current().data();
}

} // namespace BackupPackageWindowController

} // namespace brevant
