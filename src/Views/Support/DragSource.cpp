#include "Views/Support/DragSource.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

namespace brevant {
namespace {

std::optional<DragSource>& currentSlot()
{
    static std::optional<DragSource> value;
    return value;
}

std::optional<DragSource::Titles>& titlesSlot()
{
    static std::optional<DragSource::Titles> value;
    return value;
}

void clear()
{
    currentSlot().reset();
    titlesSlot().reset();
}

// Clears the payload on any left press and when the application stops being active.
class DragSourceWatcher : public QObject {
public:
    explicit DragSourceWatcher(QCoreApplication* app) : QObject(app)
    {
        setObjectName(QStringLiteral("dragSourceWatcher"));
        app->installEventFilter(this);
        if (auto* gui = qobject_cast<QGuiApplication*>(app)) {
            connect(gui, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive)
                    clear();
            });
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            clear();
        return QObject::eventFilter(watched, event);
    }
};

// Qt's drag manager keeps a plain pointer to the widget that took the running drag (the one that
// accepted its enter) until a drop or a leave reaches that widget, even when the drag moves on to
// widgets that refuse it. A widget deleted meanwhile, as a form or a strip rebuilt while the drag
// runs, would be reached by the next drag event. The watch learns that widget from the drag moves
// delivered to it and, as it goes, has the manager let go of it.
class DropTargetWatch : public QObject {
public:
    explicit DropTargetWatch(QCoreApplication* app) : QObject(app)
    {
        setObjectName(QStringLiteral("dropTargetWatch"));
        app->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // A move is delivered only to the widget holding the drag; once a drop or a leave is
        // delivered, the manager holds nothing.
        if (!releasing_ && type == QEvent::DragMove && watched->isWidgetType())
            hold(watched);
        else if (!releasing_ && (type == QEvent::Drop || type == QEvent::DragLeave))
            hold(nullptr);
        return QObject::eventFilter(watched, event);
    }

private:
    // Takes any enter, so that the manager holds it for the leave that follows.
    class StandIn : public QWidget {
    public:
        StandIn() { setAcceptDrops(true); }

    protected:
        void dragEnterEvent(QDragEnterEvent* event) override { event->accept(); }
    };

    void hold(QObject* target)
    {
        if (target == held_)
            return;
        if (held_)
            disconnect(held_, &QObject::destroyed, this, nullptr);
        held_ = target;
        if (held_)
            connect(held_, &QObject::destroyed, this, [this] {
                held_ = nullptr;
                release();
            });
    }

    // The manager holds the widget that accepts an enter and lets go of it at its leave.
    void release()
    {
        if (QCoreApplication::closingDown())
            return;
        releasing_ = true;
        StandIn standIn;
        QMimeData mime;
        QDragEnterEvent enter(QPoint(), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&standIn, &enter);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&standIn, &leave);
        releasing_ = false;
    }

    QObject* held_ = nullptr;
    bool releasing_ = false;
};

// Every drag is watched, those from other programs too.
void watchDropTargets()
{
    // Widgets, the stand-in among them, need an application of widgets.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        new DropTargetWatch(app);
}

QPointer<QObject>& watcher()
{
    static QPointer<QObject> value;
    return value;
}

QString kindName(DragSource::Kind kind)
{
    switch (kind) {
    case DragSource::Kind::cue:
        return QStringLiteral("cue");
    case DragSource::Kind::title:
        return QStringLiteral("title");
    case DragSource::Kind::lane:
        return QStringLiteral("lane");
    }
    return {};
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchDropTargets)

const std::optional<DragSource>& DragSource::current()
{
    return currentSlot();
}

const std::optional<DragSource::Titles>& DragSource::titles()
{
    return titlesSlot();
}

void DragSource::begin(std::optional<DragSource> source, std::optional<Titles> titles)
{
    currentSlot() = std::move(source);
    titlesSlot() = std::move(titles);
    // One watcher per application object; a new application object gets its own.
    if (!watcher() && QCoreApplication::instance())
        watcher() = new DragSourceWatcher(QCoreApplication::instance());
}

QString DragSource::mimeType()
{
    return QStringLiteral("application/x-brevant-item");
}

std::unique_ptr<QMimeData> DragSource::mimeData() const
{
    auto mime = std::make_unique<QMimeData>();
    const QString uuid = QString::fromStdString(id.toString());
    mime->setData(mimeType(), (kindName(kind) + u':' + uuid).toUtf8());
    mime->setText(uuid);
    return mime;
}

void DragSource::exec(QWidget* source, std::optional<Titles> dragTitles) const
{
    begin(*this, std::move(dragTitles));
    const QPointer<QDrag> drag = newDrag(source);
    drag->setMimeData(mimeData().release());
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (drag)
        drag->deleteLater();
}

QDrag* newDrag(QWidget* source)
{
    return new QDrag(source->window());
}

void execRowDrag(QWidget* source, std::unique_ptr<QMimeData> mime, const std::function<Qt::DropAction(QDrag&)>& run)
{
    const QPointer<QDrag> drag = newDrag(source);
    drag->setMimeData(mime.release());
    QPixmap clear(1, 1);
    clear.fill(Qt::transparent);
    drag->setPixmap(clear);
    if (run)
        run(*drag);
    else
        drag->exec(Qt::MoveAction);
    if (drag)
        drag->deleteLater();
}

} // namespace brevant
