/*
 * Holds the interface's colours and fonts as function-local statics, each built at its first call
 * and then handed out by const reference. Many role colours return a system colour or another role
 * directly, so changing the base value changes them all. Fonts go through Font::make, which picks
 * a family and converts the size with the primary screen's DPI; this needs the application object
 * to exist before the first font is asked for. The functions at the end derive colours: scaled
 * opacity, a blend over a background, parsed hex text and the label colour for an emphasis level.
 */
#include "Views/Theme/Theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <string>

#include "Models/Common/HexColor.h"

namespace brevant {
namespace {

// Takes channels from 0 to 1. QColor keeps 16 bits for each, so 0.0632 is not rounded to a step of
// 1/255 here.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

QColor rgb255(int r, int g, int b)
{
    return QColor(r, g, b);
}

QColor white(double opacity)
{
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(opacity));
}

QColor black(double opacity)
{
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, static_cast<float>(opacity));
}

QColor grey(double level)
{
    return rgb(level, level, level);
}

// Falls back to 96 when there is no screen or it reports nothing usable, which also keeps the
// division in Font::make away from zero.
double logicalDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

// Looked up once: a change of the desktop font while the program runs does not reach fonts made
// later.
const QString& generalFamily()
{
    static const QString family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family;
}

// QFontInfo describes the font that was really matched, not the one asked for. The style hint is
// the one Font::make sets, so the test sees the same match as the fonts built there.
bool resolvesFixedPitch(const QString& family)
{
    QFont font(family);
    font.setStyleHint(QFont::Monospace);
    return QFontInfo(font).fixedPitch();
}

// A family that really is fixed pitch: what a desktop names "monospace" may resolve to a font
// of uneven widths once other fonts are installed. The install script's own first, then the
// desktop's, then any installed one.
const QString& fixedFamily()
{
    static const QString family = [] {
        const QStringList preferred{QStringLiteral("DejaVu Sans Mono"),
                                    QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                                    QStringLiteral("Liberation Mono")};
        // The family must be installed as well: for a missing name Qt substitutes another font,
        // which could pass the pitch test under the wrong name.
        for (const QString& name : preferred)
            if (QFontDatabase::hasFamily(name) && resolvesFixedPitch(name))
                return name;
        // The database's own flag sorts out most names before the costlier match is tried.
        for (const QString& name : QFontDatabase::families())
            if (QFontDatabase::isFixedPitch(name) && resolvesFixedPitch(name))
                return name;
        // Nothing passed both tests, so the desktop's choice is taken even though its widths may
        // differ.
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

// Always present through the install script; its digits share one advance.
const QString equalDigitFallback = QStringLiteral("DejaVu Sans");

} // namespace

// The static is built once, even if threads race to the first call, and the reference stays valid
// for the rest of the run. The playhead, lane mute and warning colours return this same object, so
// a new value here changes all three.
const QColor& SystemColor::red()
{
    static const QColor c = rgb255(255, 69, 58);
    return c;
}
const QColor& SystemColor::orange()
{
    static const QColor c = rgb255(255, 159, 10);
    return c;
}
const QColor& SystemColor::yellow()
{
    static const QColor c = rgb255(255, 214, 10);
    return c;
}
const QColor& SystemColor::green()
{
    static const QColor c = rgb255(48, 209, 88);
    return c;
}
const QColor& SystemColor::mint()
{
    static const QColor c = rgb255(102, 212, 207);
    return c;
}
const QColor& SystemColor::teal()
{
    static const QColor c = rgb255(64, 200, 224);
    return c;
}
const QColor& SystemColor::blue()
{
    static const QColor c = rgb255(10, 132, 255);
    return c;
}
const QColor& SystemColor::indigo()
{
    static const QColor c = rgb255(94, 92, 230);
    return c;
}
const QColor& SystemColor::purple()
{
    static const QColor c = rgb255(191, 90, 242);
    return c;
}
const QColor& SystemColor::pink()
{
    static const QColor c = rgb255(255, 55, 95);
    return c;
}
const QColor& SystemColor::brown()
{
    static const QColor c = rgb255(172, 142, 104);
    return c;
}

// Values follow the member order, dark first and then light. The dark neutrals here, in the handle
// halo, the disabled loop, the strip background and the strip surfaces share one cool tint: red is
// green minus 0.0048 and blue is green plus 0.008. A matching neutral at level 0.2 would be
// 0.1952, 0.2, 0.208.
const DynamicColor& Color::appBackgroundDynamic()
{
    static const DynamicColor c{rgb(0.0632, 0.068, 0.076), grey(0.96)};
    return c;
}
const DynamicColor& Color::appPanelDynamic()
{
    static const DynamicColor c{rgb(0.0172, 0.022, 0.03), grey(0.89)};
    return c;
}
const DynamicColor& Color::appBarDynamic()
{
    static const DynamicColor c{rgb(0.1072, 0.112, 0.12), grey(0.93)};
    return c;
}
// Refers into the static pair, so the dark value is written in one place.
const QColor& Color::appBackground()
{
    return appBackgroundDynamic().dark;
}
const QColor& Color::appPanel()
{
    return appPanelDynamic().dark;
}
const QColor& Color::appBar()
{
    return appBarDynamic().dark;
}

const QColor& Color::primaryLabel()
{
    static const QColor c = white(1.0);
    return c;
}
// Emphasis is lowered by opacity, so the visible grey depends on what lies beneath. The tertiary
// level, 0.25, over the window's green channel of 0.068 gives 0.25 + 0.75 * 0.068 = 0.301.
const QColor& Color::secondaryLabel()
{
    static const QColor c = white(0.55);
    return c;
}
const QColor& Color::tertiaryLabel()
{
    static const QColor c = white(0.25);
    return c;
}

// The same white as the primary label but a separate object, so either can change alone. The
// marquee colours and the hidden-lane colour follow this one.
const QColor& Color::accent()
{
    static const QColor c = white(1.0);
    return c;
}
const QColor& Color::loopGreen()
{
    return SystemColor::green();
}
// Much darker than loopGreen: the green channel is 0.5 against 209 / 255 = 0.82.
const QColor& Color::loopGreenOnLight()
{
    static const QColor c = rgb(0.13, 0.5, 0.25);
    return c;
}
const QColor& Color::markerOnLight()
{
    static const QColor c = rgb(0.6, 0.42, 0.0);
    return c;
}
const QColor& Color::trimHandle()
{
    return SystemColor::blue();
}
const QColor& Color::fadeHandle()
{
    return SystemColor::orange();
}
const QColor& Color::handleHalo()
{
    static const QColor c = rgb(0.0352, 0.04, 0.048);
    return c;
}
// Translucent black scales down what is already painted: at 0.38 each channel keeps 62 %, so the
// waveform's 0.86 becomes 0.53. It has to be painted after the content it darkens.
const QColor& Color::automationShade()
{
    static const QColor c = black(0.38);
    return c;
}
const QColor& Color::playedDim()
{
    static const QColor c = black(0.32);
    return c;
}
const QColor& Color::playhead()
{
    return SystemColor::red();
}
const QColor& Color::beatAnchor()
{
    return SystemColor::pink();
}
const QColor& Color::marker()
{
    return SystemColor::yellow();
}
const QColor& Color::midiTrigger()
{
    return SystemColor::teal();
}
const QColor& Color::oscTrigger()
{
    return SystemColor::indigo();
}
const QColor& Color::section()
{
    return SystemColor::mint();
}
const QColor& Color::lane()
{
    return SystemColor::purple();
}
const QColor& Color::playlist()
{
    static const QColor c = rgb(0.98, 0.52, 0.45);
    return c;
}
const QColor& Color::generatedLane()
{
    return SystemColor::brown();
}
const QColor& Color::laneMute()
{
    return SystemColor::red();
}
const QColor& Color::laneSolo()
{
    return SystemColor::blue();
}
const QColor& Color::laneHidden()
{
    return accent();
}
// Derived from the accent, so fill and outline keep its hue; since the accent is opaque, the
// factors 0.16 and 0.5 are the final opacities.
const QColor& Color::marqueeFill()
{
    static const QColor c = withOpacity(accent(), 0.16);
    return c;
}
const QColor& Color::marqueeStroke()
{
    static const QColor c = withOpacity(accent(), 0.5);
    return c;
}
const QColor& Color::loopDisabled()
{
    static const QColor c = rgb(0.4452, 0.45, 0.458);
    return c;
}
const QColor& Color::warning()
{
    return SystemColor::red();
}
const QColor& Color::caution()
{
    return SystemColor::yellow();
}
const QColor& Color::waveformBar()
{
    static const QColor c = grey(0.86);
    return c;
}
const QColor& Color::appStrip()
{
    static const QColor c = rgb(0.1452, 0.15, 0.158);
    return c;
}
const QColor& Color::hairline()
{
    static const QColor c = white(0.13);
    return c;
}
const QColor& Color::groupFill()
{
    static const QColor c = white(0.06);
    return c;
}
// Darkens the surface it lies on: over the window's 0.068 green it leaves 0.042. Painted twice on
// the same spot it would darken twice.
const QColor& Color::fieldFill()
{
    static const QColor c = black(0.38);
    return c;
}
const QColor& Color::controlActive()
{
    static const QColor c = white(0.16);
    return c;
}
const QColor& Color::controlPressed()
{
    static const QColor c = white(0.1);
    return c;
}
const QColor& Color::clusterFill()
{
    static const QColor c = white(0.045);
    return c;
}
const QColor& Color::clusterStroke()
{
    static const QColor c = white(0.07);
    return c;
}

// The opacities rank the lines: cell 0.07, row 0.09, pair 0.16, separator 0.28, with hover above
// them at 0.4. A change to one should keep its place in that order.
const QColor& MatrixChrome::rowLine()
{
    static const QColor c = white(0.09);
    return c;
}
const QColor& MatrixChrome::cellLine()
{
    static const QColor c = white(0.07);
    return c;
}
const QColor& MatrixChrome::pairLine()
{
    static const QColor c = white(0.16);
    return c;
}
const QColor& MatrixChrome::band()
{
    static const QColor c = white(0.035);
    return c;
}
const QColor& MatrixChrome::separator()
{
    static const QColor c = white(0.28);
    return c;
}
const QColor& MatrixChrome::unavailable()
{
    static const QColor c = black(0.5);
    return c;
}
const QColor& MatrixChrome::hover()
{
    static const QColor c = white(0.4);
    return c;
}
const QColor& MatrixChrome::markGlyph()
{
    static const QColor c = black(0.75);
    return c;
}

// The top is 0.02 lighter than the bottom in each channel, which makes a faint vertical gradient
// possible without a change of hue.
const QColor& StripChrome::surfaceTop()
{
    static const QColor c = rgb(0.1532, 0.158, 0.166);
    return c;
}
const QColor& StripChrome::surfaceBottom()
{
    static const QColor c = rgb(0.1332, 0.138, 0.146);
    return c;
}
const QColor& StripChrome::divider()
{
    static const QColor c = black(0.55);
    return c;
}
// Major ticks, minor ticks and labels are told apart by opacity alone: 0.5, 0.2 and 0.8 of the
// same white.
const QColor& StripChrome::majorTick()
{
    static const QColor c = white(0.5);
    return c;
}
const QColor& StripChrome::minorTick()
{
    static const QColor c = white(0.2);
    return c;
}
const QColor& StripChrome::rulerLabel()
{
    static const QColor c = white(0.8);
    return c;
}

// The rounded design has no branch of its own and gets the general family, as the standard one
// does.
QFont Font::make(double size, int weight, Design design, bool equalWidthDigits)
{
    QFont font(design == Design::monospaced ? fixedFamily() : generalFamily());
    if (design == Design::monospaced)
        font.setStyleHint(QFont::Monospace);
    // A point is 1/72 inch, so 13 pixels at 96 DPI become 13 * 72 / 96 = 9.75 points.
    font.setPointSizeF(size * 72.0 / logicalDpi());
    // QFont's weights use the same 100-900 scale, so the number is cast without a table.
    font.setWeight(static_cast<QFont::Weight>(weight));
    // Tested last, because digit advances depend on family, size and weight together. Replacing
    // the family leaves the size and weight set above in place.
    if (equalWidthDigits && !hasEqualWidthDigits(font))
        font.setFamily(equalDigitFallback);
    return font;
}

// Reverses the conversion in make: 9.75 points at 96 DPI give 13. The DPI is read anew, so the
// result matches the original size while the screen's DPI stays the same. A font sized in pixels
// reports -1 points and gives a negative result.
double Font::sizeOf(const QFont& font)
{
    return font.pointSizeF() * logicalDpi() / 72.0;
}

bool Font::hasEqualWidthDigits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        // An exact comparison: even a fraction of a pixel counts as uneven, since it would shift
        // the text as the digits change.
        if (metrics.horizontalAdvance(QLatin1Char(digit)) != advance)
            return false;
    }
    return true;
}

namespace {
using D = Font::Design;
constexpr int regular = FontWeight::regular;
} // namespace

// Size and family are settled at the first call, here and in the fonts below; a later change of
// DPI does not alter a font already built.
const QFont& Font::appTitle()
{
    static const QFont f = make(15, FontWeight::bold);
    return f;
}
const QFont& Font::sectionTitle()
{
    static const QFont f = make(16, FontWeight::bold);
    return f;
}
const QFont& Font::rowTitle()
{
    static const QFont f = make(14, FontWeight::medium);
    return f;
}
const QFont& Font::laneName()
{
    static const QFont f = make(12, FontWeight::semibold);
    return f;
}
const QFont& Font::sectionLabel()
{
    // Half sizes are fine because the point size is fractional: 10.5 becomes 7.875 points at 96
    // DPI.
    static const QFont f = make(10.5, FontWeight::bold);
    return f;
}
const QFont& Font::controlIcon()
{
    static const QFont f = make(13, FontWeight::medium);
    return f;
}
const QFont& Font::transportPrimary()
{
    static const QFont f = make(16, FontWeight::semibold);
    return f;
}
const QFont& Font::goButton()
{
    static const QFont f = make(14, FontWeight::black);
    return f;
}
// The readouts, numeric fields and badges ask for equal-width digits, so a value keeps its width
// while its digits change.
const QFont& Font::readoutLarge()
{
    static const QFont f = make(12, FontWeight::semibold, D::standard, true);
    return f;
}
const QFont& Font::readout()
{
    static const QFont f = make(11, FontWeight::medium, D::standard, true);
    return f;
}
const QFont& Font::readoutSmall()
{
    static const QFont f = make(9, FontWeight::medium, D::standard, true);
    return f;
}
const QFont& Font::fieldNumeric()
{
    static const QFont f = make(13, regular, D::standard, true);
    return f;
}
const QFont& Font::fieldCode()
{
    static const QFont f = make(13, regular, D::monospaced);
    return f;
}
const QFont& Font::licenseText()
{
    static const QFont f = make(9, regular, D::monospaced);
    return f;
}
const QFont& Font::caption()
{
    static const QFont f = make(11, regular);
    return f;
}
const QFont& Font::captionSmall()
{
    static const QFont f = make(10, regular);
    return f;
}
const QFont& Font::bodyText()
{
    static const QFont f = make(12, regular);
    return f;
}
const QFont& Font::windowTitle()
{
    static const QFont f = make(22, FontWeight::bold);
    return f;
}
const QFont& Font::keyCap()
{
    static const QFont f = make(11, FontWeight::semibold, D::rounded);
    return f;
}
const QFont& Font::loopLabel()
{
    static const QFont f = make(10, FontWeight::semibold);
    return f;
}
const QFont& Font::emptyStateGlyph()
{
    static const QFont f = make(24, FontWeight::light);
    return f;
}
const QFont& Font::badge()
{
    static const QFont f = make(8.5, FontWeight::bold, D::standard, true);
    return f;
}
const QFont& Font::glyphSmall()
{
    static const QFont f = make(11, regular);
    return f;
}
const QFont& Font::toggleChip()
{
    static const QFont f = make(9, FontWeight::heavy, D::rounded);
    return f;
}
const QFont& Font::markerGlyph()
{
    static const QFont f = make(13, regular);
    return f;
}
const QFont& Font::noteTitle()
{
    static const QFont f = make(30, FontWeight::bold);
    return f;
}
const QFont& Font::noteBody()
{
    static const QFont f = make(22, regular);
    return f;
}

// Multiplies rather than replaces: the tertiary label's 0.25 times 0.6 gives 0.15. The product
// must stay between 0 and 1, the range Qt accepts for alpha.
QColor withOpacity(const QColor& colour, double opacity)
{
    QColor result = colour;
    result.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return result;
}

QColor composited(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    const auto mix = [a](double t, double b) { return static_cast<float>(t * a + b * (1.0 - a)); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

std::optional<QColor> colorFromHexText(const QString& text)
{
    const std::string utf8 = text.toStdString();
    const auto colour = colorFromHex(utf8);
    // Unreadable text gives no colour rather than black, so a caller can tell it from a stored
    // black.
    if (!colour)
        return std::nullopt;
    return QColor(colour->red, colour->green, colour->blue);
}

} // namespace brevant

namespace brevant {

const QColor& foregroundColor(Foreground level)
{
    // There is no default label, so a compiler can warn when a new level is not handled. Primary,
    // and a value outside the enum, end at the return below.
    switch (level) {
    case Foreground::secondary:
        return Color::secondaryLabel();
    case Foreground::tertiary:
        return Color::tertiaryLabel();
    case Foreground::primary:
        break;
    }
    return Color::primaryLabel();
}

} // namespace brevant
