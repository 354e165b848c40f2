/*
 * Exports cue sheets to real files and examines them with the poppler tools and qpdf, so that what
 * counts is the finished file and not the calls that made it. Most tests build a document from the
 * fixture show, write it into a temporary folder and compare page count, text, fonts or pixels
 * with the plan for the same options and paper. Others paint the pages through the public paint
 * function and compare that with the export. The last ones make the export fail and check what is
 * left on disk.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "App/CueSheet/CueSheetPDF.h"
#include "CueSheetFixture.h"
#include "Platform/Core/FileError.h"

namespace brevant::CueSheetPDF {
namespace {

using namespace CueSheet;
using testing::fixtureShow;

// An exit code of -1 stands for a tool that did not start, crashed or ran out of time, so a check
// for 0 covers these too.
struct ToolRun {
    int exitCode = -1;
    QString out;
};

// Runs a tool to its end and returns its exit code and output. Standard error is appended after
// standard output, so a failed check can print the tool's own message.
ToolRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment = {})
{
    QProcess process;
    // An empty environment means the child inherits this process's own.
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Two minutes at most; after that the default result with -1 is returned and the QProcess
    // destructor kills the child.
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

class CueSheetPdf : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test's body from running, so a missing tool is reported by
    // its name instead of as a puzzling empty output later.
    void SetUp() override
    {
        testing::ensureGuiApplication();
        for (const char* tool : {"pdfinfo", "pdftotext", "pdffonts", "pdfimages", "pdftoppm", "qpdf"})
            ASSERT_EQ(run(QStringLiteral("sh"), {"-c", QStringLiteral("command -v %1").arg(tool)}).exitCode, 0)
                << tool << " is missing: scripts/install-deps installs poppler-utils and qpdf";
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Passes an empty peak map, so no waveform data goes in. Calls with the same name write to the
    // same path, so a caller must read the file before it writes the next one.
    QString writeFixture(const Options& options, const Paper& paper, const QString& name = "sheet.pdf")
    {
        const Document doc = document(fixtureShow(), TimecodeRate::fps25, options);
        write(doc, options, {}, path(name).toStdString(), paper);
        return path(name);
    }
    // Each test has its own folder, which is removed together with the fixture object.
    QTemporaryDir dir;
};

// Reads one value from pdfinfo's list. A key that is absent and a key without a value both give an
// empty string.
QString info(const QString& file, const QString& key)
{
    const QString out = run("pdfinfo", {file}).out;
    // The gap after the colon may hold just spaces and tabs. With \s an empty value would run over
    // the line break and capture the next line instead.
    const QRegularExpression line("^" + QRegularExpression::escape(key) + ":[ \\t]*(.*)$",
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(out);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QString text(const QString& file)
{
    return run("pdftotext", {"-layout", file, "-"}).out;
}

TEST_F(CueSheetPdf, PagesTextAndFontsAsPlanned)
{
    const Options options;
    const Paper paper = Paper::letter();
    const QString file = writeFixture(options, paper);
    const Document doc = document(fixtureShow(), TimecodeRate::fps25, options);
    // Planned from the same document, options and paper as the file, so the page counts must be
    // equal.
    const auto pages = plan(doc, options, paper);

    EXPECT_EQ(info(file, "Pages").toInt(), static_cast<int>(pages.size()));
    EXPECT_TRUE(info(file, "Page size").startsWith("612 x 792 pts")) << info(file, "Page size").toStdString();
    // An exported sheet carries none of these document details; the check passes if the entry is
    // missing or blank.
    for (const char* key : {"Title", "Author", "Creator", "Subject", "Keywords"})
        EXPECT_EQ(info(file, key), "") << key;

    const QString all = text(file);
    const int count = static_cast<int>(pages.size());
    for (int n = 1; n <= count; ++n)
        EXPECT_TRUE(all.contains(QStringLiteral("Page %1 of %2").arg(n).arg(count))) << n;
    for (const char* heading : {"Tour 24 \u00B7 Cue Sheet", "Lanes & Outputs", "Stems & Routing", "Opener, \"Live\"",
                                "Running time 4:30.00", "SKIPPED", "Gone (missing)", "Autoplays into Held"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(heading))) << heading;

    // The long note is printed whole, word after word.
    QString flat = all;
    // Line and page breaks, as well as the spacing of the layout mode, would otherwise come
    // between the pieces being looked for.
    flat.remove(QRegularExpression("\\s"));
    qsizetype at = 0;
    for (int i = 1; i <= 500; ++i) {
        const QString word = QStringLiteral("n%1").arg(i, 4, 10, QChar(u'0'));
        // The search goes on from the last find, so a word printed out of order counts as missing.
        // The numbers are padded to four digits, n0001 to n0500, so that no word is the beginning
        // of another.
        at = flat.indexOf(word, at);
        ASSERT_GE(at, 0) << word.toStdString() << " is missing";
    }

    const QString fonts = run("pdffonts", {file}).out;
    // The first two lines are the column titles and the dashes below them.
    const QStringList rows = fonts.split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(fonts.contains("LiberationSans")) << fonts.toStdString();
    for (const QString& row : rows) {
        // Columns: name type encoding emb sub uni object.
        const QStringList fields = row.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        ASSERT_GE(fields.size(), 6);
        // Counted from the end because the type may itself hold a space, as in "CID TrueType". The
        // object column takes two fields, number and generation, so from the end come generation,
        // number, uni, sub and then emb as the fifth.
        EXPECT_EQ(fields[fields.size() - 5], "yes") << "not embedded: " << row.toStdString();
    }

    const QStringList images = run("pdfimages", {"-list", file}).out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(images.size(), 2) << "no images, only the list's header";

    const ToolRun check = run("qpdf", {"--check", file});
    // qpdf also exits with a code other than 0 when it has mere warnings, so those fail the test
    // as well.
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
}

// The boxes of the words `text` on a page as pdftotext -bbox gives them, in points.
std::vector<QRect> wordBoxes(const QString& boxes, const QString& text)
{
    // The text is escaped because it goes into a pattern. It must fill the whole word element, so
    // looking for "1" does not find "10".
    const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                                                 "yMax=\"([\\d.]+)\">%1</word>")
                                      .arg(QRegularExpression::escape(text)));
    std::vector<QRect> found;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto match = it.next();
        // Coordinates are cut to whole points, which are also pixels in a page rendered at 72 dpi.
        // Both corners belong to the QRect.
        found.emplace_back(QPoint(int(match.captured(1).toDouble()), int(match.captured(2).toDouble())),
                           QPoint(int(match.captured(3).toDouble()), int(match.captured(4).toDouble())));
    }
    return found;
}

// Emoji in names are drawn on paper, not only kept as text: each name's cell on the printed page
// holds ink that the same sheet without the names does not. The cells are found from the words
// around them: text extraction loses characters beyond the first 65536 (Qt maps only those back
// to text), so the emoji themselves cannot be looked up.
TEST_F(CueSheetPdf, EmojiAreDrawn)
{
    // Each name repeats one glyph three times, so that its ink must be clearly wider than high.
    // The third name lies within the first 65536 characters and can be looked up as text as well.
    const std::vector<std::string> names{"\U0001F3B8\U0001F3B8\U0001F3B8", "\U0001F941\U0001F941\U0001F941",
                                         "\u2605\u2605\u2605"};
    const Options options;
    // The first page at one pixel a point, and its words' boxes.
    const auto firstPage = [&](const std::vector<std::string>& trackNames, const QString& name) {
        Show show = fixtureShow();
        for (std::size_t i = 0; i < trackNames.size(); ++i)
            show.tracks.update(i, [&](Track& t) { t.name = trackNames[i]; });
        const QString file = path(name + ".pdf");
        write(document(show, TimecodeRate::fps25, options), options, {}, file.toStdString(), Paper::a4());
        // With -singlefile the image is named after the prefix alone, without a page number, so
        // its path is known.
        EXPECT_EQ(run("pdftoppm", {"-r", "72", "-f", "1", "-l", "1", "-singlefile", "-png", file, path(name)}).exitCode,
                  0);
        return std::pair{QImage(path(name + ".png")).convertToFormat(QImage::Format_Grayscale8),
                         run("pdftotext", {"-bbox", "-f", "1", "-l", "1", file, "-"}).out};
    };
    const auto [page, boxes] = firstPage(names, "emoji");
    // The same sheet with empty names: whatever is dark here too, such as rules or other text, is
    // not the names' ink.
    const auto [blank, blankBoxes] = firstPage({"", "", ""}, "blank");
    ASSERT_FALSE(page.isNull());
    ASSERT_EQ(page.size(), blank.size());
    const auto cueHeader = wordBoxes(boxes, "CUE"), lengthHeader = wordBoxes(boxes, "LENGTH");
    ASSERT_EQ(cueHeader.size(), 1u) << boxes.toStdString();
    ASSERT_EQ(lengthHeader.size(), 1u) << boxes.toStdString();
    const auto dark = [](const QImage& image, int x, int y) { return image.pixelColor(x, y).lightness() < 128; };
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The cue's row is where its number stands, left of the name column.
        std::vector<QRect> rows;
        // The same number may stand elsewhere on the page, so a match counts only if it ends left
        // of the CUE column.
        for (const QRect& number : wordBoxes(boxes, QString::number(i + 1)))
            if (number.right() < cueHeader[0].left())
                rows.push_back(number);
        ASSERT_EQ(rows.size(), 1u) << names[i] << ":\n" << boxes.toStdString();
        // The cell reaches from the left edge of the CUE title to one pixel before LENGTH, and
        // from top to bottom of the cue's number.
        const QRect cell(QPoint(cueHeader[0].left(), rows[0].top()),
                         QPoint(lengthHeader[0].left() - 1, rows[0].bottom()));
        int inked = 0;
        QRect ink;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (dark(page, x, y) && !dark(blank, x, y)) {
                    ++inked;
                    // Grows the box around the ink found so far; joining with the empty start
                    // value gives the pixel itself.
                    ink |= QRect(x, y, 1, 1);
                }
        // Three glyphs side by side, each with ink of its own.
        EXPECT_GT(ink.width(), 2 * ink.height()) << names[i] << " is not drawn in " << cell.x() << "," << cell.y();
        // More than a twentieth of the box must be dark: for 30 by 10 that is over 15 pixels, so a
        // few stray dots do not pass.
        EXPECT_GT(inked, ink.width() * ink.height() / 20)
            << names[i] << " is not drawn in " << cell.x() << "," << cell.y();
    }
    // What can be extracted is where it was drawn.
    EXPECT_EQ(wordBoxes(boxes, QString::fromStdString(names[2])).size(), 2u) << "the name and the next cue's";
    const QString fonts = run("pdffonts", {path("emoji.pdf")}).out;
    EXPECT_FALSE(fonts.contains(QStringLiteral("ColorEmoji"))) << fonts.toStdString();
}

TEST_F(CueSheetPdf, EachPresetPrintsItsSections)
{
    // A section counts as printed if its typical text can be extracted. The absent list matters as
    // much, since a preset that printed everything would satisfy the present list.
    struct Case {
        Preset preset;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {Preset::complete,
         {"Lanes & Outputs", "Stems & Routing", "TIMECODE", "Lights go", "Video", "KEY \u00B7 MIDI"},
         {}},
        {Preset::band,
         {"Running time", "Long"},
         {"Stems & Routing", "TIMECODE", "Lights go", "Video", "Lanes & Outputs"}},
        {Preset::lighting,
         {"TIMECODE", "Lights go", "Video", "OSC to 10.0.0.5:53000"},
         {"Stems & Routing", "KEY \u00B7 MIDI"}},
        {Preset::sound, {"Stems & Routing", "TIMECODE", "Fade in"}, {"Lights go", "Video", "KEY \u00B7 MIDI"}},
    };
    for (const Case& c : cases) {
        // The file is written anew for each preset under the same name, and its text is read at
        // once.
        const QString all = text(writeFixture(presetOptions(c.preset), Paper::a4()));
        for (const char* present : c.present)
            EXPECT_TRUE(all.contains(QString::fromUtf8(present))) << rawValue(c.preset) << ": " << present;
        for (const char* absent : c.absent)
            EXPECT_FALSE(all.contains(QString::fromUtf8(absent))) << rawValue(c.preset) << ": " << absent;
    }
}

// Writes the fixture at the paper of this process's locale when asked to by the test below.
TEST_F(CueSheetPdf, WriteForLocale)
{
    // The parent test hands over the target path in this variable; in an ordinary run it is not
    // set and the test is skipped.
    const QByteArray target = qgetenv("BREVANT_CUE_SHEET_PDF");
    if (target.isEmpty())
        GTEST_SKIP() << "runs only inside CueSheetPdf.PaperFollowsTheMeasurementSystem";
    const Document doc = document(fixtureShow(), TimecodeRate::fps25, {});
    // No paper is passed here, so the choice of size is left to write, which is what the parent
    // test measures.
    write(doc, {}, {}, std::filesystem::path(target.toStdString()));
}

// Starts this same test program once for each locale, because a process takes its locale from the
// environment it was started with. The child writes the file and the parent reads its page size.
TEST_F(CueSheetPdf, PaperFollowsTheMeasurementSystem)
{
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "612 x 792 pts"}, {"en_GB.UTF-8", "595 x 842 pts"}, {"de_DE.UTF-8", "595 x 842 pts"}};
    for (const auto& [locale, size] : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides the single categories, so LC_MEASUREMENT would have no effect while it
        // is set.
        environment.remove("LC_ALL");
        environment.insert("LANG", "C.UTF-8");
        environment.insert("LC_MEASUREMENT", locale);
        // The child needs no display this way.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        const QString file = path(QStringLiteral("paper-%1.pdf").arg(locale));
        environment.insert("BREVANT_CUE_SHEET_PDF", file);
        const ToolRun child =
            run(QCoreApplication::applicationFilePath(), {"--gtest_filter=CueSheetPdf.WriteForLocale"}, environment);
        // A child that skipped its test would also exit with 0; the page size below would then be
        // empty and fail.
        ASSERT_EQ(child.exitCode, 0) << child.out.toStdString();
        EXPECT_TRUE(info(file, "Page size").startsWith(size))
            << locale << ": " << info(file, "Page size").toStdString();
    }
}

// The page in the file and the page painted on screen are one drawing: the rasterised PDF and
// the painted image agree but for anti-aliasing.
TEST_F(CueSheetPdf, FileAndScreenDrawTheSamePage)
{
    const Options options;
    const Paper paper = Paper::a4();
    const Document doc = document(fixtureShow(), TimecodeRate::fps25, options);
    PeakMap peaks;
    std::vector<float> wave(5000);
    // A sine between 0 and 1 with a period of about 251 values, so some 20 waves lie across the
    // cue. A waveform drawn shifted or scaled in one of the two outputs would show.
    for (std::size_t i = 0; i < wave.size(); ++i)
        wave[i] = static_cast<float>(0.5 + 0.5 * std::sin(static_cast<double>(i) / 40));
    peaks[doc.pages[0].cueID] = wave;
    const QString file = path("compare.pdf");
    write(doc, options, peaks, file.toStdString(), paper);
    const auto pages = plan(doc, options, paper);

    // Page numbers count from 1 for pdftoppm and paintPage, while the plan is indexed from 0.
    for (const int number : {1, 2, 3}) {
        const QString prefix = path(QStringLiteral("page%1").arg(number));
        ASSERT_EQ(run("pdftoppm", {"-r", "72", "-f", QString::number(number), "-l", QString::number(number),
                                   "-singlefile", "-png", file, prefix})
                      .exitCode,
                  0);
        const QImage printed = QImage(prefix + ".png").convertToFormat(QImage::Format_Grayscale8);
        // At 72 dpi a pixel is a point, so A4 gives 595 by 842, and both images can be compared
        // without scaling.
        ASSERT_EQ(printed.size(), QSize(595, 842));

        // A new QImage has undefined pixels, so the comparison also relies on paintPage to paint
        // the paper's background.
        QImage screen(595, 842, QImage::Format_RGB32);
        QPainter painter(&screen);
        paintPage(painter, pages[static_cast<std::size_t>(number - 1)], number, static_cast<int>(pages.size()), doc,
                  options, peaks, paper);
        painter.end();
        const QImage painted = screen.convertToFormat(QImage::Format_Grayscale8);

        // Compared in 4 x 4 blocks, so that a glyph edge a fraction of a pixel apart does not count.
        long long total = 0;
        int far = 0;
        int blocks = 0;
        int inked = 0;
        // Whole blocks fit 210 times down and 148 times across, 31080 in all. The two rows and
        // three columns left over at the bottom and right are not compared.
        for (int by = 0; by + 4 <= 842; by += 4)
            for (int bx = 0; bx + 4 <= 595; bx += 4) {
                int a = 0;
                int b = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        a += printed.constScanLine(y)[x];
                        b += painted.constScanLine(y)[x];
                    }
                // The sums cover 16 pixels, so this is the difference of the mean grey, from 0 to
                // 255. A single pixel that differs by 255 adds just 15.
                const int difference = std::abs(a - b) / 16;
                total += difference;
                far += difference > 48 ? 1 : 0;
                // Counts blocks of the printed page with a mean below 200, so that two blank pages
                // cannot pass as equal.
                inked += a / 16 < 200 ? 1 : 0;
                ++blocks;
            }
        EXPECT_GT(inked, 200) << "page " << number << " has content";
        EXPECT_LT(static_cast<double>(total) / blocks, 2.0) << "page " << number;
        // Fewer than 31080 / 200 = 155 blocks may be far apart, which bounds a local fault that
        // the average over the page would hide.
        EXPECT_LT(far, blocks / 200) << "page " << number;
    }
}

// Every page painted through the public paint function, one after another, as the preview
// paints it: nothing shaped ahead, no line kept.
QByteArray paintedOneByOne(const Document& doc, const Options& options, const Paper& paper)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The paper must be set before the painter begins, because the first page starts with it.
    setUp(writer, paper);
    QPainter painter(&writer);
    const auto pages = plan(doc, options, paper);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The writer already begins with one page; a break before the first would leave an empty
        // one.
        if (i > 0)
            writer.newPage();
        paintPage(painter, pages[i], static_cast<int>(i) + 1, static_cast<int>(pages.size()), doc, options, {}, paper);
    }
    // Ending the painter finishes the PDF, so the bytes are complete only from here on.
    painter.end();
    return bytes;
}

// The file's objects and streams uncompressed, without its creation date and identifier.
QByteArray expanded(const QString& file, const QByteArray& bytes)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    // Closing writes out what is buffered before qpdf opens the file.
    out.close();
    if (run("qpdf", {"--qdf", "--object-streams=disable", file, file + ".qdf"}).exitCode != 0)
        return {};
    QFile in(file + ".qdf");
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray kept;
    // These two entries can differ between runs with the same content. Lines are trimmed for the
    // test alone, since qpdf indents entries; the kept lines stay unchanged.
    for (const QByteArray& line : in.readAll().split('\n'))
        if (!line.trimmed().startsWith("/CreationDate") && !line.trimmed().startsWith("/ID"))
            kept += line + '\n';
    return kept;
}

// The export shapes event texts ahead on other threads and places repeated lines from kept
// glyphs: the file holds the very same text operations as pages painted one by one. The fixture's
// right-to-left text, emoji and other scripts go the laid-out way beside the placed glyphs.
TEST_F(CueSheetPdf, ExportPrintsWhatPagesPaintedOneByOnePrint)
{
    // The second round changes order, columns and paper, so the lines wrap at other widths than in
    // the first.
    Options byType;
    byType.order = Options::Order::type;
    byType.timecode = false;
    byType.waveform = false;
    for (const auto& [options, paper] : {std::pair{Options{}, Paper::a4()}, std::pair{byType, Paper::letter()}}) {
        const Document doc = document(fixtureShow(), TimecodeRate::fps25, options);
        const QByteArray exported = expanded(path("exported.pdf"), pdfBytes(doc, options, {}, paper));
        const QByteArray painted = expanded(path("painted.pdf"), paintedOneByOne(doc, options, paper));
        // Checking one side is enough: if just the painted side failed, it would be empty and
        // differ from the export.
        ASSERT_FALSE(exported.isEmpty());
        // Compared as a bool, so a failure prints the options instead of two whole files.
        EXPECT_TRUE(exported == painted) << "by type: " << (options.order == Options::Order::type);
    }
}

TEST_F(CueSheetPdf, FailedExportLeavesNoFileAndNamesTheReason)
{
    const Document doc = document(fixtureShow(), TimecodeRate::fps25, {});
    // A regular file stands where the folder should be, so any path below it fails with "Not a
    // directory", for root too.
    const std::filesystem::path notAFolder = path("file.txt").toStdString();
    std::ofstream(notAFolder) << "a file, not a folder";
    for (const bool pdf : {true, false}) {
        const auto target = notAFolder / (pdf ? "sheet.pdf" : "sheet.csv");
        try {
            if (pdf)
                write(doc, {}, {}, target);
            else
                writeCsv(doc, {}, target);
            ADD_FAILURE() << "the export succeeded";
        } catch (const FileError& error) {
            // The system's reason must reach the message. An exception of another type is not
            // caught here and fails the test.
            EXPECT_TRUE(std::string(error.what()).find("Not a directory") != std::string::npos) << error.what();
        }
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// A full disk: the old file stays whole and no temporary file is left behind.
TEST_F(CueSheetPdf, FullDiskKeepsTheOldFile)
{
    const std::filesystem::path mountPoint = path("small").toStdString();
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // Unmounts on every way out, including a failed check. The fixture's folder is removed later,
    // so its cleanup no longer meets a mounted file system.
    struct Unmount {
        std::filesystem::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{mountPoint};

    const std::string old = "%PDF-1.4 the earlier cue sheet";
    // The old files are written before the disk is filled, while there is still room for them.
    for (const char* name : {"sheet.pdf", "sheet.csv"}) {
        std::ofstream(mountPoint / name) << old;
    }
    {
        // Fill what is left.
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // 64 blocks of 4096 bytes are 256 KB, four times the size of the disk, so the stream fails
        // before the loop runs out. The closing brace then closes the file.
        for (int i = 0; i < 64 && filler; ++i)
            filler << block;
    }
    Options options;
    Show show = fixtureShow();
    const Document doc = document(show, TimecodeRate::fps25, options);
    EXPECT_THROW(write(doc, options, {}, mountPoint / "sheet.pdf"), FileError);
    EXPECT_THROW(writeCsv(doc, options, mountPoint / "sheet.csv"), FileError);
    for (const char* name : {"sheet.pdf", "sheet.csv"}) {
        // Had an export opened the old file for writing directly, it would be cut to nothing or
        // hold a part of the new sheet.
        std::ifstream in(mountPoint / name);
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, old) << name;
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before the comparison. One
    // name more would be a temporary file left behind.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "sheet.csv", "sheet.pdf"}));
}

} // namespace
} // namespace brevant::CueSheetPDF
