#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

namespace brevant {

// A window background with a dark and a light value. The application always draws dark; the
// light value is kept so that one colour object answers for both appearances.
struct DynamicColor {
    QColor dark;
    QColor light;
    const QColor& resolve(bool darkAppearance) const { return darkAppearance ? dark : light; }
};

// The platform-style system colours, fixed dark sRGB values.
struct SystemColor {
    static const QColor& red();
    static const QColor& orange();
    static const QColor& yellow();
    static const QColor& green();
    static const QColor& mint();
    static const QColor& teal();
    static const QColor& blue();
    static const QColor& indigo();
    static const QColor& purple();
    static const QColor& pink();
    static const QColor& brown();
};

// Every named colour of the interface. Each is built once on first use and only read afterwards,
// so a redraw never rebuilds a colour.
struct Color {
    // Window backgrounds (dark values; the dynamic pair is beside each).
    static const QColor& appBackground();
    static const QColor& appPanel();
    static const QColor& appBar();
    static const DynamicColor& appBackgroundDynamic();
    static const DynamicColor& appPanelDynamic();
    static const DynamicColor& appBarDynamic();

    // Foreground levels: text and symbols at decreasing emphasis.
    static const QColor& primaryLabel();
    static const QColor& secondaryLabel();
    static const QColor& tertiaryLabel();

    static const QColor& accent();
    static const QColor& loopGreen();
    static const QColor& loopGreenOnLight();
    static const QColor& markerOnLight();
    static const QColor& trimHandle();
    static const QColor& fadeHandle();
    static const QColor& handleHalo();
    static const QColor& automationShade();
    static const QColor& playedDim();
    static const QColor& playhead();
    static const QColor& beatAnchor();
    static const QColor& marker();
    static const QColor& midiTrigger();
    static const QColor& oscTrigger();
    static const QColor& section();
    static const QColor& lane();
    static const QColor& playlist();
    static const QColor& generatedLane();
    static const QColor& laneMute();
    static const QColor& laneSolo();
    static const QColor& laneHidden();
    static const QColor& marqueeFill();
    static const QColor& marqueeStroke();
    static const QColor& loopDisabled();
    static const QColor& warning();
    static const QColor& caution();
    static const QColor& waveformBar();
    static const QColor& appStrip();
    static const QColor& hairline();
    static const QColor& groupFill();
    static const QColor& fieldFill();
    static const QColor& controlActive();
    static const QColor& controlPressed();
    static const QColor& clusterFill();
    static const QColor& clusterStroke();
};

struct MatrixChrome {
    static const QColor& rowLine();
    static const QColor& cellLine();
    static const QColor& pairLine();
    static const QColor& band();
    static const QColor& separator();
    static const QColor& unavailable();
    static const QColor& hover();
    static const QColor& markGlyph();
};

struct StripChrome {
    static const QColor& surfaceTop();
    static const QColor& surfaceBottom();
    static const QColor& divider();
    static const QColor& majorTick();
    static const QColor& minorTick();
    static const QColor& rulerLabel();
};

// Fixed widths of input fields, in device-independent pixels.
struct Metrics {
    static constexpr int fieldNarrow = 50;
    static constexpr int fieldDecimal = 66;
    static constexpr int fieldTime = 99;
    static constexpr int fieldPort = 66;
    static constexpr int fieldValue = 115;
};

// Every named font. Sizes are given in device-independent pixels and turned into point sizes
// for the screen's logical DPI; each font is built once, after the application object exists.
struct Font {
    enum class Design { standard, rounded, monospaced };

    static const QFont& appTitle();
    static const QFont& sectionTitle();
    static const QFont& rowTitle();
    static const QFont& laneName();
    static const QFont& sectionLabel();
    static const QFont& controlIcon();
    static const QFont& transportPrimary();
    static const QFont& goButton();
    static const QFont& readoutLarge();
    static const QFont& readout();
    static const QFont& readoutSmall();
    static const QFont& fieldNumeric();
    static const QFont& fieldCode();
    static const QFont& licenseText();
    static const QFont& caption();
    static const QFont& captionSmall();
    static const QFont& bodyText();
    static const QFont& windowTitle();
    static const QFont& keyCap();
    static const QFont& loopLabel();
    static const QFont& emptyStateGlyph();
    static const QFont& badge();
    static const QFont& glyphSmall();
    static const QFont& toggleChip();
    static const QFont& markerGlyph();
    static const QFont& noteTitle();
    static const QFont& noteBody();

    // A font of `size` DIPs; `weight` on the 100-900 scale. With `equalWidthDigits` the family
    // is kept only when its ten digits share one advance, else an equal-digit family is used.
    static QFont make(double size, int weight, Design design = Design::standard, bool equalWidthDigits = false);
    // The size in DIPs a theme font was made for.
    static double sizeOf(const QFont& font);
    // Whether the ten digits of `font` measure one advance.
    static bool hasEqualWidthDigits(const QFont& font);
};

// Weights on the 100-900 scale.
struct FontWeight {
    static constexpr int light = 300;
    static constexpr int regular = 400;
    static constexpr int medium = 500;
    static constexpr int semibold = 600;
    static constexpr int bold = 700;
    static constexpr int heavy = 800;
    static constexpr int black = 900;
};

// `colour` with its opacity multiplied by `opacity`.
QColor withOpacity(const QColor& colour, double opacity);
// A translucent `top` composited over the opaque `bottom`.
QColor composited(const QColor& top, const QColor& bottom);

// A stored colour text ("#FF3B30") as an opaque colour, or none when it is no colour.
std::optional<QColor> colorFromHexText(const QString& text);

} // namespace brevant

namespace brevant {

// Levels of text emphasis over the dark background.
enum class Foreground { primary, secondary, tertiary };
const QColor& foregroundColor(Foreground level);

} // namespace brevant
