#include "Views/Support/DragSource.h"

#include <QCoreApplication>
#include <QDrag>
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
