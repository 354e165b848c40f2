#include "XvfbServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer(const char* screen)
{
    char path[] = "/tmp/xvfb-log-XXXXXX";
    const int logFd = mkstemp(path);
    if (logFd >= 0) {
        close(logFd);
        logPath_ = QString::fromLocal8Bit(path);
    }
    // A server that reported its display can still turn clients away (seen once on a busy runner):
    // only one a real client has spoken to is handed out, and a failed one is started again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start(screen) && acceptsClients()) {
            error_.clear();
            return;
        }
        error_ = QStringLiteral("Xvfb %1: %2\n%3")
                     .arg(display_.isEmpty() ? QStringLiteral("did not start") : display_, error_, log());
        stop();
        display_.clear();
    }
}

XvfbServer::~XvfbServer()
{
    stop();
    if (!logPath_.isEmpty())
        QFile::remove(logPath_);
}

bool XvfbServer::start(const char* screen)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("no pipe");
        return false;
    }
    const QByteArray logPath = logPath_.toLocal8Bit();
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Gone with the test however it ends: a server left behind keeps the test runner waiting.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        // Child: the server writes its display number to fd 3 once it accepts connections.
        dup2(fds[1], 3);
        const int null = open("/dev/null", O_WRONLY);
        const int log = logPath.isEmpty() ? -1 : open(logPath.constData(), O_WRONLY | O_TRUNC);
        if (null >= 0)
            dup2(null, STDOUT_FILENO);
        if (log >= 0 || null >= 0)
            dup2(log >= 0 ? log : null, STDERR_FILENO);
        // -noreset: an X server resets when its last client leaves (the readiness probe, or a
        // program a test kills), and a program starting meanwhile cannot connect.
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        error_ = QStringLiteral("fork failed");
        return false;
    }
    std::string number;
    char c = 0;
    ssize_t n = 0;
    while ((n = read(fds[0], &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
        if (n == 1 && c == '\n')
            break;
        if (n == 1)
            number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        error_ = QStringLiteral("no display reported");
        return false;
    }
    display_ = QStringLiteral(":") + QString::fromStdString(number);
    return true;
}

bool XvfbServer::acceptsClients()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = QStringLiteral("the server ended");
            return false;
        }
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(QStringLiteral("xdpyinfo"), {});
        if (client.waitForFinished(30000) && client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0)
            return true;
        error_ = QStringLiteral("xdpyinfo: ") + QString::fromLocal8Bit(client.readAllStandardError()).trimmed();
        usleep(50000); // polling for the server, not timing anything
    }
    return false;
}

void XvfbServer::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
}

QString XvfbServer::log() const
{
    QFile file(logPath_);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed() : QString();
}
