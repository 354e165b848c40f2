/*
 * Runs the show check on the open show and lists what it finds, errors first, with a button on
 * each finding that has a fix. Changes in the observed objects reach scheduleRerun, whose timer
 * calls rerun; showing the view, the header's button and some fixes call rerun directly. A run
 * gathers the controllers' state, evaluates the show against it, stores the findings and calls
 * rebuild, which swaps in a fresh body under the standing header. A press on a fix goes through
 * perform. The guarded pointers in alive_ are tested before a run or a fix uses the plain ones in
 * context_.
 */
#include "Views/ShowCheck/ShowCheckView.h"

#include <algorithm>
#include <initializer_list>

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowRelinking.h"
#include "App/AppState/ShowSelection.h"
#include "App/Link/LinkController.h"
#include "App/ShowControl/KeyMapController.h"
#include "App/ShowControl/MidiOutputController.h"
#include "App/ShowControl/OscController.h"
#include "App/Support/TimerSource.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Chase/ChaseController.h"
#include "Audio/Timecode/MidiClock/MidiClockController.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/FormControls/Forms.h"
#include "Views/Support/InheritedSettings.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {

using ShowCheck::Finding;
using ShowCheck::Severity;

namespace {

// A severity or all-clear symbol; drawn by hand where the symbol set lacks it.
class SymbolMark : public QWidget {
public:
    SymbolMark(QString name, QColor colour, int side, QWidget* parent = nullptr)
        : QWidget(parent), name_(std::move(name)), colour_(std::move(colour))
    {
        setFixedSize(side, side);
        // Read from the member, as the parameter has been moved from.
        setObjectName(name_);
    }

protected:
    // Without a glyph, the sizes follow from the box: a side of 44 gives a box of 42, a ring line
    // of 3.5 and a mark line of about 4.7; a side of 16 gives 14, about 1.2 and about 1.6. The
    // floors of 1 and 1.5 keep the lines of smaller marks from fading.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (Glyphs::contains(name_)) {
            Glyphs::paint(painter, name_, box, colour_);
            return;
        }
        // A ring or disc with a mark in it.
        const bool filled = name_.endsWith(QStringLiteral(".fill"));
        QPen pen(colour_, std::max(1.0, box.width() / 12));
        painter.setPen(pen);
        painter.setBrush(filled ? QBrush(colour_) : Qt::NoBrush);
        painter.drawEllipse(box);
        // On a filled disc the mark would vanish in the disc's own colour, so it takes the bar's.
        QColor markColour = filled ? Color::appBar() : colour_;
        painter.setPen(QPen(markColour, std::max(1.5, box.width() / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = box.center();
        const double r = box.width() / 2;
        if (name_.startsWith(QStringLiteral("checkmark"))) {
            // From the left over the low point to the upper right; y grows downwards. With a side
            // of 44 the centre is (22, 22) and r is 21, which gives (12.55, 22), (19.9, 29.35) and
            // (32.5, 14.65).
            const QPointF points[] = {
                {c.x() - r * 0.45, c.y()}, {c.x() - r * 0.1, c.y() + r * 0.35}, {c.x() + r * 0.5, c.y() - r * 0.35}};
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(points, 3);
        } else if (name_.startsWith(QStringLiteral("info"))) {
            painter.drawLine(QPointF(c.x(), c.y() - r * 0.05), QPointF(c.x(), c.y() + r * 0.5));
            // The round cap turns a single point into a dot as wide as the line.
            painter.drawPoint(QPointF(c.x(), c.y() - r * 0.4));
        } else {
            // Any other name gets an exclamation mark, always on a round shape, even where the
            // name says octagon or triangle.
            painter.drawLine(QPointF(c.x(), c.y() - r * 0.5), QPointF(c.x(), c.y() + r * 0.1));
            painter.drawPoint(QPointF(c.x(), c.y() + r * 0.45));
        }
    }

private:
    QString name_;
    QColor colour_;
};

// What the findings of one severity share: makeBody takes the title and accent for the group,
// makeRow the symbol and accent for each row.
struct GroupLook {
    Severity severity;
    QString title;
    QColor accent;
    QString symbol;
};

// The order here is the order of the groups on screen. makeBody walks this list, not the findings,
// so a severity without an entry would get no group and its findings no row. Built at the first
// call and kept, so references into it stay valid.
const std::vector<GroupLook>& groupLooks()
{
    static const std::vector<GroupLook> looks{
        {Severity::error, QStringLiteral("Problems"), Color::warning(), QStringLiteral("exclamationmark.octagon.fill")},
        {Severity::warning, QStringLiteral("Warnings"), Color::marker(),
         QStringLiteral("exclamationmark.triangle.fill")},
        {Severity::info, QStringLiteral("Notes"), Color::secondaryLabel(), QStringLiteral("info.circle")},
    };
    return looks;
}

// Adds a plain "s" for any count but one: 1 and "problem" give "1 problem", 3 give "3 problems".
// Words with another plural do not fit.
QString counted(int count, const char* word)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(word)
           + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// Builds the header and a first body but runs no check; the first run comes with showEvent. The
// timer, summary_ and layout_ must exist before the connections at the end, since a signal may
// lead to scheduleRerun or rebuild from then on.
ShowCheckView::ShowCheckView(ShowCheckContext context, QWidget* parent) : QWidget(parent), context_(std::move(context))
{
    setObjectName(QStringLiteral("ShowCheckView"));
    setMinimumSize(420, 320);
    if (!context_.timers)
        context_.timers = makeEventLoopTimers();
    // The five objects that rerun dereferences. A null one is entered too and counts as gone, so a
    // view missing any of them never runs the check. The application state must stay first:
    // perform looks at the front entry for it.
    for (QObject* object : std::initializer_list<QObject*>{context_.appState, context_.engine, context_.timecode,
                                                           context_.midiOutput, context_.osc})
        alive_.emplace_back(object);
    // These two are optional: entered only when given, so that their absence does not block the
    // runs but their destruction does.
    for (QObject* object : std::initializer_list<QObject*>{context_.sources.chase, context_.sources.keys})
        if (object)
            alive_.emplace_back(object);
    // Turns null when the view is destroyed, so a callback below that is called late does nothing.
    QPointer<ShowCheckView> self(this);
    debounce_ = context_.timers->makeTimer([self] {
        if (self)
            self->rerun();
    });

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("ShowCheckHeader"));
    // A plain child widget paints its palette's window colour only with this set.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, Color::appBar());
    header->setPalette(palette);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 12);
    headerRow->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(makeLabel(QStringLiteral("Show Check"), Font::sectionTitle(), Color::primaryLabel(), header));
    summary_ = makeLabel(summary(), Font::caption(), Color::secondaryLabel(), header);
    summary_->setObjectName(QStringLiteral("ShowCheckSummary"));
    titles->addWidget(summary_);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    auto* rerunButton = new QPushButton(QStringLiteral("Re-run"), header);
    rerunButton->setObjectName(QStringLiteral("ShowCheckRerun"));
    rerunButton->setDefault(true);
    connect(rerunButton, &QPushButton::clicked, this, [this] { rerun(); });
    headerRow->addWidget(rerunButton);
    layout_->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette rule = divider->palette();
    rule.setColor(QPalette::Window, Color::hairline());
    divider->setPalette(rule);
    layout_->addWidget(divider);

    // With no findings yet this makes the all-clear panel, which stands until the first run.
    rebuild();

    if (context_.appState) {
        // Only these two signals of the application state count; watch() would connect every
        // signal its class adds.
        connect(context_.appState, &AppState::showChanged, this, &ShowCheckView::scheduleRerun);
        connect(context_.appState, &AppState::packageCheckChanged, this, &ShowCheckView::scheduleRerun);
    }
    watch(context_.engine);
    watch(context_.timecode);
    // The clock is an object with signals of its own, which watching its controller does not
    // cover.
    if (context_.timecode)
        watch(&context_.timecode->clock());
    watch(context_.midiOutput);
    watch(context_.osc);
    watch(context_.sources.link);
    if (context_.watchWebRemote)
        context_.watchWebRemote(this, [self] {
            if (self)
                self->scheduleRerun();
        });
    // A window registered while this one is open enables its fixes' buttons without a new run.
    if (context_.watchOpeners)
        context_.watchOpeners(this, [self] {
            if (self)
                self->rebuild();
        });
}

// Defaulted here rather than in the header, where Timer is only declared: deleting it through the
// unique_ptr needs the complete type.
ShowCheckView::~ShowCheckView() = default;

// Every change signal of the object (its own, not QObject's) schedules a run; the engine's
// 30 Hz ticks are no change.
void ShowCheckView::watch(QObject* source)
{
    if (!source)
        return;
    const QMetaObject* meta = source->metaObject();
    // Looked up by its text signature, so scheduleRerun must stay a slot without parameters under
    // this name. Taking none, it can be connected to signals with any arguments.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("scheduleRerun()"));
    // Method indexes run on through the class hierarchy, base first, so starting at QObject's
    // count skips destroyed and objectNameChanged but keeps the signals of classes in between.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || method.name() == "ticks")
            continue;
        connect(source, method, this, slot);
    }
}

void ShowCheckView::rerun()
{
    // The pointers in context_ do not turn null when their objects go, so this test has to come
    // before they are dereferenced. A skipped run leaves the findings, the rows and the count as
    // they were.
    if (std::any_of(alive_.begin(), alive_.end(), [](const QPointer<QObject>& object) { return object.isNull(); }))
        return;
    const auto env = ShowCheck::gather(*context_.appState, *context_.engine, *context_.timecode, *context_.midiOutput,
                                       *context_.osc, context_.sources);
    // Stored before rebuild, which reads the findings for both the summary and the rows.
    findings_ = ShowCheck::evaluate(context_.appState->show(), env);
    ++runs_;
    rebuild();
}

void ShowCheckView::scheduleRerun()
{
    // Each call starts the wait anew, so a burst of changes ends in one run: changes at 0, 0.2 and
    // 0.5 s lead to a single run at 0.9 s.
    debounce_->start(debounceSeconds, 0, false);
}

bool ShowCheckView::rerunPending() const
{
    return debounce_->isActive();
}

void ShowCheckView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    rerun();
}

// A closed window runs nothing more.
void ShowCheckView::hideEvent(QHideEvent* event)
{
    // The dropped run is not missed, as showing the view again runs the check at once.
    debounce_->stop();
    QWidget::hideEvent(event);
}

// Notes are not counted, so findings made up of notes alone still read "No problems found." above
// a filled list. Two errors and one warning give "2 problems, 1 warning".
QString ShowCheckView::summary() const
{
    int errors = 0;
    int warnings = 0;
    for (const auto& finding : findings_) {
        errors += finding.severity == Severity::error ? 1 : 0;
        warnings += finding.severity == Severity::warning ? 1 : 0;
    }
    if (errors == 0 && warnings == 0)
        return QStringLiteral("No problems found.");
    QStringList parts;
    if (errors > 0)
        parts << counted(errors, "problem");
    if (warnings > 0)
        parts << counted(warnings, "warning");
    return parts.join(QStringLiteral(", "));
}

QString ShowCheckView::actionLabel(const ShowCheck::Action& action)
{
    // There is no catch-all overload, so a new kind of fix does not compile until it has a label
    // here. actionAvailable and perform give no such warning: there it would be enabled and do
    // nothing.
    struct Labels {
        QString operator()(const ShowCheck::Fix::RelinkTrack&) const { return QStringLiteral("Relink…"); }
        QString operator()(const ShowCheck::Fix::SelectTrack&) const { return QStringLiteral("Show Cue"); }
        QString operator()(const ShowCheck::Fix::OpenSettings&) const { return QStringLiteral("Settings…"); }
        QString operator()(const ShowCheck::Fix::SaveShow&) const { return QStringLiteral("Save…"); }
        QString operator()(const ShowCheck::Fix::OpenBackupPackage&) const { return QStringLiteral("Package…"); }
    };
    return std::visit(Labels{}, action);
}

bool ShowCheckView::actionAvailable(const ShowCheck::Action& action) const
{
    // An opener has to be set; the registration query can only veto it, and a missing query counts
    // as yes.
    const auto available = [](const auto& open, const std::function<bool()>& registered) {
        return open && (!registered || registered());
    };
    if (std::holds_alternative<ShowCheck::Fix::OpenSettings>(action))
        return available(context_.openSettings, context_.settingsAvailable);
    if (std::holds_alternative<ShowCheck::Fix::OpenBackupPackage>(action))
        return available(context_.openBackupPackage, context_.backupPackageAvailable);
    if (std::holds_alternative<ShowCheck::Fix::RelinkTrack>(action))
        return context_.store && context_.engine;
    return true;
}

// The relink and save fixes run the check again themselves; the others rely on the change signals,
// if anything changed.
void ShowCheckView::perform(const ShowCheck::Action& action)
{
    AppState* state = context_.appState;
    // The plain pointer stays non-null after its object is destroyed, hence the second test.
    if (!state || alive_.front().isNull())
        return;
    if (const auto* relink = std::get_if<ShowCheck::Fix::RelinkTrack>(&action)) {
        if (context_.store && context_.engine)
            state->relinking().relinkTrack(relink->trackID, *context_.store, *context_.engine);
        rerun();
    } else if (const auto* select = std::get_if<ShowCheck::Fix::SelectTrack>(&action)) {
        state->setMode(AppMode::edit);
        state->selection().setSelectedTrackID(select->trackID);
    } else if (const auto* settings = std::get_if<ShowCheck::Fix::OpenSettings>(&action)) {
        if (actionAvailable(action))
            context_.openSettings(settings->tab);
    } else if (std::holds_alternative<ShowCheck::Fix::SaveShow>(action)) {
        QPointer<ShowCheckView> self(this);
        // The callback may come after the view is gone. It ignores the result, so a failed or
        // cancelled save also leads to a run.
        state->saveShow([self](bool) {
            if (self)
                self->rerun();
        });
    } else if (std::holds_alternative<ShowCheck::Fix::OpenBackupPackage>(action)) {
        if (actionAvailable(action))
            context_.openBackupPackage();
    }
}

void ShowCheckView::rebuild()
{
    summary_->setText(summary());
    QWidget* body = makeBody();
    if (body_) {
        // replaceWidget hands back the old layout item, which is the caller's to delete; the old
        // widget itself survives. The new body inherits the place and its stretch.
        delete layout_->replaceWidget(body_, body);
        // A fix's button may be what ran this: the old rows go once its click has returned.
        body_->hide();
        // Detached at once, so that a search among the view's children finds only the new rows
        // while the old ones await deletion.
        body_->setParent(nullptr);
        body_->deleteLater();
    } else {
        // Only the first body comes this way. The stretch of 1 gives it all the height that the
        // header and divider leave.
        layout_->addWidget(body, 1);
    }
    body_ = body;
}

QWidget* ShowCheckView::makeBody()
{
    // Only a list without any finding counts as all clear; a single note already brings up the
    // form.
    if (findings_.empty()) {
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("ShowCheckAllClear"));
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        column->addStretch(1);
        auto* mark = new SymbolMark(QStringLiteral("checkmark.circle"), Color::loopGreen(), 44, panel);
        column->addWidget(mark, 0, Qt::AlignHCenter);
        auto* ready =
            makeLabel(QStringLiteral("The show is ready to run."), Font::rowTitle(), Color::primaryLabel(), panel);
        column->addWidget(ready, 0, Qt::AlignHCenter);
        auto* detail = makeLabel(QStringLiteral("Every cue's audio is in place, and the audio, MIDI and OSC routing "
                                                "all check out."),
                                 Font::caption(), Color::secondaryLabel(), panel);
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignHCenter);
        detail->setMaximumWidth(320);
        column->addWidget(detail, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return panel;
    }
    auto* form = new EditForm(this);
    form->setObjectName(QStringLiteral("ShowCheckForm"));
    inherited::setInspectorRowSpacing(form, 4);
    for (const auto& look : groupLooks()) {
        const bool any = std::any_of(findings_.begin(), findings_.end(),
                                     [&](const Finding& finding) { return finding.severity == look.severity; });
        if (!any)
            continue;
        auto* group = new InspectorGroup(look.title, std::nullopt, look.accent);
        group->setObjectName(QStringLiteral("ShowCheckGroup.") + look.title);
        // Keeps the order in which the check returned the findings within each group.
        for (const auto& finding : findings_)
            if (finding.severity == look.severity)
                group->addRow(makeRow(finding));
        form->addItem(group);
    }
    return form;
}

QWidget* ShowCheckView::makeRow(const Finding& finding)
{
    auto* row = new QWidget;
    row->setObjectName(QString::fromStdString(finding.id()));
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(8);
    const auto& looks = groupLooks();
    // Always finds an entry, as makeBody only passes findings whose severity matched one; the
    // result is used below without a test for the end.
    const auto look = std::find_if(looks.begin(), looks.end(),
                                   [&](const GroupLook& candidate) { return candidate.severity == finding.severity; });
    line->addWidget(new SymbolMark(look->symbol, look->accent, 16, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = makeLabel(QString::fromStdString(finding.title), Font::rowTitle(), Color::primaryLabel(), row);
    title->setWordWrap(true);
    texts->addWidget(title);
    auto* detail = makeLabel(QString::fromStdString(finding.detail), Font::caption(), Color::secondaryLabel(), row);
    detail->setObjectName(QStringLiteral("ShowCheckDetail"));
    detail->setWordWrap(true);
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    if (finding.action) {
        auto* button = new QPushButton(actionLabel(*finding.action), row);
        button->setObjectName(QStringLiteral("ShowCheckFix"));
        button->setEnabled(actionAvailable(*finding.action));
        // A copy, because the next run replaces findings_ and with it the finding this row was
        // made from.
        const ShowCheck::Action action = *finding.action;
        connect(button, &QPushButton::clicked, this, [this, action] { perform(action); });
        line->addWidget(button, 0, Qt::AlignTop);
    }
    return row;
}

} // namespace brevant
