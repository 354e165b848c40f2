#pragma once

// The built program on a private desktop with its own PipeWire session, as a user starts it from
// the desktop's menu (neither pw-jack nor a library path), playing a long cue of distinct samples,
// driven by OSC and telling its transport to an OSC peer.

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/OscFeedback.h"
#include "Models/Show/Show.h"
#include "Models/Show/ShowDocument.h"
#include "Platform/Audio/PipeWire/App/DesktopSessionEnvironment.h"
#include "Platform/Audio/PipeWire/PipeWireTestSupport.h"
#include "Support/PipeWireSession.h"

namespace brevant::testing {

class PipeWireDesktopApp : public ::testing::Test {
protected:
    static constexpr int cueRate = 48000;
    // The badge is a rounded 24 px high box a few letters wide: hundreds of its pixels.
    static constexpr int badgeArea = 300;

    static void SetUpTestSuite() { ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    std::filesystem::path path(const char* name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    // Another program recording the backup sink's sound all along, as a tester does.
    void recordTheBackup(QProcess& recorder) const
    {
        recorder.start(QStringLiteral("pw-record"),
                       {QStringLiteral("--target"), QStringLiteral("SinkB"), QStringLiteral("-P"),
                        QStringLiteral("{ stream.capture.sink=true }"),
                        QString::fromStdString(path("backup.wav").string())});
    }

    // The show of one cue of distinct samples, and the program started on it with these settings
    // besides its own (OSC in and feedback).
    std::unique_ptr<e2e::BrevantApp> start(const test::PipeWireSession& session, double cueSeconds,
                                           nlohmann::json settings = nlohmann::json::object())
    {
        const auto audio = path("Walk In.wav");
        writeWav(audio, cueRate, 2, static_cast<std::int64_t>(cueSeconds * cueRate), distinctSample);
        Show show;
        show.tracks = {cueWith({FileUrl::fromPath(audio.string())}, cueSeconds)};
        std::ofstream(path("Gig.bv")) << showdocument::write(show, showdocument::Splitting::never);
        oscPort = e2e::freeUdpPort();
        settings.update({{"welcomeShown", true},
                         {"oscEnabled", true},
                         {"oscPort", oscPort},
                         {"oscFeedbackEnabled", true},
                         {"oscFeedbackHost", "127.0.0.1"},
                         {"oscFeedbackPort", feedback.port()}});
        home.writeSettings(settings);

        const QProcessEnvironment env = desktopSessionEnvironment(home.environment(desktop, ""), session);
        return std::make_unique<e2e::BrevantApp>(env, QStringList{QString::fromStdString(path("Gig.bv").string())},
                                                 path("terminal.txt"));
    }

    // The main window, once it shows.
    e2e::Window mainWindow() const
    {
        e2e::Window found;
        e2e::waitUntil([&] {
            for (const auto& window : desktop.windows())
                if (window.geometry.width() > 800) {
                    found = window;
                    return true;
                }
            return false;
        });
        return found;
    }

    // GO from an OSC peer, once the program tells its transport (a GO sent before its OSC is up is
    // lost), until the transport plays. A GO whose turn a busy machine gives only after 100 ms is
    // dropped and logged; it is sent again then, and only then: a second GO would move on.
    void go()
    {
        ASSERT_TRUE(e2e::waitUntil([&] {
            return feedback.latest(QStringLiteral("/brevant/status/playing")).has_value();
        })) << "the program never told its transport";
        const auto send = [&] {
            return QProcess::execute(QStringLiteral("oscsend"), {QStringLiteral("127.0.0.1"), QString::number(oscPort),
                                                                 QStringLiteral("/brevant/go")});
        };
        int dropped = home.commandsDropped();
        ASSERT_EQ(send(), 0);
        ASSERT_TRUE(e2e::waitUntil([&] {
            const auto playing = feedback.latest(QStringLiteral("/brevant/status/playing"));
            if (playing && playing->number(0) == 1)
                return true;
            if (const int now = home.commandsDropped(); now > dropped) {
                dropped = now;
                std::cout << "the program dropped a command; GO sent again\n";
                send();
            }
            return false;
        })) << "GO never played; the program's OSC log:\n"
            << home.oscLog();
    }

    // The transport's position as the program last told it, while it says it plays.
    std::optional<double> playingAt()
    {
        const auto playing = feedback.latest(QStringLiteral("/brevant/status/playing"));
        const auto time = feedback.latest(QStringLiteral("/brevant/status/time"));
        if (!playing || playing->number(0) != 1 || !time)
            return std::nullopt;
        return time->number(0);
    }

    // Pixels of the SILENT badge's red in the window's header.
    static int badgePixels(const QImage& picture)
    {
        const QRgb red = qRgb(255, 69, 58);
        int count = 0;
        for (int y = 0; y < std::min(picture.height(), 160); ++y)
            for (int x = 0; x < picture.width(); ++x)
                count += (picture.pixel(x, y) & 0xffffffu) == (red & 0xffffffu) ? 1 : 0;
        return count;
    }

    QTemporaryDir folder;
    e2e::Desktop desktop;
    e2e::Home home{path("home")};
    e2e::OscFeedback feedback;
    int oscPort = 0;
};

} // namespace brevant::testing
