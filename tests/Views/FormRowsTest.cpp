/*
 * Drives the form rows as a user would, with keys, clicks and moves of focus, and checks the
 * stored value, the number of writes and the text shown afterwards. Each row reads and writes
 * through a Binding onto a Store that counts writes, which tells a row that wrote nothing from one
 * that wrote the same value back. Number fields take typed text over on Return or on losing focus,
 * while text, switch and menu rows write at once. Label eliding and the lining up of value columns
 * are checked by geometry and shown text.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cstdint>
#include <vector>

#include "KitTestSupport.h"
#include "Support/CommaLocale.h"
#include "Views/FormControls/Rows.h"
#include "Views/Theme/Theme.h"

using namespace brevant;

namespace {

// A value owned elsewhere, counting the writes that reach it.
template <typename T>
struct Store {
    T value{};
    int writes = 0;
    // Both closures hold this, so the Store has to stay at its address for as long as a row can
    // call the binding.
    Binding<T> binding()
    {
        return Binding<T>([this] { return value; },
                          [this](const T& v) {
                              value = v;
                              ++writes;
                          });
    }
};

// A shown, active window holding a row and a second field to move the focus to.
class FormRows : public KitTest {
protected:
    // The layout gives the row to the window, which then owns it. Calling this again replaces the
    // window and so deletes the earlier row and field; pointers to them must not be used after
    // that.
    void place(QWidget* row)
    {
        window_ = std::make_unique<QWidget>();
        auto* stack = new QVBoxLayout(window_.get());
        stack->addWidget(row);
        other_ = new QLineEdit(window_.get());
        stack->addWidget(other_);
        window_->resize(400, 100);
        window_->show();
        // Qt gives keyboard focus only within the active window, and the tests depend on real
        // focus changes.
        QApplication::setActiveWindow(window_.get());
    }
    // Selecting everything first makes the first key replace the old text. An empty text sends no
    // keys, so the old text stays.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Moving the focus to the second field makes the row's field lose it, which is the other way
    // to finish an entry besides Return.
    void leave() { other_->setFocus(Qt::OtherFocusReason); }

    std::unique_ptr<QWidget> window_;
    QLineEdit* other_ = nullptr;
};

TEST_F(FormRows, IntRowClampsTypedNumbersAndRefusesBadText)
{
    struct Case {
        const char* typed;
        bool byReturn;
        std::int64_t stored;
        int writes;
        const char* shown;
    };
    // Numbers outside 1 to 16 are clamped and written once: 40 becomes 16, and 0 and -5 become 1.
    // Text that is not a whole number in 64 bits is refused: no write happens and the field goes
    // back to the stored 4. The byReturn flag mixes the two ways of finishing an entry.
    const Case cases[] = {
        {"40", true, 16, 1, "16"},
        {"0", false, 1, 1, "1"},
        {"-5", true, 1, 1, "1"},
        {"7", false, 7, 1, "7"},
        {"abc", true, 4, 0, "4"},
        {"", true, 4, 0, "4"},
        {"99999999999999999999", true, 4, 0, "4"}, // beyond 64 bits
        {"2.5", true, 4, 0, "4"},
    };
    for (const Case& c : cases) {
        Store<std::int64_t> store{4};
        auto* row = new IntRow(QStringLiteral("Channel"), store.binding(), 1, 16);
        place(row);
        type(row->field(), QString::fromUtf8(c.typed));
        if (c.byReturn)
            QTest::keyClick(row->field(), Qt::Key_Return);
        else
            leave();
        EXPECT_EQ(store.value, c.stored) << c.typed;
        EXPECT_EQ(store.writes, c.writes) << c.typed;
        EXPECT_EQ(row->field()->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
}

TEST_F(FormRows, IntRowStepperStaysInItsRangeAndShowsStoredValuesOutsideIt)
{
    struct Case {
        std::int64_t start;
        bool up;
        std::int64_t after;
    };
    // At a bound the value stays put. A stored 20 lies above the range: stepping up leaves it
    // alone, while stepping down lands on 16 and not on 19, which would still be outside.
    for (const Case& c : {Case{16, true, 16}, Case{1, false, 1}, Case{4, true, 5}, Case{4, false, 3},
                          Case{20, true, 20}, Case{20, false, 16}}) {
        Store<std::int64_t> store{c.start};
        auto* row = new IntRow(QStringLiteral("Channel"), store.binding(), 1, 16);
        place(row);
        // The field shows the stored value as it is, even 20; only an edit or a step changes it.
        EXPECT_EQ(row->field()->text(), QString::number(c.start));
        // The click lands 3 pixels from the top for up and 3 pixels from the bottom for down, so
        // it hits the intended half at any stepper height.
        QTest::mouseClick(row->stepper(), Qt::LeftButton, {}, QPoint(7, c.up ? 3 : row->stepper()->height() - 3));
        EXPECT_EQ(store.value, c.after) << c.start << (c.up ? " up" : " down");
        EXPECT_EQ(row->field()->text(), QString::number(c.after));
    }
}

TEST_F(FormRows, NumberRowStoresTypedNumbersOutsideItsRangeAndRefusesNonFiniteOnes)
{
    Store<double> store{2};
    // The range from 0 to 10 binds the stepper only, so a typed 12.5 is stored unchanged. This
    // differs from IntRow, which clamps typed numbers too.
    auto* row = new NumberRow(QStringLiteral("Gain"), store.binding(), QStringLiteral("dB"), std::pair{0.0, 10.0}, 0.5);
    place(row);
    EXPECT_EQ(row->field()->text(), QStringLiteral("2.0"));
    type(row->field(), QStringLiteral("12.5"));
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_EQ(store.value, 12.5);
    EXPECT_EQ(row->field()->text(), QStringLiteral("12.5"));
    // These cover an infinity and a NaN that parse as words, a number too large for a double, a
    // letter before a digit and a lone sign. Each must leave the value alone and bring the old
    // text back.
    for (const char* bad : {"inf", "nan", "1e999", "x1", "-"}) {
        type(row->field(), QString::fromUtf8(bad));
        QTest::keyClick(row->field(), Qt::Key_Return);
        EXPECT_EQ(store.value, 12.5) << bad;
        EXPECT_EQ(row->field()->text(), QStringLiteral("12.5")) << bad;
    }
    // The stepper brings a value outside the range back to the bound it passes.
    QTest::mouseClick(row->stepper(), Qt::LeftButton, {}, QPoint(7, row->stepper()->height() - 3));
    // A plain step of 0.5 would give 12.0, still above the range, so the value goes straight to
    // the bound of 10.
    EXPECT_EQ(store.value, 10.0);
}

TEST_F(FormRows, SecondsStepBelowZeroWithoutLimit)
{
    Store<double> store{0.0};
    auto* row = new SecondsField(QStringLiteral("Pre-roll"), store.binding());
    place(row);
    QTest::mouseClick(row->stepper(), Qt::LeftButton, {}, QPoint(7, row->stepper()->height() - 3));
    // No range is given, so a step down from 0 may go negative. The comparison allows for the
    // rounding of 0.1 in a double.
    EXPECT_DOUBLE_EQ(store.value, -0.1);
    EXPECT_EQ(row->field()->text(), QStringLiteral("-0.1"));
}

// Passing through a field must not write its rounded text back over the stored value.
TEST_F(FormRows, OnlyTextTypedSinceFocusIsTakenOver)
{
    Store<double> store{2.25};
    auto* row = new NumberRow(QStringLiteral("Gain"), store.binding(), std::nullopt, std::nullopt, 0.1);
    place(row);
    // 2.25 is exact in binary and halfway between two texts with one decimal; the tie goes to the
    // even digit and shows 2.2. Writing that text back would change the value to 2.2, which is the
    // loss this test rules out.
    EXPECT_EQ(row->field()->text(), QStringLiteral("2.2"));

    row->field()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row->field(), Qt::Key_Tab);
    EXPECT_FALSE(row->field()->hasFocus());
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(store.value, 2.25);

    row->field()->setFocus(Qt::TabFocusReason);
    // Return without any typing must not write either.
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_EQ(store.writes, 0);

    // The value changes elsewhere (an undo, a drag) while the field has focus: leaving it shows
    // the new value and writes nothing.
    row->field()->setFocus(Qt::TabFocusReason);
    // The store is changed behind the row's back and without counting a write, so the row learns
    // of it only through refresh().
    store.value = 7;
    row->refresh();
    EXPECT_EQ(row->field()->text(), QStringLiteral("2.2")); // never written into while focused
    QTest::keyClick(row->field(), Qt::Key_Tab);
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(row->field()->text(), QStringLiteral("7.0"));

    // Typed text is taken over once.
    type(row->field(), QStringLiteral("3"));
    QTest::keyClick(row->field(), Qt::Key_Tab);
    // Return is not needed: Tab takes the focus away, and that alone commits the typed text, with
    // exactly one write.
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(store.value, 3.0);
    EXPECT_EQ(row->field()->text(), QStringLiteral("3.0"));
}

TEST_F(FormRows, FieldsShowPointAndReadCommaWhateverTheLocale)
{
    CommaLocale comma;
    // Without the locale installed the test would run under an ordinary one and prove nothing, so
    // it is skipped.
    if (!comma.active())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed (scripts/install-deps)";
    Store<double> store{2.5};
    auto* row = new NumberRow(QStringLiteral("Gain"), store.binding(), std::nullopt, std::nullopt, 0.1);
    place(row);
    EXPECT_EQ(row->field()->text(), QStringLiteral("2.5"));
    type(row->field(), QStringLiteral("3,75"));
    QTest::keyClick(row->field(), Qt::Key_Return);
    EXPECT_EQ(store.value, 3.75);
    // 3.75 is another exact tie and shows 3.8, since 8 is the even digit. The stored value keeps
    // both decimals.
    EXPECT_EQ(row->field()->text(), QStringLiteral("3.8"));
}

TEST_F(FormRows, ValueColumnsLineUpWithOrWithoutUnitAndStepper)
{
    Store<double> a{1};
    auto* bare = new FormRow(QStringLiteral("Bare"), std::nullopt, new QLineEdit);
    auto* full = new NumberRow(QStringLiteral("Full"), a.binding(), QStringLiteral("s"), std::nullopt, 0.1);
    auto* settings = new SettingsRow(QStringLiteral("Settings"), std::nullopt, new QLineEdit);
    // Equal value widths make the space behind the value the only thing that can move the columns.
    bare->value()->setFixedWidth(Metrics::fieldValue);
    settings->value()->setFixedWidth(Metrics::fieldValue);
    QWidget window;
    auto* stack = new QVBoxLayout(&window);
    stack->setContentsMargins(0, 0, 0, 0);
    for (QWidget* row : {static_cast<QWidget*>(bare), static_cast<QWidget*>(full), static_cast<QWidget*>(settings)})
        stack->addWidget(row);
    window.resize(400, 120);
    window.show();
    const auto trailing = [](FormRow* row) { return row->width() - (row->value()->geometry().right() + 1); };
    // The bare row has neither unit nor stepper and still leaves 4 + 20 + 4 + 20 = 48 behind its
    // value, as the full row does. A settings row leaves 4 + 32 + 4 + 24 = 64, so it lines up with
    // other settings rows but not with these.
    EXPECT_EQ(trailing(bare), 4 + 20 + 4 + 20);
    EXPECT_EQ(trailing(full), 4 + 20 + 4 + 20);
    EXPECT_EQ(trailing(settings), 4 + 32 + 4 + 24);
    EXPECT_EQ(bare->value()->x(), full->value()->x());
    EXPECT_EQ(full->value()->width(), Metrics::fieldValue);

    // A long label is cut; the value keeps its width.
    auto* longLabel =
        new FormRow(QStringLiteral("A label far too long to fit beside its value column"), std::nullopt, new QLineEdit);
    longLabel->value()->setFixedWidth(Metrics::fieldValue);
    stack->addWidget(longLabel);
    // At 230 wide the long label no longer fits beside the fixed value column, so the label has to
    // give way.
    window.resize(230, 160);
    QApplication::processEvents();
    // U+2026 is the ellipsis character.
    EXPECT_TRUE(longLabel->label()->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(longLabel->value()->width(), Metrics::fieldValue);
}

TEST_F(FormRows, TextSwitchMenuAndReadoutRowsWriteAtOnce)
{
    Store<QString> text;
    auto* textRow = new TextRow(QStringLiteral("Address"), text.binding(), std::nullopt, true);
    place(textRow);
    EXPECT_TRUE(textRow->field()->placeholderText().isEmpty());
    textRow->field()->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(textRow->field(), QStringLiteral("/go"));
    EXPECT_EQ(text.value, QStringLiteral("/go"));
    // Three keys give three writes: a text row writes on each change and does not wait for Return
    // or for the focus to leave.
    EXPECT_EQ(text.writes, 3);

    Store<bool> on{false};
    SwitchRow switchRow(QStringLiteral("Autoplay"), on.binding());
    switchRow.checkBox()->click();
    EXPECT_TRUE(on.value);
    EXPECT_TRUE(switchRow.checkBox()->isChecked());
    // A switch that took the focus on a click would pull it out of a text field still being
    // edited.
    EXPECT_EQ(switchRow.checkBox()->focusPolicy(), Qt::NoFocus);

    Store<int> bars{2};
    MenuRow menu(QStringLiteral("Count-in"), variantBinding(bars.binding()), countInMenuItems(2));
    EXPECT_EQ(menu.menu()->currentText(), QStringLiteral("2 Bars"));
    // Emitting the signal by hand does not move the combo box itself. Entry 3 of Off, 1, 2 and 4
    // bars carries the value 4, so the later check on the current text shows that the row set the
    // menu from the store.
    emit menu.menu()->activated(3);
    EXPECT_EQ(bars.value, 4);
    EXPECT_EQ(bars.writes, 1);
    EXPECT_EQ(menu.menu()->currentText(), QStringLiteral("4 Bars"));

    const QString value = QStringLiteral("/home/operator/shows/Spring Gala/audio/opening-number-final.wav");
    ReadoutRow readout(QStringLiteral("File"), value);
    readout.resize(400, 24);
    const QString shown = readout.readout()->shownText();
    // The path is cut in the middle, so both its start and the file extension stay readable, and
    // the tool tip holds it in full.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/h")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".wav")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(readout.readout()->toolTip(), value);
}

TEST_F(FormRows, MenuItemListsCoverTheValueNowSet)
{
    const auto labels = [](const std::vector<MenuItem>& items) {
        QStringList list;
        for (const MenuItem& item : items)
            list << item.label;
        return list;
    };
    // 2 is already in the fixed list, so nothing is added. A value the list lacks, such as 8, gets
    // an entry of its own at the end, so the menu can always show what is stored.
    EXPECT_EQ(labels(countInMenuItems(2)), (QStringList{"Off", "1 Bar", "2 Bars", "4 Bars"}));
    EXPECT_EQ(labels(countInMenuItems(8)).last(), QStringLiteral("8 Bars"));
    EXPECT_EQ(countInMenuItems(8).back().tag, QVariant(8));
    EXPECT_EQ(labels(countInMenuItems(-1)).last(), QStringLiteral("Pre-Roll Length"));
    // Each label joins a multiplier with the resulting tempo: 120 gives 60, 120 and 240. A tempo
    // of 0 still yields the three entries, each showing 0.
    EXPECT_EQ(labels(clickRateMenuItems(120)),
              (QStringList{QStringLiteral("\u00BD\u00D7 \u00B7 60"), QStringLiteral("1\u00D7 \u00B7 120"),
                           QStringLiteral("2\u00D7 \u00B7 240")}));
    EXPECT_EQ(labels(clickRateMenuItems(0)),
              (QStringList{QStringLiteral("\u00BD\u00D7 \u00B7 0"), QStringLiteral("1\u00D7 \u00B7 0"),
                           QStringLiteral("2\u00D7 \u00B7 0")}));
    // The tag holds the multiplier 0.5, not the tempo of 60 from the label.
    EXPECT_EQ(clickRateMenuItems(120).front().tag, QVariant(0.5));
}

} // namespace

// The hint must follow the text and font of the moment: a width remembered from the old text or
// font would cut the label or leave a hole beside it. The shown text is then compared with
// QFontMetrics::elidedText() at widths around the text's own, where a shortcut in measuring would
// be off first.
TEST_F(FormRows, ElidedLabelsMeasureAfreshWhenTextOrFontChangesAndCutAsQtDoes)
{
    QWidget window;
    auto* label = new ElidedLabel(QStringLiteral("Crossfade Length"), Qt::ElideRight, &window);
    const auto expectedHint = [label] {
        // The hint is one pixel wider than the text's advance.
        return QSize(label->fontMetrics().horizontalAdvance(label->text()) + 1, label->fontMetrics().height());
    };
    EXPECT_EQ(label->sizeHint(), expectedHint());
    label->setText(QStringLiteral("In"));
    EXPECT_EQ(label->sizeHint(), expectedHint());
    // A font set on the window reaches the label as a font change.
    QFont large = window.font();
    large.setPixelSize(30);
    window.setFont(large);
    EXPECT_EQ(label->sizeHint(), expectedHint());
    EXPECT_LE(label->minimumSizeHint().width(), label->sizeHint().width());

    // Around the text's own width the shown text is the one Qt cuts, in both modes.
    for (const auto mode : {Qt::ElideRight, Qt::ElideMiddle}) {
        auto* cut = new ElidedLabel(QStringLiteral("Pre-Roll Trigger \u00e9t\u00e9 \u0645\u0631\u062d\u0628\u0627"),
                                    mode, &window);
        const int width = cut->fontMetrics().horizontalAdvance(cut->text());
        // The widths run from 3 below to 3 above the full advance, so both the cut and the uncut
        // side are covered. The text mixes accented and right-to-left letters, whose widths can
        // differ from the sum of single characters.
        for (int w = width - 3; w <= width + 3; ++w) {
            cut->resize(w, cut->sizeHint().height());
            EXPECT_EQ(cut->shownText(), cut->fontMetrics().elidedText(cut->text(), mode, w)) << w;
        }
    }
}
