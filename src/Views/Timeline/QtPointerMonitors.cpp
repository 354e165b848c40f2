#include "Views/Timeline/QtPointerMonitors.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>

namespace brevant {

namespace {

class ReleaseFilter final : public QObject, public PointerMonitors::Token {
public:
    explicit ReleaseFilter(std::function<void()> released) : released_(std::move(released))
    {
        if (auto* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    ~ReleaseFilter() override
    {
        if (auto* app = QCoreApplication::instance())
            app->removeEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // A release propagated to parents passes here once per receiver; ends after the
            // first find nothing to end.
            QMetaObject::invokeMethod(QCoreApplication::instance(), released_, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> released_;
};

} // namespace

std::unique_ptr<PointerMonitors::Token> QtPointerMonitors::onLeftRelease(std::function<void()> released)
{
    return std::make_unique<ReleaseFilter>(std::move(released));
}

} // namespace brevant
