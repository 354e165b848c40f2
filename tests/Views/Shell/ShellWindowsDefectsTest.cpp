// What a user meets in the assembled application, through the shell's own wiring: a show opened
// at start, the header's name, the Routing window's device switch and a broken backup package.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QImage>
#include <cstdlib>
#include <fstream>
#include <map>

#include "App/Files/DocumentFiles.h"
#include "Audio/Common/BackgroundActivity.h"
#include "Views/MainWindow/MainHeader.h"
#include "Views/Shell/Acknowledgements.h"
#include "Views/Shell/InfoViews.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Views/Tools/AudioMatrixView.h"
#include "Views/Tools/AudioMatrixWindow.h"
#include "Views/Tools/BackupPackageWindow.h"

namespace brevant::testing {
namespace {

// Runs the real shell in this process through ShellRig and checks what a user would see or lose.
// The tests that need a saved show build it with a first rig, then launch a second one on that
// file; the others set up what they need in a single rig. Expected values come from the running
// program where they can: colours and images are sampled in one state and compared with a later
// one. The last test also reads the built binary with outside tools and holds the About window
// against the result.
class ShellWindowsDefects : public KitTest {};

// A show of one cue playing a real file, written beside the file.
std::filesystem::path showWithAudio(ShellRig& rig, const std::string& folderName)
{
    const auto folder = rig.folder.path() / folderName;
    std::filesystem::create_directories(folder);
    const auto audio = folder / "Tone.wav";
    // The quotes keep a path with spaces, such as one in "Broken Backup", a single argument.
    // "synth 2" makes two seconds of sound, the length the track is given below; change both
    // together.
    const std::string command = "sox -n -r 48000 -c 2 -b 16 '" + audio.string() + "' synth 2 sine 440 vol 0.3";
    EXPECT_EQ(std::system(command.c_str()), 0) << "sox is needed (scripts/install-deps)";
    Show show = showWithCues({"Tone"});
    show.name = "Gala";
    show.tracks.update(0, [&](Track& t) {
        t.lanes[0].url = FileUrl::fromPath(audio.string());
        t.lanes[0].fileDuration = 2;
        t.duration = t.endSeconds = 2;
    });
    // The show is saved through the application's own state, so the shell later opens a file in
    // the real format.
    AppRig writer;
    writer.start().setShow(show);
    const auto file = folder / "Gala.bv";
    EXPECT_TRUE(writer.state->write(file));
    return file;
}

// The colour most pixels of a widget show.
QRgb mostCommonColour(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // Colours tied for the highest count go to the lowest QRgb value, as the map is sorted and
    // max_element returns the first maximum. The widget must have a size: without pixels there is
    // no element to dereference.
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// Opening a show at start changes nothing: no unsaved mark, no step to undo, the file untouched.
TEST_F(ShellWindowsDefects, AShowOpenedAtStartIsNotChanged)
{
    // Declared first, so destroyed last: the second rig puts back the XDG folders it found, which
    // are this one's, before this one restores the originals. The show also lies in this rig's
    // folder.
    ShellRig writer;
    const auto file = showWithAudio(writer, "Opened");
    const auto before = documentfiles::readRegularFile(file);
    ShellRig rig(true, {file});
    rig.launch();
    ASSERT_EQ(rig.state().currentFileURL(), file);
    ASSERT_EQ(rig.state().show().tracks.size(), 1u);
    // Everything the opening starts settles: the analysis of the file, the engine's load.
    auto& activity = rig.shell->objects().waveformStore->activity();
    ASSERT_TRUE(spinUntil([&] { return activity.jobs().empty(); }));
    // An empty job list says nothing about events still queued. These passes deliver them, so that
    // a late change to the show is caught by the checks below.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(rig.state().isDirty());
    EXPECT_FALSE(rig.shell->mainWindow()->isWindowModified());
    EXPECT_FALSE(rig.state().canUndo()) << "opening made no step";
    EXPECT_EQ(documentfiles::readRegularFile(file), before);
}

TEST_F(ShellWindowsDefects, TheHeaderShortensALongShowNameAtItsEnd)
{
    ShellRig rig;
    rig.launch();
    auto* field = rig.shell->mainWindow()->findChild<ShowNameField*>();
    ASSERT_TRUE(field);
    const std::string name = "Spring Gala 2025 \u2014 Main Stage of the Old Town Hall, Second Night";
    Show show = rig.state().show();
    show.name = name;
    rig.state().setShow(show);
    QCoreApplication::processEvents();
    ASSERT_EQ(field->text().toStdString(), name);
    // Guards the premise: in a field wide enough for the name, nothing would be shortened and the
    // rest would prove nothing.
    ASSERT_GT(field->fontMetrics().horizontalAdvance(field->text()), field->width()) << "too long for the field";
    const QString shown = field->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Spring Gala"))) << shown.toStdString();
    // One ellipsis character, not three full stops.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // What is drawn is what the field draws of the shortened name itself, which fits.
    const QImage longName = field->grab().toImage();
    show.name = shown.toStdString();
    rig.state().setShow(show);
    QCoreApplication::processEvents();
    // A name that already fits must come back as it is, without a second ellipsis.
    ASSERT_EQ(field->shownText(), shown);
    EXPECT_EQ(field->grab().toImage(), longName);
    // Edited, the whole name is there.
    show.name = name;
    // The full name goes back in before the focus is given; otherwise the field would only hold
    // the shortened one.
    rig.state().setShow(show);
    field->setFocus();
    EXPECT_EQ(field->shownText().toStdString(), name);
}

TEST_F(ShellWindowsDefects, TheRoutingSwitchLightsTheChosenDevice)
{
    ShellRig rig;
    rig.launch();
    rig.shell->windows().open(LaterWindow::routing);
    auto* view = AudioMatrixWindowController::view();
    ASSERT_TRUE(view);
    QAbstractButton* main = view->deviceButton(false);
    QAbstractButton* backup = view->deviceButton(true);
    ASSERT_TRUE(main->isChecked());
    // Both colours are taken while main is checked; after the click the same two values are
    // expected the other way round.
    const QRgb chosen = mostCommonColour(main), other = mostCommonColour(backup);
    // qGray runs from 0 to 255, so greys of 100 and 108 are too close and 100 and 109 pass.
    EXPECT_GT(std::abs(qGray(chosen) - qGray(other)), 8) << "the chosen side stands out";
    backup->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(backup->isChecked());
    EXPECT_EQ(mostCommonColour(backup), chosen);
    EXPECT_EQ(mostCommonColour(main), other);
    AudioMatrixWindowController::window()->close();
}

TEST_F(ShellWindowsDefects, ABrokenPackageManifestIsToldInTheProductsWords)
{
    ShellRig writer;
    const auto file = showWithAudio(writer, "Broken Backup");
    // The manifest stops inside its array after 11 bytes. The parser meets the end of the input
    // where a twelfth would be, hence "byte 12" in the expected text; editing this string moves
    // that number.
    std::ofstream(file.parent_path() / "Brevant Package.json") << "{\"files\": [";
    ShellRig rig(true, {file});
    rig.launch();
    ASSERT_EQ(rig.state().currentFileURL(), file);
    rig.shell->windows().open(LaterWindow::backupPackage);
    auto* view = BackupPackageWindowController::view();
    ASSERT_TRUE(view);
    const QStringList lines = view->standingTexts();
    EXPECT_EQ(lines,
              QStringList{QStringLiteral("The package manifest could not be read: the file is damaged at byte 12")});
    // Holds the rule by itself, should the expected sentence above be reworded.
    for (const auto& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("json"), Qt::CaseInsensitive)) << line.toStdString();
    BackupPackageWindowController::window()->close();
}

// The shared objects a program names itself (its NEEDED entries), or all it loads (ldd).
QStringList sharedObjects(const QString& tool, const QStringList& arguments, const QRegularExpression& line)
{
    QProcess process;
    process.start(tool, arguments);
    // A tool that cannot be started fails here, and the list comes back empty.
    EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString();
    QStringList names;
    for (const QString& text : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (const auto match = line.match(text); match.hasMatch())
            names << match.captured(1);
    return names;
}

TEST_F(ShellWindowsDefects, AboutNamesEveryLinkedLibraryWithItsNoticeAndLicence)
{
    const QString binary = QStringLiteral(BREVANT_APP_BINARY);
    // A line ending in "Shared library: [libc.so.6]" yields libc.so.6.
    const QStringList needed = sharedObjects(QStringLiteral("readelf"), {QStringLiteral("-d"), binary},
                                             QRegularExpression(QStringLiteral("\\(NEEDED\\).*\\[(.+)\\]")));
    // Only lines with an arrow count: "libm.so.6 => /lib/..." yields libm.so.6.
    const QStringList loaded =
        sharedObjects(QStringLiteral("ldd"), {binary}, QRegularExpression(QStringLiteral("^\\s*(\\S+) => ")));
    // With an empty list the loop over it would pass without checking anything.
    ASSERT_FALSE(needed.isEmpty());
    QStringList acknowledged;
    for (const auto& library : acknowledgements())
        for (const auto& object : library.sharedObjects)
            acknowledged << object;
    // Every library the program links is acknowledged; nothing acknowledged is missing from it. A
    // sanitizer build also links the sanitizers' runtimes, which no shipped program carries; an
    // optimised build may name the C library's own dynamic loader (for thread-local storage).
    const QRegularExpression sanitizerRuntime(QStringLiteral("^lib(a|ub|l|t|hwa)san\\.so"));
    const QRegularExpression loader(QStringLiteral("^ld-linux[-.\\w]*\\.so\\.\\d+$"));
    // The two directions use different lists: each direct link must be acknowledged, while an
    // acknowledged library may also be loaded indirectly, through another one.
    for (const auto& object : needed) {
        // The loader is excused only while libc.so.6 itself is acknowledged.
        if (sanitizerRuntime.match(object).hasMatch()
            || (loader.match(object).hasMatch() && acknowledged.contains(QStringLiteral("libc.so.6"))))
            continue;
        EXPECT_TRUE(acknowledged.contains(object)) << object.toStdString() << " is linked but not acknowledged";
    }
    for (const auto& object : acknowledged)
        EXPECT_TRUE(loaded.contains(object)) << object.toStdString() << " is acknowledged but not loaded";

    ShellRig rig;
    rig.launch();
    rig.shell->windows().openAbout();
    auto* view = rig.shell->windows().about().window()->findChild<AboutView*>();
    ASSERT_TRUE(view);
    QStringList shown;
    for (auto* label : view->findChildren<QLabel*>())
        shown << label->text();
    QStringList titles;
    for (int i = 0; i < view->licencePicker()->count(); ++i)
        titles << view->licencePicker()->itemText(i);
    for (const auto& library : acknowledgements()) {
        // Matches whole label texts, so a name inside a longer label does not count.
        EXPECT_TRUE(shown.contains(library.name)) << library.name.toStdString();
        EXPECT_TRUE(shown.contains(library.sentence)) << library.name.toStdString();
        EXPECT_TRUE(shown.contains(library.notice)) << library.name.toStdString();
        EXPECT_TRUE(library.notice.contains(QStringLiteral("Copyright"))) << library.name.toStdString();
        // A licence that is not wholly in the notice is there to read, and the source is named.
        if (!library.licence.isEmpty()) {
            EXPECT_TRUE(titles.contains(library.licence)) << library.name.toStdString();
            EXPECT_TRUE(library.notice.contains(QStringLiteral("Source code: "))) << library.name.toStdString();
        }
    }
    // Each licence text, as published, is shown when picked.
    const std::map<QString, QString> firstLines{
        {QStringLiteral("GNU Lesser General Public License, version 3"),
         QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")},
        {QStringLiteral("GNU General Public License, version 3"), QStringLiteral("GNU GENERAL PUBLIC LICENSE")},
        {QStringLiteral("GNU Lesser General Public License, version 2.1"),
         QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")},
        {QStringLiteral("GNU General Public License, version 2"), QStringLiteral("GNU GENERAL PUBLIC LICENSE")},
        {QStringLiteral("Apache License, version 2.0"), QStringLiteral("Apache License")},
    };
    // Equal sizes catch a missing or extra licence; a title unknown to the map makes at() throw
    // below.
    ASSERT_EQ(titles.size(), static_cast<qsizetype>(firstLines.size()));
    for (int i = 0; i < titles.size(); ++i) {
        view->licencePicker()->setCurrentIndex(i);
        const QString text = view->licenceText()->toPlainText();
        // Catches a text cut down to a summary or a heading.
        EXPECT_GT(text.size(), 7000) << titles[i].toStdString();
        EXPECT_EQ(text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed(), firstLines.at(titles[i]))
            << titles[i].toStdString();
        // The last word of the title: "2.1" from "GNU Lesser General Public License, version 2.1".
        const QString version = titles[i].section(QLatin1Char(' '), -1);
        // Only the head of the text is searched, as later clauses may mention versions too.
        // "Version 2" would also match "Version 2.1"; the first-line check above tells those two
        // licences apart.
        EXPECT_TRUE(text.left(400).contains(QStringLiteral("Version ") + version)) << titles[i].toStdString();
    }
}

} // namespace
} // namespace brevant::testing
