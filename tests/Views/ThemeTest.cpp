/*
 * Pins down the dark look of the application in two ways. One group of tests compares colours,
 * fonts, the palette and the gain limit with fixed numbers; the other paints into images and
 * inspects the pixels of fields, glyphs and check boxes. Palette and style are read from the
 * running application, so those tests depend on the theme being installed before they start. One
 * test runs this same program again under another font configuration and selects two of the font
 * tests by name, so renaming those means changing its filter too.
 */
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "KitTestSupport.h"
#include "Models/Common/Constraint.h"
#include "Views/Support/InheritedSettings.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

using namespace brevant;

namespace {

class Theme : public KitTest {};

TEST_F(Theme, SystemColoursAreTheFixedDarkValues)
{
    struct Case {
        const QColor& colour;
        int r, g, b;
    };
    // QColor's comparison covers alpha and the colour model as well as the three channels, so a
    // translucent shade or one stored as HSV fails here even if it looks the same on screen.
    const Case cases[] = {
        {SystemColor::red(), 255, 69, 58},
        {SystemColor::orange(), 255, 159, 10},
        {SystemColor::yellow(), 255, 214, 10},
        {SystemColor::green(), 48, 209, 88},
        {SystemColor::mint(), 102, 212, 207},
        {SystemColor::teal(), 64, 200, 224},
        {SystemColor::blue(), 10, 132, 255},
        {SystemColor::indigo(), 94, 92, 230},
        {SystemColor::purple(), 191, 90, 242},
        {SystemColor::pink(), 255, 55, 95},
        {SystemColor::brown(), 172, 142, 104},
        // Named colours that are system colours.
        {Color::loopGreen(), 48, 209, 88},
        {Color::marker(), 255, 214, 10},
        {Color::warning(), 255, 69, 58},
        {Color::section(), 102, 212, 207},
        {Color::fadeHandle(), 255, 159, 10},
        {Color::generatedLane(), 172, 142, 104},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.colour, QColor(c.r, c.g, c.b)) << c.colour.name().toStdString();
}

TEST_F(Theme, TranslucentColoursKeepTheirOpacity)
{
    // The tolerance leaves room for an alpha rounded to one of 255 steps: 0.55 becomes 140/255 =
    // 0.5490, which is still within 0.001.
    EXPECT_NEAR(Color::secondaryLabel().alphaF(), 0.55, 1e-3);
    EXPECT_NEAR(Color::tertiaryLabel().alphaF(), 0.25, 1e-3);
    EXPECT_NEAR(Color::hairline().alphaF(), 0.13, 1e-3);
    EXPECT_NEAR(Color::fieldFill().alphaF(), 0.38, 1e-3);
    // rgb() reports the colour as opaque, so this compares the three channels and leaves the
    // opacity to the line above.
    EXPECT_EQ(Color::fieldFill().rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(Color::marqueeFill().alphaF(), 0.16, 1e-3);
    EXPECT_NEAR(StripChrome::divider().alphaF(), 0.55, 1e-3);
}

TEST_F(Theme, WindowBackgroundsResolvePerAppearance)
{
    const DynamicColor& background = Color::appBackgroundDynamic();
    EXPECT_EQ(background.resolve(true), QColor::fromRgbF(0.0632f, 0.068f, 0.076f));
    EXPECT_EQ(background.resolve(false), QColor::fromRgbF(0.96f, 0.96f, 0.96f));
    // The plain accessor must agree with the dark half of the pair; code that needs the light
    // value has to go through resolve(false).
    EXPECT_EQ(Color::appBackground(), background.dark);
}

TEST_F(Theme, GainLimitIsFifteenDecibels)
{
    // 15 dB is an amplitude of 10^(15/20), about 5.6234. The tolerance is tight enough to reject a
    // rounded constant: 5.623 would give about 14.9994 dB.
    EXPECT_NEAR(20 * std::log10(Constraint::maxTrackAmplitude), 15.0, 1e-12);
}

TEST_F(Theme, ColourTextsGiveColoursOrNone)
{
    // Accepted texts have six hex digits in either case, at most one leading "#", and spaces or
    // tabs around them.
    const QColor red(255, 59, 48);
    for (const char* text : {"#FF3B30", "FF3B30", "ff3b30", "  #FF3B30\t"})
        EXPECT_EQ(colorFromHexText(QString::fromUtf8(text)), red) << text;
    // A sign may stand in for one of the six characters, and the text is then read as a signed
    // number. "+12345" is 0x012345, giving 01, 23, 45; "-00001" is -1, whose low 24 bits are all
    // ones, hence white.
    EXPECT_EQ(colorFromHexText(QStringLiteral("+12345")), QColor(0x01, 0x23, 0x45));
    EXPECT_EQ(colorFromHexText(QStringLiteral("-00001")), QColor(255, 255, 255));
    // Both neighbouring lengths, five and seven digits, are refused, as are a second "#" and a
    // "0x" prefix that brings the text to six characters. A trailing newline is refused although a
    // trailing tab is accepted above.
    for (const char* text : {"#FF3B3", "#FF3B300", "##FF3B30", "", "GG0000", "0xFF3B", "#FF3B30\n"})
        EXPECT_FALSE(colorFromHexText(QString::fromUtf8(text))) << text;
}

TEST_F(Theme, EqualWidthFontsMeasureTenEqualDigits)
{
    for (const QFont* font :
         {&Font::readoutLarge(), &Font::readout(), &Font::readoutSmall(), &Font::fieldNumeric(), &Font::badge()}) {
        const QFontMetricsF metrics(*font);
        // The floating-point metrics matter: whole-pixel metrics could round two slightly
        // different digit widths to the same number and hide the difference.
        const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char digit = '1'; digit <= '9'; ++digit)
            EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), zero) << font->family().toStdString() << digit;
    }
}

TEST_F(Theme, FontsHaveTheirSizesAndWeights)
{
    struct Case {
        const QFont& font;
        double size;
        int weight;
    };
    const Case cases[] = {
        {Font::appTitle(), 15, 700},       {Font::rowTitle(), 14, 500},  {Font::laneName(), 12, 600},
        {Font::goButton(), 14, 900},       {Font::toggleChip(), 9, 800}, {Font::emptyStateGlyph(), 24, 300},
        {Font::sectionLabel(), 10.5, 700}, {Font::caption(), 11, 400},
    };
    for (const Case& c : cases) {
        // Fonts store points, so the next check converts back: at 96 DPI a size of 15 is held as
        // 11.25 points, and 11.25 * 96 / 72 = 15.
        EXPECT_NEAR(Font::sizeOf(c.font), c.size, 1e-9);
        // A size is in device-independent pixels whatever the screen's DPI.
        EXPECT_NEAR(c.font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0, c.size, 1e-9);
        EXPECT_EQ(c.font.weight(), c.weight);
    }
    // QFontInfo describes the face that was really matched, not the one requested, so a
    // proportional substitute fails here.
    EXPECT_TRUE(QFontInfo(Font::fieldCode()).fixedPitch());
    EXPECT_EQ(Font::keyCap().family(), Font::laneName().family()); // rounded keeps the family
}

// The fixed-pitch font does not follow what a desktop calls "monospace": the sizes, weights and
// the fixed pitch above hold in a process whose font configuration sends "monospace" to a
// proportional face, with all of this machine's fonts or with three alone.
TEST_F(Theme, FontsHoldWhateverFontsTheDesktopHas)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString few = folder.filePath(QStringLiteral("few"));
    ASSERT_TRUE(QDir().mkpath(few));
    // Links put exactly these three faces in a folder of their own. A missing font file stops the
    // test here, before a child process could fail for a less obvious reason.
    for (const char* file :
         {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
          "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"})
        ASSERT_TRUE(QFile::link(QString::fromUtf8(file),
                                few + QStringLiteral("/") + QFileInfo(QString::fromUtf8(file)).fileName()))
            << file << " (scripts/install-deps)";
    struct Case {
        const char* name;
        QString fonts;
    };
    for (const Case& c : {Case{"every font", QStringLiteral("/usr/share/fonts")}, Case{"three fonts", few}}) {
        const QString config = folder.filePath(QString::fromUtf8(c.name) + QStringLiteral(".conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The cache directory lies in the temporary folder too, so the child's font cache is
        // removed with it and does not mix with the user's.
        file.write(QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
                                  "<dir>%1</dir><cachedir>%2</cachedir>"
                                  "<alias binding=\"strong\"><family>monospace</family>"
                                  "<prefer><family>DejaVu Sans</family></prefer></alias></fontconfig>")
                       .arg(c.fonts, folder.filePath(QStringLiteral("cache")))
                       .toUtf8());
        file.close();
        QProcess child;
        // setProcessEnvironment replaces the whole environment, so it starts from a copy of the
        // current one. The font configuration must be in place when the child starts, because this
        // process has already loaded its own fonts.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FONTCONFIG_FILE"), config);
        // The offscreen platform lets the child run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter leaves this test out; without it the child would reach this test as well and
        // start children of its own.
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral(
                "--gtest_filter=Theme.FontsHaveTheirSizesAndWeights:Theme.EqualWidthFontsMeasureTenEqualDigits")});
        // False after two minutes, or if the child could not be started.
        ASSERT_TRUE(child.waitForFinished(120000)) << c.name;
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << c.name << "\n" << output.toStdString();
        // The exit code alone is not enough: a filter that matches nothing also exits with 0.
        // Asking for two passed tests catches a renamed test and a child that died before its
        // summary.
        EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << c.name << "\n" << output.toStdString();
    }
}

TEST_F(Theme, NoPaletteRoleKeepsTheLightDefault)
{
    const QPalette dark = QApplication::palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        // NoRole has a number in the middle of the roles, so the loop steps over it instead of
        // stopping there.
        if (role == QPalette::NoRole)
            continue;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            // isBrushSet tells a role that was set explicitly from one merely filled in by
            // default, which the colour alone could not show.
            EXPECT_TRUE(dark.isBrushSet(group, r)) << "role " << role << " group " << group;
            EXPECT_EQ(dark.color(group, r).alpha(), 255) << "role " << role;
        }
    }
    for (const auto role :
         {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase, QPalette::ToolTipBase})
        EXPECT_LT(dark.color(role).lightnessF(), 0.3) << role;
    EXPECT_EQ(dark.color(QPalette::Window), Color::appBackground());
    // The theme's style must be a proxy around Fusion; the assertion after the cast guards the
    // dereference of the pointer.
    const auto* style = qobject_cast<const QProxyStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
}

TEST_F(Theme, FieldStyleDrawsTheRoundedFieldUnderMarkedWidgets)
{
    QWidget window;
    window.resize(200, 40);
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 5, 120, 24);
    const QColor background = Color::appBackground();
    const auto fieldPixel = [&] {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        window.render(&image);
        return QColor(image.pixel(70, 8)); // inside the field, clear of its text
    };
    // The mark goes on the window, not on the line edit, so the check passes only if the edit
    // takes the style from its parent.
    inherited::setFieldStyle(&window, true);
    // The fill is black at 0.38, so 0.62 of the window colour remains: a red of 0.0632 drops to
    // about 0.039, or from 16 to 10 of 255.
    EXPECT_TRUE(colourNear(fieldPixel(), over(Color::fieldFill(), QApplication::palette().color(QPalette::Window))));
}

TEST_F(Theme, GlyphsDrawKnownNamesAndNothingForUnknownOnes)
{
    // Counts the pixels at least about half covered. The glyph is white on black, so the red
    // channel alone is enough.
    const auto inked = [](const QString& name) {
        const QImage image = paintedImage(
            {32, 32}, Qt::black, [&](QPainter& p) { Glyphs::paint(p, name, QRectF(0, 0, 32, 32), Qt::white); });
        int count = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                count += qRed(image.pixel(x, y)) > 128;
        return count;
    };
    for (const QString& name : Glyphs::names())
        EXPECT_GT(inked(name), 20) << name.toStdString();
    for (const char* name : {"play.fill", "repeat", "lock.fill", "slash.circle"})
        EXPECT_TRUE(Glyphs::contains(QLatin1String(name))) << name;
    EXPECT_EQ(inked(QStringLiteral("no.such.glyph")), 0);
    // Filled shapes fill: the middle of the play triangle is solid.
    const QImage play = paintedImage({32, 32}, Qt::black, [](QPainter& p) {
        Glyphs::paint(p, QStringLiteral("play.fill"), QRectF(0, 0, 32, 32), Qt::white);
    });
    EXPECT_EQ(QColor(play.pixel(14, 16)), QColor(Qt::white));
    EXPECT_EQ(QColor(play.pixel(2, 2)), QColor(Qt::black));
}

} // namespace

namespace {

// The largest difference of one channel between two images of one size.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    // Walks the size of the first image, so the second must be at least as large. Identical images
    // give 0.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

} // namespace

TEST_F(Theme, KeptShapesMatchDirectDrawingAndOffGridOnesAreDrawnDirectly)
{
    const auto field = [](QPainter& p, const QRectF& r) { paint::fieldBackground(p, r); };
    struct Case {
        double ratio;
        QPointF origin;
        QSize size;
        int tolerance; // 0: drawn directly, no image involved
    };
    // What counts is where the origin lands in device pixels: at ratio 1.25, (8, 4) becomes (10,
    // 5), on the grid, while x = 9 becomes 11.25. A width of 115 becomes 143.75 there, and the
    // result must still be within 1. That 1 allows for the extra rounding of blending through an
    // intermediate image.
    const Case cases[] = {
        {1.0, {10, 5}, {115, 24}, 1}, {2.0, {10, 5}, {115, 24}, 1},
        {1.25, {8, 4}, {115, 24}, 1}, {1.0, {10.5, 5}, {115, 24}, 0}, // half a pixel off the grid
        {1.25, {9, 5}, {115, 24}, 0}, // 11.25 device pixels
    };
    for (const Case& c : cases) {
        const auto image = [&](bool kept) {
            QImage out(QSize(160, 40) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            // Set before the painter is opened, so both branches draw in logical coordinates on an
            // image of, for example, 200 by 50 device pixels at ratio 1.25.
            out.setDevicePixelRatio(c.ratio);
            out.fill(Color::appBackground());
            QPainter painter(&out);
            if (kept)
                paint::cachedShape(painter, c.origin, c.size, QStringLiteral("test-field"), field);
            else
                field(painter, QRectF(c.origin, QSizeF(c.size)));
            return out;
        };
        // Twice: the first call makes the image, the second draws the kept one.
        static_cast<void>(image(true));
        EXPECT_LE(largestChannelDifference(image(true), image(false)), c.tolerance)
            << "ratio " << c.ratio << " at " << c.origin.x() << "," << c.origin.y();
    }
}

TEST_F(Theme, EachCheckBoxStateKeepsItsOwnLook)
{
    // Kept images are per state: a shared key would show one state's look for another.
    QStyleOptionButton option;
    option.rect = QRect(3, 2, 16, 16);
    std::vector<QImage> looks;
    for (const auto state : {QStyle::State_On, QStyle::State_Off, QStyle::State_NoChange}) {
        for (const bool enabled : {true, false}) {
            option.state = state | (enabled ? QStyle::State_Enabled : QStyle::State_None);
            QImage drawn[2];
            // Drawn twice so that the second result, which may come from a kept image, can be held
            // against the first.
            for (QImage& image : drawn) {
                image = QImage(24, 20, QImage::Format_ARGB32_Premultiplied);
                image.fill(Color::appBackground());
                QPainter painter(&image);
                QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
            }
            EXPECT_EQ(drawn[0], drawn[1]);
            // Order of the looks: 0 and 1 are On, 2 and 3 Off, 4 and 5 NoChange, with the enabled
            // one first. The pair exempted below relies on it.
            looks.push_back(drawn[1]);
        }
    }
    // Off looks the same enabled or not (no check is drawn); every other pair differs.
    for (std::size_t i = 0; i < looks.size(); ++i) {
        for (std::size_t j = i + 1; j < looks.size(); ++j) {
            if (!(i == 2 && j == 3)) {
                EXPECT_NE(looks[i], looks[j]) << i << " " << j;
            }
        }
    }
}
