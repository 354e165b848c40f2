/*
 * Builds one fixed-size window that lays out samples of the interface kit, with an editable form
 * on the left and rows of chips, glyphs, surfaces and badges on the right. Small builder functions
 * each return a widget without a parent, and makeKitGallery places these in layouts, which hand
 * ownership to the window. GalleryValues holds the state behind the form rows and map badges; the
 * rows reach it through bindings that refer to its fields. It is a child of the window, so
 * deleting the window frees everything. A QApplication must exist before any of this runs.
 */
#include "KitGallery.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "FakeMapSources.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/FormControls/Rows.h"
#include "Views/Support/InheritedSettings.h"
#include "Views/Support/SplitHandle.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// Values the gallery's rows edit, owned by the gallery window.
struct GalleryValues : QObject {
    // Starts inside the 1 to 16 range that the MIDI channel row is given.
    std::int64_t channel = 3;
    double gain = -2.5;
    double preRoll = 1.2;
    QString address = QStringLiteral("/cue/go");
    bool autoplay = true;
    // The same 2 is passed to countInMenuItems when the menu row is built, so change both
    // together.
    QVariant countIn = 2;
    // Handed to the swatch row directly instead of through a binding, and the row's callback
    // ignores its argument, so a pick is never written back here.
    std::optional<QString> colour = QStringLiteral("#34C759");
    // Both fakes start empty; badgedButtons fills them with sample mappings.
    FakeMidi midi;
    FakeKeys keys;
};

// Both closures hold a reference to the value, not a copy, so the value must stay at its address
// for as long as the binding is used. The fields of the heap-allocated GalleryValues do. T follows
// the field: binding gain gives Binding<double>.
template <typename T>
Binding<T> bind(T& value)
{
    return Binding<T>([&value] { return value; }, [&value](const T& v) { value = v; });
}

QWidget* caption(const QString& text)
{
    // The label is created empty because setSectionLabel supplies its text.
    QLabel* label = makeLabel(QString(), Font::caption(), Color::secondaryLabel());
    setSectionLabel(label, text, Foreground::tertiary);
    return label;
}

// Takes the painter by value, so a lambda passed in is moved into the view and not copied again.
PaintedView* painted(PaintedView::Painter paint, QSize size)
{
    return new PaintedView(std::move(paint), size);
}

// Uses both ToggleChip constructors: one starts with the letter to show, the other leaves it out
// and takes a glyph as its last argument. On and off states are mixed so that both can be seen.
QWidget* chipRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QColor on = Qt::white;
    layout->addWidget(new ToggleChip(QStringLiteral("M"), true, Color::laneMute(), on, false, {18, 16}, {24, 22},
                                     QStringLiteral("Mute")));
    layout->addWidget(new ToggleChip(QStringLiteral("S"), false, Color::laneSolo(), on, true, {18, 16}, {24, 22},
                                     QStringLiteral("Solo")));
    layout->addWidget(new ToggleChip(QStringLiteral("H"), false, Color::laneHidden(), Qt::black, false, {18, 16},
                                     {24, 22}, QStringLiteral("Hide")));
    layout->addWidget(new ToggleChip(false, Color::midiTrigger(), Qt::black, false, false, {22, 16}, {26, 22},
                                     QStringLiteral("Triggers"),
                                     symbolGlyph(QStringLiteral("pianokeys"), Font::glyphSmall())));
    layout->addWidget(new ToggleChip(true, Color::section(), Qt::black, false, false, {22, 16}, {26, 22},
                                     QStringLiteral("Loop"),
                                     symbolGlyph(QStringLiteral("repeat"), Font::glyphSmall(), 600)));
    auto* light = new QWidget;
    // A plain QWidget paints no background of its own; with this flag it fills itself with the
    // palette's Window colour, here 0.93 * 255, about level 237 in each channel. Without it the
    // on-light chips would sit on the dark window.
    light->setAutoFillBackground(true);
    QPalette palette = light->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.93f, 0.93f, 0.93f));
    light->setPalette(palette);
    auto* lightRow = new QHBoxLayout(light);
    lightRow->setContentsMargins(4, 2, 4, 2);
    lightRow->addWidget(new ToggleChip(true, Color::loopGreenOnLight(), Qt::white, true, false, {18, 16}, {24, 22},
                                       QStringLiteral("On light"), textGlyph(QStringLiteral("A"), Font::toggleChip())));
    lightRow->addWidget(new ToggleChip(false, Color::markerOnLight(), Qt::white, true, false, {18, 16}, {24, 22},
                                       QStringLiteral("Off on light"),
                                       textGlyph(QStringLiteral("L"), Font::toggleChip())));
    layout->addWidget(light);
    // The stretch takes the leftover width, which keeps the chips packed at the left.
    layout->addStretch(1);
    return row;
}

QWidget* glyphRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(makeStereoMonoIcon(true, 10, 1));
    layout->addWidget(makeStereoMonoIcon(false, 10, 1));
    layout->addWidget(makeAutoplayGlyph());
    layout->addWidget(makeLoopCueGlyph());
    layout->addWidget(makeCrossfadeGlyph({18, 12}));
    // Goes through all four combinations of fade in and fade out, including neither.
    for (const auto& [in, out] :
         {std::pair{true, true}, std::pair{true, false}, std::pair{false, true}, std::pair{false, false}})
        layout->addWidget(makeFadeGlyph(in, out, {22, 12}));
    layout->addWidget(makeOutlinedBadge(QStringLiteral("PL"), Color::playlist(), 0.9));
    layout->addWidget(makeOutlinedBadge(QStringLiteral("CLICK"), Color::generatedLane(), 0.9));
    layout->addWidget(makeOutlinedBadge(QStringLiteral("+3 dB"), Color::fadeHandle(), 0.9));
    layout->addStretch(1);
    return row;
}

// Draws every name the glyph registry returns, so a newly registered glyph appears here without a
// change to this function.
QWidget* registryGrid()
{
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QStringList names = Glyphs::names();
    for (int i = 0; i < names.size(); ++i) {
        auto* view = painted(
            [name = names[i]](QPainter& p, const QRectF& r, const QColor& c) { Glyphs::paint(p, name, r, c, 500); },
            {18, 18});
        view->setToolTip(names[i]);
        // Fills rows of 14 from the left: index 13 ends row 0, index 14 starts row 1 at column 0,
        // and index 30 lands in row 2, column 2.
        layout->addWidget(view, i / 14, i % 14);
    }
    // Column 14 is one past the last used column, 13. It stays empty and absorbs the spare width,
    // so the glyph cells stay close together.
    layout->setColumnStretch(14, 1);
    return grid;
}

QWidget* toolbar()
{
    auto* cluster = new ToolbarCluster(2);
    const char* names[] = {"backward.end.fill", "play.fill", "pause.fill", "stop.fill", "forward.end.fill"};
    for (const char* name : names) {
        // The symbol name is used twice, to choose the glyph and as the button's second argument.
        auto* button = new IconButton(symbolGlyph(QLatin1String(name), Font::controlIcon(), 500), QLatin1String(name));
        // Wrapping both sides in QLatin1String compares the text; comparing the bare pointers
        // would not. Only the play button becomes active.
        button->setActive(QLatin1String(name) == QLatin1String("play.fill"));
        cluster->addWidget(button);
    }
    return cluster;
}

QWidget* surfaces()
{
    auto* row = new QWidget;
    // The guide line below is also given a height of 40, so the two numbers must change together.
    row->setFixedHeight(40);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new LaneHeaderSurface;
    header->setFixedWidth(110);
    auto* strip = new StripSurface(true);
    // The guide is a child of the strip and belongs to no layout, so it needs explicit geometry in
    // the strip's coordinates. It covers x 180 to 183, which fits: the strip gets 1000 - 600 - 28
    // - 110 = 262, less the width of the split handle.
    auto* guide = new DragGuideLine(strip);
    guide->setGeometry(180, 0, 3, 40);
    layout->addWidget(header);
    layout->addWidget(strip, 1);
    return row;
}

// Attaches the badges first and then puts the fakes into map mode, so the row shows mapped
// controls and one that is still learning.
QWidget* badgedButtons(GalleryValues& values)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const struct {
        const char* title;
        ShowAction action;
    } actions[] = {{"GO", ShowAction::go}, {"Stop", ShowAction::stop}, {"Next", ShowAction::next}};
    for (const auto& a : actions) {
        auto* button = new QPushButton(QLatin1String(a.title));
        button->setFixedSize(72, 34);
        // Keeps keyboard focus off the button, so no focus frame is drawn in the picture.
        button->setFocusPolicy(Qt::NoFocus);
        attachMidiMapBadge(button, values.midi, a.action);
        layout->addWidget(button);
    }
    auto* keyed = new QPushButton(QStringLiteral("Previous"));
    keyed->setFixedSize(86, 34);
    keyed->setFocusPolicy(Qt::NoFocus);
    attachKeyMapBadge(keyed, values.keys, KeyBadgeTarget::action(ShowAction::previous));
    layout->addWidget(keyed);
    layout->addStretch(1);
    // GO gets a note, Stop gets a controller, and Next gets no mapping but is left learning, which
    // gives each of the three buttons a different state.
    values.midi.learn(ShowAction::go, MidiKey{MidiKey::Kind::note, 0, 60});
    values.midi.learn(ShowAction::stop, MidiKey{MidiKey::Kind::cc, 0, 7});
    values.midi.setMapMode(true);
    values.midi.beginLearning(ShowAction::next);
    values.keys.learn(ShowAction::previous, "pageup");
    values.keys.setMapMode(true);
    return row;
}

} // namespace

// Returns the window hidden; the caller shows it and must apply the theme beforehand. The caller
// owns the window and must destroy it before the QApplication.
std::unique_ptr<QWidget> makeKitGallery()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Interface kit"));
    // The screenshot test compares the grabbed image with this same constant, so the layout must
    // not be able to resize the window.
    window->setFixedSize(kitGallerySize);
    window->setAutoFillBackground(true);
    auto* values = new GalleryValues;
    // Parenting ties the values to the window. They live on the heap, so returning the unique_ptr
    // moves no field that a binding refers to.
    values->setParent(window.get());

    auto* root = new QVBoxLayout(window.get());
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(new SectionHeader(QStringLiteral("Interface kit"), QStringLiteral("12 cues")));

    auto* body = new QWidget;
    auto* split = new QHBoxLayout(body);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    // The header keeps its own height and the body takes the rest.
    root->addWidget(body, 1);

    auto* form = new InspectorForm;
    form->setFixedWidth(600);
    inherited::setFieldStyle(form, true);
    auto* timing = new InspectorGroup(QStringLiteral("Timing"), QStringLiteral("per cue"));
    timing->addRow(new IntRow(QStringLiteral("MIDI channel"), bind(values->channel), 1, 16));
    timing->addRow(
        new NumberRow(QStringLiteral("Gain"), bind(values->gain), QStringLiteral("dB"), std::pair{-60.0, 15.0}, 0.5));
    timing->addRow(new SecondsField(QStringLiteral("Pre-roll"), bind(values->preRoll)));
    timing->addRow(new TextRow(QStringLiteral("OSC address"), bind(values->address), QStringLiteral("/address"), true));
    timing->addRow(new SwitchRow(QStringLiteral("Autoplay next cue"), bind(values->autoplay)));
    timing->addRow(new MenuRow(QStringLiteral("Count-in"), bind(values->countIn), countInMenuItems(2)));
    timing->addRow(new ReadoutRow(QStringLiteral("File"),
                                  QStringLiteral("/home/operator/shows/Spring Gala/audio/opening-number.wav")));
    form->addPrimary(timing);
    auto* colour = new InspectorGroup(QStringLiteral("Colour"), std::nullopt, Color::section());
    colour->addRow(new ColorSwatchRow(values->colour, [](std::optional<QString>) {}));
    form->addPrimary(colour);
    auto* settings = new InspectorGroup(QStringLiteral("Settings rows"));
    // The two settings fields use constant bindings, so they need no field in GalleryValues. The
    // type is spelled out because a bare 9000 is an int.
    auto* port = FormField::create(Binding<std::int64_t>::constant(9000), AppNumber::integer, Metrics::fieldPort);
    settings->addRow(new SettingsRow(QStringLiteral("Port"), std::nullopt, port));
    auto* target = FormField::create(Binding<double>::constant(-16), AppNumber::decimal(0, 1), Metrics::fieldDecimal);
    settings->addRow(new SettingsRow(QStringLiteral("Target"), QStringLiteral("LUFS"), target));
    form->addSecondary(settings);
    auto* presets = new InspectorGroup(QStringLiteral("Presets"));
    // addRow receives one widget, so the two cards share a container with its own horizontal
    // layout.
    auto* cards = new QWidget;
    auto* cardRow = new QHBoxLayout(cards);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->addWidget(new PresetCard(QStringLiteral("Compact"), QStringLiteral("Times only"), false));
    cardRow->addWidget(
        new PresetCard(QStringLiteral("Full"), QStringLiteral("Every cue with lanes, loops and notes"), true));
    cards->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    presets->addRow(cards);
    form->addSecondary(presets);
    split->addWidget(form);

    auto* handle = new SplitHandle(SplitHandle::Axis::vertical);
    split->addWidget(handle);

    auto* right = new QWidget;
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    column->addWidget(caption(QStringLiteral("Toolbar")));
    // Without the alignment the layout would stretch the cluster across the whole column.
    column->addWidget(toolbar(), 0, Qt::AlignLeft);
    column->addWidget(caption(QStringLiteral("Chips")));
    column->addWidget(chipRow());
    column->addWidget(caption(QStringLiteral("Glyphs and badges")));
    column->addWidget(glyphRow());
    column->addWidget(caption(QStringLiteral("Symbols")));
    column->addWidget(registryGrid());
    column->addWidget(caption(QStringLiteral("Surfaces")));
    column->addWidget(surfaces());
    column->addWidget(caption(QStringLiteral("Map badges")));
    column->addWidget(badgedButtons(*values));
    auto* empty =
        new EmptyStateView(QStringLiteral("No cue selected"),
                           QStringLiteral("Select a cue in the show list to edit it."), QStringLiteral("waveform"));
    // The only entry in the column with a stretch factor, so it takes the height the rows above
    // leave over.
    column->addWidget(empty, 1);
    split->addWidget(right, 1);
    return window;
}

} // namespace brevant
