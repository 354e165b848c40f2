/*
 * Stores hints on widgets as dynamic properties and keeps a controller informed of where hinted
 * widgets show and where the pointer is. Setting a property sends a change event; HelplineTracker,
 * an event filter on the application, catches it, remembers the widget and queues one pass. The
 * pass goes through the remembered widgets and places each under its token with hint, depth and
 * frame, or removes it. Pointer moves skip the pass: they refresh the painted lists' areas, then
 * hand over the point. The controller is held by reference and must outlive the tracker.
 */
#include "Views/Help/Helpline.h"

#include <QDynamicPropertyChangeEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "App/Help/HelplineController.h"
#include "App/Help/HelplineText.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

const char* const hintProperty = "helplineHint";
const char* const coverProperty = "helplineCover";
const char* const depthProperty = "helplineDepth";

// A widget that carries a hint, even an empty one.
bool carriesHint(const QWidget* widget)
{
    return widget->property(hintProperty).isValid();
}

} // namespace

namespace Helpline {

void setHint(QWidget* widget, const HelplineHint& hint)
{
    // An empty symbol or tint names none: the strip's default.
    HelplineHint carried = hint;
    if (carried.symbol && carried.symbol->isEmpty())
        carried.symbol.reset();
    if (carried.tint && carried.tint->isEmpty())
        carried.tint.reset();
    widget->setProperty(hintProperty, QVariant::fromValue(carried));
}

void setHint(QWidget* widget, const std::optional<HelplineHint>& hint)
{
    // The fallback makes this a plain HelplineHint, which picks the other overload; passing the
    // optional on would recurse.
    setHint(widget, hint.value_or(HelplineHint{}));
}

void setNamedHint(QWidget* widget, const QString& name)
{
    const HelplineHint* hint = HelplineText::named(name);
    setHint(widget, hint ? std::optional<HelplineHint>(*hint) : std::nullopt);
}

void clearHint(QWidget* widget)
{
    // An invalid QVariant removes a dynamic property, so carriesHint turns false; a cover flag or
    // fixed depth stays.
    widget->setProperty(hintProperty, QVariant());
}

void setCover(QWidget* widget, const std::optional<HelplineHint>& hint)
{
    widget->setProperty(coverProperty, true);
    setHint(widget, hint);
}

std::optional<HelplineHint> hintOf(const QWidget* widget)
{
    // An empty title is a widget hinted but offering none.
    HelplineHint hint = widget->property(hintProperty).value<HelplineHint>();
    if (hint.title.isEmpty())
        return std::nullopt;
    return hint;
}

std::optional<HelplineHint> hintAround(const QWidget* widget)
{
    // The hint is tested before the window check, so a window's own hint counts, yet the walk does
    // not go on from a dialog to its parent window.
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (carriesHint(widget))
            return hintOf(widget);
        if (widget->isWindow())
            break;
    }
    return std::nullopt;
}

bool isCover(const QWidget* widget)
{
    return widget->property(coverProperty).toBool();
}

void setDepth(QWidget* widget, int depth)
{
    widget->setProperty(depthProperty, depth);
}

std::optional<int> fixedDepth(const QWidget* widget)
{
    const QVariant depth = widget->property(depthProperty);
    // Validity, not the number, tells a set depth from none, as 0 can be set too.
    if (!depth.isValid())
        return std::nullopt;
    return depth.toInt();
}

bool isHinted(const QWidget* widget)
{
    return carriesHint(widget) || isCover(widget);
}

std::optional<QColor> tintColour(const QString& name)
{
    // Built on first use. It holds accessors rather than colours, so each call asks the theme
    // again instead of keeping the first answer.
    static const QHash<QString, const QColor& (*)()> palette{
        {QStringLiteral("lane"), &Color::lane},
        {QStringLiteral("fadeHandle"), &Color::fadeHandle},
        {QStringLiteral("loopGreen"), &Color::loopGreen},
        {QStringLiteral("section"), &Color::section},
        {QStringLiteral("generatedLane"), &Color::generatedLane},
        {QStringLiteral("marker"), &Color::marker},
        {QStringLiteral("trimHandle"), &Color::trimHandle},
        {QStringLiteral("laneMute"), &Color::laneMute},
        {QStringLiteral("laneSolo"), &Color::laneSolo},
        {QStringLiteral("warning"), &Color::warning},
        {QStringLiteral("oscTrigger"), &Color::oscTrigger},
        {QStringLiteral("beatAnchor"), &Color::beatAnchor},
        {QStringLiteral("playlist"), &Color::playlist},
        {QStringLiteral("red"), &SystemColor::red},
    };
    const auto found = palette.constFind(name);
    if (found == palette.constEnd())
        return std::nullopt;
    return (*found)();
}

} // namespace Helpline

HelplineTracker::HelplineTracker(HelplineController& controller, QWidget* root, QObject* parent)
    : QObject(parent), controller_(controller), root_(root)
{
    // From here on hints arrive as property events; the scan below picks up widgets hinted
    // earlier.
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &HelplineTracker::focusWindowChanged);
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (Helpline::isHinted(widget))
            track(widget);
    attachWindow();
    schedule();
}

HelplineTracker::~HelplineTracker()
{
    // The controller outlives the tracker, so the tokens it was given are taken back.
    qApp->removeEventFilter(this);
    for (const Entry& entry : std::as_const(entries_))
        controller_.remove(entry.token);
    for (const PaintedList& list : lists_)
        controller_.remove(list.area);
}

void HelplineTracker::addPaintedList(QWidget* list, std::function<std::optional<QString>(const QPoint&)> hintAt)
{
    // One token serves the whole list, since just the area under the pointer is placed. Nothing is
    // placed until the next pointer move or pass.
    lists_.push_back({list, std::move(hintAt), QUuid::createUuid()});
}

void HelplineTracker::setFollowing(bool on)
{
    if (following_ == on)
        return;
    // Switching on does not ask where the pointer is; the next move or enter event tells.
    following_ = on;
    if (!on)
        pointerAt(std::nullopt);
}

void HelplineTracker::flush()
{
    // A pass run by hand clears pending_, so the call still queued finds nothing to do.
    if (pending_)
        pass();
}

void HelplineTracker::schedule()
{
    if (pending_)
        return;
    // Stays set until pass() clears it, and requests made meanwhile join the queued one: a resize
    // that moves fifty children costs one pass.
    pending_ = true;
    QMetaObject::invokeMethod(this, &HelplineTracker::flush, Qt::QueuedConnection);
}

void HelplineTracker::track(QWidget* widget)
{
    // An existing entry keeps its token, so later property changes update the same registration
    // instead of adding a second.
    if (!entries_.contains(widget))
        entries_.insert(widget, Entry{widget, QUuid::createUuid()});
}

bool HelplineTracker::inWindow(const QWidget* widget) const
{
    return root_ && widget && widget->window() == root_->window() && (widget == root_ || root_->isAncestorOf(widget));
}

QRectF HelplineTracker::visibleFrame(const QWidget* widget) const
{
    if (!inWindow(widget))
        return {};
    // Walks up once: each step moves the frame into the parent and cuts it by the parent, as Qt
    // clips every child to its parent (scroll areas and clipped strips included).
    QRectF frame(QPointF(0, 0), widget->size());
    // inWindow has shown that root_ is the widget or an ancestor, so parent is never null here.
    // For example, a 100 by 20 widget at (90, 0) in a 150 by 40 parent is cut to (90, 0, 60, 20);
    // with that parent at (10, 5) in a large enough root_, the result is (100, 5, 60, 20).
    for (const QWidget* w = widget; w != root_; w = w->parentWidget()) {
        frame.translate(w->pos());
        const QWidget* parent = w->parentWidget();
        frame = frame.intersected(QRectF(QPointF(0, 0), parent->size()));
        if (frame.isEmpty())
            return {};
    }
    return frame;
}

// Recurses through the nearest ancestor that counts, up to and including root_. A hinted group, a
// hinted panel in it and a hinted button in that get 0, 1 and 2; a fixed-depth view between panel
// and button is stepped over and leaves the button at 2.
int HelplineTracker::depthOf(const QWidget* widget) const
{
    if (Helpline::isCover(widget))
        return HelplineController::coverDepth;
    if (const auto fixed = Helpline::fixedDepth(widget))
        return *fixed;
    // Nesting counts hinted ancestors; one at a fixed depth draws its hints itself and adds none.
    for (const QWidget* w = widget->parentWidget(); w && w != root_->parentWidget(); w = w->parentWidget())
        if (Helpline::isHinted(w) && (Helpline::isCover(w) || !Helpline::fixedDepth(w)))
            return depthOf(w) + 1;
    return 0;
}

void HelplineTracker::placeWidget(Entry& entry)
{
    QWidget* widget = entry.widget;
    // isVisible is false also when an ancestor is hidden. A widget merely scrolled out of sight
    // passes this test and is placed with a null frame.
    if (!inWindow(widget) || !widget->isVisible()) {
        controller_.remove(entry.token);
        return;
    }
    controller_.place(Helpline::hintOf(widget), entry.token, depthOf(widget), visibleFrame(widget),
                      Helpline::isCover(widget));
}

void HelplineTracker::pass()
{
    // Reset first, so that a change made during the pass can schedule the next one.
    pending_ = false;
    ++passes_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // The key may be the address of a deleted widget, so only the entry's QPointer is
        // consulted.
        if (!it->widget) {
            controller_.remove(it->token);
            it = entries_.erase(it);
            continue;
        }
        placeWidget(*it);
        ++it;
    }
    // The layout may have moved beneath a resting pointer, so the areas are worked out again for
    // the last known point.
    refreshAreas(controller_.pointer());
}

void HelplineTracker::refreshAreas(const std::optional<QPointF>& pointer)
{
    for (PaintedList& list : lists_) {
        QWidget* widget = list.widget;
        const QRectF frame = widget && widget->isVisible() ? visibleFrame(widget) : QRectF();
        // A deleted or hidden list ends here too, since its frame was made null above.
        if (!pointer || frame.isNull() || !HelplineController::contains(frame, *pointer)) {
            controller_.remove(list.area);
            continue;
        }
        const QPoint inList = widget->mapFrom(root_, pointer->toPoint());
        const std::optional<QString> name = list.hintAt(inList);
        const HelplineHint* hint = name ? HelplineText::named(*name) : nullptr;
        // A missing or unknown name still places the area, offering no hint. The frame is that of
        // the whole list, which is enough because the next pointer move asks hintAt again.
        controller_.place(hint ? std::optional<HelplineHint>(*hint) : std::nullopt, list.area, depthOf(widget) + 1,
                          frame, false);
    }
}

void HelplineTracker::pointerAt(const std::optional<QPointF>& point)
{
    // The area first: the pointer's move then publishes the settled answer once.
    refreshAreas(point);
    controller_.setPointer(point);
}

void HelplineTracker::attachWindow()
{
    if (root_ && root_->window())
        window_ = root_->window()->windowHandle();
}

void HelplineTracker::focusWindowChanged(QWindow* window)
{
    // When the application loses focus the new window is null, which differs from window_ and
    // clears as well. Until a window is attached, nothing is cleared.
    if (window_ && window != window_)
        controller_.clearAll();
}

bool HelplineTracker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
        // Only the QWindow's event counts; the widgets' own events for the same move fail this
        // test. QMouseEvent and QEnterEvent both derive from QSinglePointEvent, so the cast holds
        // for either case.
        if (following_ && watched == window_ && root_) {
            const QPointF inWindow = static_cast<QSinglePointEvent*>(event)->position();
            pointerAt(root_->mapFrom(root_->window(), inWindow));
        }
        break;
    case QEvent::Leave:
        if (following_ && watched == window_)
            pointerAt(std::nullopt);
        break;
    case QEvent::DynamicPropertyChange:
        if (watched->isWidgetType()) {
            const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
            if (name == hintProperty || name == coverProperty || name == depthProperty) {
                track(static_cast<QWidget*>(watched));
                schedule();
            }
        }
        break;
    case QEvent::Show:
        // windowHandle() is null until the native window has been created, so it is read again on
        // showing.
        if (root_ && watched == root_->window())
            attachWindow();
        [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
    case QEvent::ParentChange:
        // A widget that left the window must be unregistered too.
        if (watched->isWidgetType() && root_
            && (static_cast<QWidget*>(watched)->window() == root_->window()
                || entries_.contains(static_cast<QWidget*>(watched))))
            schedule();
        break;
    default:
        break;
    }
    // Never consumes an event: the filter sees those of the whole application, and they must still
    // reach their receivers.
    return false;
}

} // namespace brevant
