#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

namespace brevant {

// One keyboard shortcut drawn as a key cap, always at its natural size.
namespace KeyCapPaint {
QSizeF size(const QString& text);
// Draws the cap with its top-left corner at `topLeft`.
void paint(QPainter& painter, const QPointF& topLeft, const QString& text);
} // namespace KeyCapPaint

class KeyCap : public QWidget {
public:
    explicit KeyCap(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

} // namespace brevant
