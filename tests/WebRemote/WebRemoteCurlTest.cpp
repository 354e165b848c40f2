/*
 * Runs the real curl program against the remote's server to check its answers as an independent
 * HTTP client sees them. A helper starts curl, keeps the rig running until it exits, and splits
 * the output into headers and body. The test then goes from the page, through paths and methods
 * that get 404, to WebSocket upgrades refused or accepted by their Host and Origin. Without curl
 * installed it is skipped.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "App/WebRemote/WebRemotePage.h"
#include "WebRemote/WebRemoteTestSupport.h"

namespace brevant {
namespace {

using namespace webremotetest;

struct CurlResult {
    std::string headers;
    std::string body;
    int exitCode = -1;
};

// Runs curl against the rig's server while the server's event loop keeps running.
CurlResult curl(Rig& rig, const QStringList& arguments)
{
    CurlResult result;
    QProcess process;
    // Dumping headers to "-" puts them on standard output ahead of the body, so one stream carries
    // both. The caller's arguments come last and can override these.
    process.start(QStandardPaths::findExecutable("curl"),
                  QStringList{"--silent", "--show-error", "--max-time", "20", "--dump-header", "-"} + arguments);
    // Waiting through the rig lets the server answer; a blocking wait on the process would hold up
    // its event loop.
    EXPECT_TRUE(rig.wait([&] { return process.state() == QProcess::NotRunning; }));
    const std::string out = process.readAllStandardOutput().toStdString();
    // The first blank line ends the headers and stays with them, hence the 4. Without one,
    // everything counts as headers and the body is empty.
    const auto split = out.find("\r\n\r\n");
    result.headers = out.substr(0, split == std::string::npos ? out.size() : split + 4);
    result.body = split == std::string::npos ? std::string() : out.substr(split + 4);
    result.exitCode = process.exitCode();
    return result;
}

TEST(WebRemoteCurl, ServesThePageAndRefusesTheRest)
{
    if (QStandardPaths::findExecutable("curl").isEmpty())
        GTEST_SKIP() << "curl is not installed";
    Rig rig;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(rig.port());
    for (const QString path : {"/", "/?x", "/index.html"}) {
        const auto page = curl(rig, {base + path});
        EXPECT_EQ(page.headers, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                                    + std::to_string(webRemotePage().size())
                                    + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n")
            << path.toStdString();
        EXPECT_EQ(page.body, webRemotePage().toStdString());
    }
    // curl would otherwise resolve "/../" itself and never send it. 24 is the length of the status
    // line with its line end, for 404 and 403 alike.
    for (const QString path : {"/favicon.ico", "/index.htm", "/../etc/passwd", "/%2e%2e/"})
        EXPECT_EQ(curl(rig, {"--path-as-is", base + path}).headers.substr(0, 24), "HTTP/1.1 404 Not Found\r\n")
            << path.toStdString();
    // Sending data makes this a POST, which is refused even on the page's own path.
    EXPECT_EQ(curl(rig, {"--data", "x", base + "/"}).headers.substr(0, 24), "HTTP/1.1 404 Not Found\r\n");

    // An accepted socket stays open, so curl ends only at its time limit; the later --max-time
    // replaces the helper's 20 seconds.
    const QStringList upgrade{"--http1.1",
                              "-H",
                              "Connection: Upgrade",
                              "-H",
                              "Upgrade: websocket",
                              "-H",
                              "Sec-WebSocket-Version: 13",
                              "-H",
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
                              "--max-time",
                              "2"};
    const auto foreign = curl(rig, upgrade + QStringList{"-H", "Origin: http://evil.example", base + "/ws"});
    EXPECT_EQ(foreign.headers.substr(0, 24), "HTTP/1.1 403 Forbidden\r\n");
    const QString port = QString::number(rig.port());
    // Host and Origin agree here, so comparing them with each other is not enough: the host name
    // itself has to be refused.
    const auto rebinding = curl(rig, upgrade
                                         + QStringList{"-H", "Host: evil.example:" + port, "-H",
                                                       "Origin: http://evil.example:" + port, base + "/ws"});
    EXPECT_EQ(rebinding.headers.substr(0, 24), "HTTP/1.1 403 Forbidden\r\n");
    // curl adds no Origin of its own, so an upgrade without one is accepted.
    const auto accepted = curl(rig, upgrade + QStringList{base + "/ws"});
    EXPECT_NE(accepted.headers.find("HTTP/1.1 101 Switching Protocols\r\n"), std::string::npos);
    // The accept value is computed from the key in the request, so the two texts must change
    // together.
    EXPECT_NE(accepted.headers.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
}

} // namespace
} // namespace brevant
