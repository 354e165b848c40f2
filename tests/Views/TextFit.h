#pragma once

// What the walks over the windows share: every text a window shows that does not fit where it is
// drawn (a label cut short, a button wider than its frame, a menu item its pop-up cuts), and the
// symbols a window asked for that have no drawing.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyleOptionComboBox>
#include <QTextItem>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Views/FormControls/Rows.h"

namespace brevant::textfit {

inline QString describe(const QWidget* widget, const QString& text, const char* why)
{
    QString name = widget->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(widget->metaObject()->className());
    return QStringLiteral("%1 \"%2\": %3 (%4 wide)").arg(name, text, QString::fromLatin1(why)).arg(widget->width());
}

// A lone "&" in a button's text is taken as its mnemonic and never shown.
inline bool hasMnemonic(const QString& text)
{
    QString rest = text;
    rest.remove(QStringLiteral("&&"));
    return rest.contains(QLatin1Char('&'));
}

// The texts a widget paints itself (its children left out), each where it lands.
class PaintedTexts final : public QPaintDevice {
public:
    struct Text {
        QString text;
        QRectF box;
    };

    explicit PaintedTexts(const QWidget& widget) : size_(widget.size()), dpi_(widget.logicalDpiX())
    {
        const_cast<QWidget&>(widget).render(this, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    const std::vector<Text>& texts() const { return engine_.texts; }

    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi_;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Recorder final : public QPaintEngine {
    public:
        Recorder() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyTransform)
                transform_ = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            texts.push_back({item.text(), transform_.mapRect(box)});
        }
        Type type() const override { return User; }

        std::vector<Text> texts;

    private:
        QTransform transform_;
    };

    QSize size_;
    int dpi_;
    mutable Recorder engine_;
};

// Widgets whose texts the checks below judge by what they hold; any other widget, a button that
// paints itself among them, is judged by what it paints.
inline bool judgedByContent(const QWidget* widget)
{
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const ElidedLabel*>(widget)
           || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget)
           || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QPushButton*>(widget)
           || qobject_cast<const QToolButton*>(widget) || qobject_cast<const QCheckBox*>(widget)
           || qobject_cast<const QRadioButton*>(widget);
}

// What `widget` paints that runs past its edges or was cut short to an ellipsis; `allowed` names
// painted texts that end in one by design.
inline QStringList unfitPaintedTexts(const QWidget* widget, const QStringList& allowed = {})
{
    QStringList found;
    const QRectF edges = QRectF(widget->rect()).adjusted(-1, -1, 1, 1);
    const PaintedTexts paint(*widget);
    for (const PaintedTexts::Text& painted : paint.texts()) {
        const QString text = painted.text.trimmed();
        if (text.isEmpty() || allowed.contains(text))
            continue;
        if (text.endsWith(QChar(0x2026)))
            found << describe(widget, text, "painted cut short");
        else if (painted.box.left() < edges.left() || painted.box.right() > edges.right())
            found << describe(widget, text, "painted past its edges");
    }
    return found;
}

// The texts under `root` (shown widgets only) that do not fit; `allowed` names texts the window
// cuts by design, `cutByDesign` the widgets that do.
inline QStringList unfitTexts(const QWidget* root, const QStringList& allowed = {},
                              const std::function<bool(const QWidget*)>& cutByDesign = nullptr)
{
    QStringList found;
    const auto shown = [root](const QWidget* w) { return w->isVisibleTo(root) && w->width() > 0; };
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!shown(widget) || (cutByDesign && cutByDesign(widget)))
            continue;
        if (!judgedByContent(widget))
            found << unfitPaintedTexts(widget, allowed);
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            const QString text = label->text();
            if (text.isEmpty() || allowed.contains(text))
                continue;
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    found << describe(label, text, "lines cut off");
            } else if (label->sizeHint().width() > label->width()) {
                found << describe(label, text, "cut short");
            }
        } else if (const auto* elided = qobject_cast<const ElidedLabel*>(widget)) {
            const QString text = elided->text();
            if (text.isEmpty() || allowed.contains(text))
                continue;
            if (elided->shownText() != text)
                found << describe(elided, text, "elided");
            else if (elided->hasHeightForWidth() && elided->heightForWidth(elided->width()) > elided->height())
                found << describe(elided, text, "lines cut off");
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            const QString text = button->text();
            if (text.isEmpty() || allowed.contains(text))
                continue;
            if (hasMnemonic(text))
                found << describe(button, text, "has a mnemonic that hides an \"&\"");
            if (judgedByContent(button) && button->sizeHint().width() > button->width())
                found << describe(button, text, "wider than its button");
        } else if (const auto* menu = qobject_cast<const QComboBox*>(widget)) {
            QStyleOptionComboBox option;
            option.initFrom(menu);
            option.editable = menu->isEditable();
            option.frame = menu->hasFrame();
            const int room =
                menu->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, menu).width();
            const QFontMetrics metrics = menu->fontMetrics();
            for (int i = 0; i < menu->count(); ++i) {
                const QString text = menu->itemText(i);
                if (!allowed.contains(text) && metrics.horizontalAdvance(text) > room)
                    found << describe(menu, text, "cut by its pop-up");
            }
        }
    }
    return found;
}

// One finding a line, for a test's failure message.
inline std::string listed(const QStringList& found)
{
    return found.join(QLatin1Char('\n')).toStdString();
}

// Collects the names of symbols asked for and not drawn while it lives (the glyph painter logs
// each such name once per run, so a walk keeps its own record).
class MissingGlyphs {
public:
    MissingGlyphs() : previous_(qInstallMessageHandler(&MissingGlyphs::handle)) { current() = this; }
    ~MissingGlyphs()
    {
        current() = nullptr;
        qInstallMessageHandler(previous_);
    }
    MissingGlyphs(const MissingGlyphs&) = delete;
    MissingGlyphs& operator=(const MissingGlyphs&) = delete;

    QStringList names() const
    {
        const std::lock_guard lock(mutex_);
        return names_;
    }

private:
    static MissingGlyphs*& current()
    {
        static MissingGlyphs* instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (MissingGlyphs* self = current(); self && message.startsWith(QStringLiteral("No glyph named"))) {
            const std::lock_guard lock(self->mutex_);
            self->names_ << message;
        }
        if (MissingGlyphs* self = current(); self && self->previous_)
            self->previous_(type, context, message);
    }

    QtMessageHandler previous_;
    mutable std::mutex mutex_;
    QStringList names_;
};

} // namespace brevant::textfit
