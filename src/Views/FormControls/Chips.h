#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QPainter;

namespace brevant {

// Draws a glyph in a rectangle in a colour (the caller's tint).
using GlyphPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
// A glyph from the symbol registry.
GlyphPainter symbolGlyph(const QString& name, const QFont& font, int weight = 400);
// A short text (not translated), centred, in `font`.
GlyphPainter textGlyph(const QString& text, const QFont& font);

// Icon buttons: a 24-DIP square with a rounded fill when active or pressed.
void paintIconButtonBackground(QPainter& painter, const QRectF& rect, bool active, bool pressed);

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(GlyphPainter glyph, const QString& help, QWidget* parent = nullptr);
    bool isActive() const { return active_; }
    void setActive(bool active);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlyphPainter glyph_;
    bool active_ = false;
};

// A rounded container grouping toolbar buttons in a row.
void paintToolbarCluster(QPainter& painter, const QRectF& rect);

class ToolbarCluster : public QWidget {
    Q_OBJECT
public:
    explicit ToolbarCluster(int spacing, QWidget* parent = nullptr);
    void addWidget(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
};

// The face of an on/off chip.
struct ToggleChipFace {
    bool isOn = false;
    QColor tint;
    QColor onForeground;
    bool onLight = false;
    bool hovering = false;
    bool implied = false;
    QSizeF size;

    QColor fill() const;
    // The implied outline, or none.
    std::optional<QColor> outline() const;
    QColor glyphColor() const;
};

// Draws the face centred in `hitRect`.
void paintToggleChipFace(QPainter& painter, const QRectF& hitRect, const ToggleChipFace& face,
                         const GlyphPainter& glyph);

// An on/off chip: the caller decides on and implied; a click only reports. The click target is
// the whole hit size, which may be larger than the drawn chip.
class ToggleChip : public QAbstractButton {
    Q_OBJECT
public:
    ToggleChip(bool isOn, const QColor& tint, const QColor& onForeground, bool onLight, bool implied,
               const QSizeF& size, const QSize& hitSize, const QString& help, GlyphPainter glyph,
               QWidget* parent = nullptr);
    // A chip whose glyph is a short title in the chip font.
    ToggleChip(const QString& title, bool isOn, const QColor& tint, const QColor& onForeground, bool implied,
               const QSizeF& size, const QSize& hitSize, const QString& help, QWidget* parent = nullptr);

    const ToggleChipFace& face() const { return face_; }
    void setOn(bool on);
    void setImplied(bool implied);
    void setTint(const QColor& tint);

    QSize sizeHint() const override { return hitSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ToggleChipFace face_;
    QSize hitSize_;
    GlyphPainter glyph_;
};

// One or two rings (two overlap by 40 % of their diameter).
double stereoMonoWidth(bool stereo, double diameter);
void paintStereoMonoIcon(QPainter& painter, const QRectF& rect, bool stereo, double diameter, double lineWidth,
                         const QColor& colour);
QString stereoMonoLabel(bool stereo);

// A letter beside a small symbol: "A" with "play.fill" for autoplay cues, "L" with "repeat" for
// looping cues.
QSizeF letterGlyphSize(const QString& letter);
void paintLetterGlyph(QPainter& painter, const QRectF& rect, const QString& letter, const QString& symbol,
                      const QColor& colour);
void paintAutoplayGlyph(QPainter& painter, const QRectF& rect, const QColor& colour);
void paintLoopCueGlyph(QPainter& painter, const QRectF& rect, const QColor& colour);

// A falling and a rising ramp that cross.
void paintCrossfadeGlyph(QPainter& painter, const QRectF& rect, const QColor& colour);

// A fade envelope: ramps at the start and/or end of a plateau.
void paintFadeGlyph(QPainter& painter, const QRectF& rect, bool fadeIn, bool fadeOut, const QColor& colour);
QString fadeGlyphLabel(bool fadeIn, bool fadeOut);

// Text in a thin rounded outline, 14 DIPs high.
QSizeF outlinedBadgeSize(const QString& text);
void paintOutlinedBadge(QPainter& painter, const QRectF& rect, const QString& text, const QColor& tint,
                        double textOpacity);

// A painted piece as a widget: draws with `paint` over its whole rectangle in the widget's
// foreground colour; takes no focus.
class PaintedView : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
    PaintedView(Painter paint, const QSize& size, QWidget* parent = nullptr);
    void setPainter(Painter paint);
    void setForeground(const QColor& colour);
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter paint_;
    QSize size_;
};

// The glyphs as widgets, tinted by the widget's foreground; the glyphs that have one carry their
// accessible name.
PaintedView* makeStereoMonoIcon(bool stereo, double diameter, double lineWidth, QWidget* parent = nullptr);
PaintedView* makeAutoplayGlyph(QWidget* parent = nullptr);
PaintedView* makeLoopCueGlyph(QWidget* parent = nullptr);
PaintedView* makeCrossfadeGlyph(const QSize& size, QWidget* parent = nullptr);
PaintedView* makeFadeGlyph(bool fadeIn, bool fadeOut, const QSize& size, QWidget* parent = nullptr);
PaintedView* makeOutlinedBadge(const QString& text, const QColor& tint, double textOpacity, QWidget* parent = nullptr);

// The colours a cue, lane slot or section can take, with their tooltips.
struct Swatch {
    QString name;
    QString colour;
};
const std::vector<Swatch>& swatchPalette();

// "No color" followed by one tile per palette colour; a pick is reported, never stored here.
class ColorSwatchRow : public QWidget {
    Q_OBJECT
public:
    ColorSwatchRow(const std::optional<QString>& current, std::function<void(std::optional<QString>)> onPick,
                   QWidget* parent = nullptr);
    void setCurrent(const std::optional<QString>& current);
    // The index into swatchPalette() drawn as selected: equal character for character.
    std::optional<int> markedSwatch() const;
    QList<QAbstractButton*> buttons() const { return buttons_; }

private:
    std::optional<QString> current_;
    QList<QAbstractButton*> buttons_;
};

// A 3-DIP halo band with a 1-DIP marker line in its middle.
void paintDragGuideLine(QPainter& painter, const QRectF& rect);
class DragGuideLine : public QWidget {
    Q_OBJECT
public:
    explicit DragGuideLine(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {3, 10}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The vertical gradient behind timeline strips, with an optional top hairline and a bottom divider.
void paintStripSurface(QPainter& painter, const QRectF& rect, bool topLine);
// The same gradient with a hairline along its trailing edge.
void paintLaneHeaderSurface(QPainter& painter, const QRectF& rect);

// The surfaces as backgrounds that fill the space they are given.
class StripSurface : public QWidget {
    Q_OBJECT
public:
    explicit StripSurface(bool topLine, QWidget* parent = nullptr);
    void setTopLine(bool topLine);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool topLine_;
};

class LaneHeaderSurface : public QWidget {
    Q_OBJECT
public:
    explicit LaneHeaderSurface(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace brevant
