/*
 * Checks the addresses offered to a phone, the QR code that carries one, and the show name put in
 * the network advertisement. Address tests build a folder tree that stands in for the system's
 * network folder and pass its path along with a made-up interface list, so the machine's own
 * network plays no part. The QR test compares the image with the encoder's own modules, then has
 * an outside program read it if there is one. The last test cuts names of different character
 * widths.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <qrencode.h>

#include "App/WebRemote/RemoteAddress.h"
#include "App/WebRemote/RemoteAdvertisement.h"

namespace brevant {
namespace {

using Kind = RemoteAddress::Kind;

// The flags are IPv4, up and loopback, in that order: an ordinary usable address. Rows written out
// in full below vary one of them.
InterfaceAddress up(const std::string& interface, const std::string& host)
{
    return {interface, host, true, true, false};
}

// A network folder: "w:" Wi-Fi, "e:" with a device, anything else virtual.
std::string netFolder(const QTemporaryDir& dir, const std::vector<std::string>& interfaces)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(dir.path().toStdString()) / "net";
    for (const auto& spec : interfaces) {
        const std::string name = spec.substr(2);
        fs::create_directories(root / name);
        // Both folder names that mark Wi-Fi get covered: wlp1 ends in 1 and gets phy80211, wlan0
        // gets wireless.
        if (spec[0] == 'w')
            fs::create_directories(root / name / (name.back() == '1' ? "phy80211" : "wireless"));
        if (spec[0] == 'w' || spec[0] == 'e')
            fs::create_directories(root / name / "device");
    }
    return root.string();
}

TEST(RemoteAddresses, ClassifiesAndOrdersInterfaces)
{
    QTemporaryDir dir;
    const auto root = netFolder(dir, {"w:wlan0", "e:enp3s0", "e:eth1", "v:docker0", "v:bridge100", "v:veth12", "v:lo"});
    std::vector<InterfaceAddress> list{
        up("eth1", "10.0.0.9"),
        up("enp3s0", "10.0.0.10"),
        up("docker0", "172.17.0.1"),
        up("bridge100", "192.168.2.1"),
        up("wlan0", "169.254.10.20"),
        up("wlan0", "192.168.1.20"),
        up("eth1", "10.0.0.10"),
        {"lo", "127.0.0.1", true, true, true},
        {"enp3s0", "10.1.1.1", true, false, false}, // down
        {"wlan0", "fe80::1", false, true, false}, // IPv6 never offered
        {"veth12", "", true, true, false}, // no numeric host
    };
    const auto addresses = reachableAddresses(list, root);
    const std::vector<RemoteAddress> expected{
        {"192.168.1.20", "wlan0", Kind::wifi, "Wi-Fi"},
        {"10.0.0.10", "enp3s0", Kind::wired, "Ethernet (enp3s0)"},
        {"10.0.0.10", "eth1", Kind::wired, "Ethernet (eth1)"},
        {"10.0.0.9", "eth1", Kind::wired, "Ethernet (eth1)"},
        {"192.168.2.1", "bridge100", Kind::sharing, "bridge100"},
        {"172.17.0.1", "docker0", Kind::other, "docker0"},
        {"169.254.10.20", "wlan0", Kind::selfAssigned, "Wi-Fi"},
    };
    EXPECT_EQ(addresses, expected);
}

TEST(RemoteAddresses, NamesAreUniqueOnlyWhenShared)
{
    QTemporaryDir dir;
    const auto root = netFolder(dir, {"w:wlp1", "e:enp0"});
    // With a single wired interface the name needs no "(enp0)" after it. Wi-Fi still comes first
    // although it was listed second.
    const auto addresses = reachableAddresses({up("enp0", "10.0.0.2"), up("wlp1", "10.0.0.3")}, root);
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].name, "Wi-Fi");
    EXPECT_EQ(addresses[1].name, "Ethernet");
    EXPECT_TRUE(reachableAddresses({{"lo", "127.0.0.1", true, true, true}}, root).empty());
    // An interface without a folder under the root is still offered.
    EXPECT_TRUE(reachableAddresses({up("eth9", "10.0.0.1")}, "/nonexistent").size() == 1);
}

TEST(RemoteAddresses, QrCodeHasEightPixelsPerModuleAndDecodes)
{
    const std::string text = "http://192.168.1.20:8765/#pin=0427";
    const QImage image = qrCode(text);
    ASSERT_FALSE(image.isNull());
    // The reference must use the same error correction level as qrCode, or the modules differ.
    // Version 0 lets the library pick the size, and its result has to go back through QRcode_free.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    ASSERT_TRUE(code);
    ASSERT_EQ(image.width(), code->width * 8);
    ASSERT_EQ(image.height(), code->width * 8);
    // Every 8 × 8 square is one module, all dark or all light.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool dark = qGray(image.pixel(x, y)) < 128;
            // Only the lowest bit of a module byte says dark; the others hold details of the
            // layout. Pixel (17, 9) belongs to column 2 of row 1, so index width + 2.
            ASSERT_EQ(dark, (code->data[(y / 8) * code->width + x / 8] & 1) != 0) << x << "," << y;
        }

    // Decoded by a real reader, when one is installed, with the quiet zone a window draws.
    const QString zbar = QStandardPaths::findExecutable("zbarimg");
    if (zbar.isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    QTemporaryDir dir;
    // 32 pixels on each side make four modules of 8 pixels, the white margin a QR reader expects.
    QImage framed(image.width() + 64, image.height() + 64, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            framed.setPixel(x + 32, y + 32, image.pixel(x, y));
    const QString file = dir.filePath("code.png");
    ASSERT_TRUE(framed.save(file));
    QProcess process;
    // With --raw the text comes without the code type in front; trimmed then removes the line end.
    process.start(zbar, {"--quiet", "--raw", file});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString(), text);
}

TEST(RemoteAdvertisement, CutsTheShowNameOnWholeCharacters)
{
    struct Case {
        std::string name;
        std::size_t bytes;
    };
    // Five code points, 4 + 3 + 4 + 3 + 4 bytes, shown as one character. After 240 letters the
    // first two would still fit in 250 bytes, yet the expected 240 demands that the joined
    // character goes as a whole.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // 18 bytes
    std::string twoByte;
    for (int i = 0; i < 300; ++i)
        twoByte += "\xC3\xA9";
    // 84 × 3 = 252 bytes; 83 characters make 249, and a 250th byte would split the next one.
    std::string threeByte;
    for (int i = 0; i < 84; ++i)
        threeByte += "\xE2\x82\xAC";
    const std::vector<Case> cases{
        {std::string(250, 'a'), 250},
        {std::string(251, 'a'), 250},
        {twoByte, 250},
        {threeByte, 249},
        {std::string(240, 'a') + family, 240},
        {"", 0},
    };
    for (const auto& c : cases) {
        const auto txt = RemoteAdvertisement::txtRecord(c.name, "1.2");
        EXPECT_EQ(txt.at("show").size(), c.bytes);
        // rfind from position 0 is a starts-with test: together with the size it pins the result
        // to an unchanged beginning of the name.
        EXPECT_EQ(c.name.rfind(txt.at("show"), 0), 0u);
        EXPECT_EQ(txt.at("proto"), "1");
        EXPECT_EQ(txt.at("app"), "1.2");
    }
}

} // namespace
} // namespace brevant
