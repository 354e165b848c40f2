/*
 * Sets up crash handling at launch, files pending crash records in the background, and lets the
 * operator mail or look at the newest report. All of these work on the one folder that folder()
 * names. Mailing goes through stages: the desktop's mail composer first, then the file manager
 * together with a "mailto:" message, and last an alert that says what to do by hand.
 */
#include "App/Crash/CrashReporting.h"

#include <QProcess>
#include <QUrl>
#include <QUrlQuery>
#include <memory>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

#include "App/Build/BuildChannel.h"
#include "App/Files/DocumentFiles.h"
#include "Audio/Scheduler/SerialQueue.h"
#include "Platform/Core/Environment.h"
#include "Platform/Crash/CrashRecord.h"
#include "Platform/Crash/CrashReports.h"

namespace brevant {

namespace {

SerialQueue& crashReportsQueue()
{
    static SerialQueue queue("crash-reports");
    return queue;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// xdg-open hands the address to the desktop's handler and returns; false when it could not (no
// handler for it, or no xdg-open). One still running after five seconds runs the handler itself.
bool openWithDesktop(const QString& target)
{
    QProcess opener;
    opener.start(QStringLiteral("xdg-open"), {target});
    if (!opener.waitForFinished(5000)) {
        // The wait also fails when xdg-open never started; the state tells that apart from a
        // timeout and must be read before the kill.
        const bool started = opener.state() != QProcess::NotRunning;
        opener.kill();
        opener.waitForFinished();
        return started;
    }
    return opener.exitStatus() == QProcess::NormalExit && opener.exitCode() == 0;
}

// The address alone, as a person writes it.
std::string plainAddress(const std::string& supportAddress)
{
    // mailByAddress sets the scheme itself, so a prefix left in the address would appear twice.
    static constexpr std::string_view scheme = "mailto:";
    return supportAddress.starts_with(scheme) ? supportAddress.substr(scheme.size()) : supportAddress;
}

// Whether a message to the support address could be opened.
bool mailByAddress(const std::filesystem::path& report, const std::string& supportAddress, const std::string& subject,
                   const std::string& body)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(qs(plainAddress(supportAddress)));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), qs(subject));
    query.addQueryItem(QStringLiteral("body"), qs(body + "\n(Please attach the report shown in the file manager: "
                                                  + report.filename().string() + ")\n"));
    url.setQuery(query);
    // Full encoding carries the spaces and line breaks of subject and body as percent escapes.
    return url.isValid() && openWithDesktop(url.toString(QUrl::FullyEncoded));
}

// Neither the composer nor a "mailto:" message could be opened: what the operator does instead.
Prompter::Alert noMailProgram(const std::filesystem::path& report, const std::string& supportAddress, bool shown)
{
    const std::string file = "\u201C" + report.filename().string() + "\u201D";
    const std::string folder = documentfiles::withHomeAbbreviated(report.parent_path());
    return {"The crash report could not be mailed.",
            "No mail program is set up on this computer. Write to " + plainAddress(supportAddress)
                + " from the mail you use and attach the report " + file
                + (shown ? ", which the file manager shows. It is in the folder " + folder + "."
                         : " from the folder " + folder + "."),
            {},
            Prompter::Style::warning};
}

} // namespace

std::string CrashReporting::appName()
{
    return BuildChannel::isBeta() ? "Brevant Beta" : "Brevant";
}

std::filesystem::path CrashReporting::folder()
{
    return BuildChannel::supportDirectory() / "CrashReports";
}

bool CrashReporting::installAtLaunch(const CrashBuildFacts& facts)
{
    // False therefore also stands for an automated run, not only for a failed installation.
    if (isAutomatedRun())
        return false;
    return CrashSignals::install(folder(), facts);
}

void CrashReporting::fileAtLaunch(std::function<void()> done)
{
    crashReportsQueue().post([done = std::move(done)] {
        // Filing is background work: it yields to everything else.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        filePendingCrashRecords(folder(), appName());
        // Runs on the queue, not on the caller's thread.
        if (done)
            done();
    });
}

// Returns while the composer is still running; the rest happens in its signals. The prompter is
// held by reference and must outlive them. `finished`, if given, is called once on every path.
void CrashReporting::sendNewest(Prompter& prompter, const std::string& supportAddress, std::function<void()> finished)
{
    const auto reports = CrashReports::reportURLs(folder());
    if (reports.empty()) {
        prompter.alert(
            {"No Crash Reports", CrashReports::noReportsText(appName()), {}, Prompter::Style::informational});
        if (finished)
            finished();
        return;
    }
    const std::filesystem::path report = reports.front();
    const std::string subject = CrashReports::mailSubject(report.filename().string(), appName());
    const std::string body = CrashReports::mailBody(appName());

    // Arguments go to the composer as a list: no shell sees the file name.
    auto* composer = new QProcess();
    // Shared because each connection holds its own copy of `conclude`. The first conclusion sets
    // it, a successful one too, and later calls do nothing.
    auto fellBack = std::make_shared<bool>(false);
    const auto conclude = [&prompter, composer, report, supportAddress, subject, body, finished, fellBack](bool ok) {
        if (*fellBack)
            return;
        *fellBack = true;
        if (!ok) {
            // The report is shown before the message opens, because the message asks for the file
            // shown there to be attached. The result also decides the wording of the alert.
            const bool shown = showInFileManager(report);
            if (!mailByAddress(report, supportAddress, subject, body))
                prompter.alert(noMailProgram(report, supportAddress, shown));
        }
        // `conclude` runs inside one of the composer's own signals, so the object may only be
        // deleted once control is back in the event loop.
        composer->deleteLater();
        if (finished)
            finished();
    };
    // A process that fails to start never emits `finished`, so this case must conclude here. A
    // crash emits both signals and is left to the other handler.
    QObject::connect(composer, &QProcess::errorOccurred, composer, [conclude](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            conclude(false);
    });
    QObject::connect(composer, &QProcess::finished, composer, [conclude](int code, QProcess::ExitStatus status) {
        conclude(status == QProcess::NormalExit && code == 0);
    });
    // Started only after both connections are made, so that no early failure goes unheard.
    composer->start(QStringLiteral("xdg-email"),
                    {QStringLiteral("--subject"), qs(subject), QStringLiteral("--body"), qs(body),
                     QStringLiteral("--attach"), qs(report.string()), qs(supportAddress)});
}

void CrashReporting::reveal()
{
    const auto reports = CrashReports::reportURLs(folder());
    if (!reports.empty()) {
        showInFileManager(reports.front());
        return;
    }
    // Without a report the folder may not exist yet, so it is created first to give the desktop
    // something to open.
    std::error_code error;
    std::filesystem::create_directories(folder(), error);
    openWithDesktop(QUrl::fromLocalFile(qs(folder().string())).toString(QUrl::FullyEncoded));
}

// Tries to have the file selected in its folder, and otherwise opens the folder alone. True means
// that either of the two worked.
bool CrashReporting::showInFileManager(const std::filesystem::path& file)
{
    // The file manager's D-Bus interface selects the file; dbus-send splits array items at
    // commas, so they are escaped in the address.
    QString uri = QUrl::fromLocalFile(qs(file.string())).toString(QUrl::FullyEncoded);
    uri.replace(QLatin1Char(','), QStringLiteral("%2C"));
    QProcess call;
    call.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=3000"),
                QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1.ShowItems"), QStringLiteral("array:string:") + uri,
                QStringLiteral("string:")});
    // With --print-reply, dbus-send waits for the answer and exits with an error if none comes, so
    // code 0 means the call was answered. Its own limit of 3000 ms lies below the 5000 ms here, so
    // it normally gives up by itself before it is killed.
    if (call.waitForFinished(5000) && call.exitStatus() == QProcess::NormalExit && call.exitCode() == 0)
        return true;
    call.kill();
    call.waitForFinished();
    return openWithDesktop(QUrl::fromLocalFile(qs(file.parent_path().string())).toString(QUrl::FullyEncoded));
}

} // namespace brevant
