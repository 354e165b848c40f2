// The whole update path against a local HTTPS peer (python3 with a certificate made here and
// trusted by this test only): a check offers, downloads, verifies and installs only a proven
// update; every refusal leaves the installed folder as it was and nothing staged.

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "Platform/Core/Sha256.h"
#include "Platform/Update/FeedUpdateBackend.h"
#include "UpdateFixtures.h"

using namespace brevant;
using namespace brevant::testing_update;

namespace {

// Takes the web root, certificate and key as arguments, binds a free port and prints it, so the
// test learns the address from the first output line. A path starting with /endless gets a body
// without a length that runs until the client closes the connection. The prefix '/to-http/' is
// nine characters long, so path[9:] turns /to-http/good.zip into good.zip, and the redirect points
// to the same port under plain http.
const char* peerScript = R"PY(
import http.server, ssl, sys
root, cert, key = sys.argv[1:4]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def log_message(self, *a):
        pass
    def do_GET(self):
        if self.path.startswith('/endless'):
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b'x' * 65536)
            except Exception:
                return
        if self.path.startswith('/to-http/'):
            self.send_response(302)
            self.send_header('Location', 'http://127.0.0.1:%d/%s' % (self.server.server_address[1], self.path[9:]))
            self.end_headers()
            return
        super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// QCoreApplication keeps references to argc and argv, so both are static like the application
// itself. The first call creates it and later calls return the same object.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "test_platform_update";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Reads in binary so digests and signatures see the exact bytes. A file that can't be opened
// yields an empty string, so a missing file shows up as a failed comparison instead of an
// exception.
std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Stands in for the user: each offer is accepted, so whatever the backend offers goes on to
// download, and what stops an update afterwards has to be the backend's own checks. A relaunch is
// just counted, and the test process keeps running.
class ScriptedPrompts : public UpdatePrompts {
public:
    bool offer(const UpdateItem& item, const std::string&) override
    {
        offered.push_back(item.version);
        return true;
    }
    void tell(const std::string& message) override { told.push_back(message); }
    void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
    void relaunchAfterQuit() override { ++relaunches; }

    std::vector<std::string> offered;
    std::vector<std::string> told;
    std::vector<std::filesystem::path> revealed;
    int relaunches = 0;
};

// The peer process, its port and the two certificates are shared by the suite, while each test
// gets its own work folder, signing key and prompts. The www folder is shared too, which is why
// SetUp writes good.zip anew with the current test's bytes.
class HttpsPeer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        application();
        dir_ = new QTemporaryDir();
        const std::filesystem::path root = dir_->path().toStdString();
        std::filesystem::create_directories(root / "www");
        // The peer's certificate, and another one that the peer does not hold.
        for (const char* name : {"cert", "other"}) {
            QProcess openssl;
            openssl.start("openssl",
                          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", QString::fromStdString((root / (std::string(name) + "-key.pem")).string()),
                           "-out", QString::fromStdString((root / (std::string(name) + ".pem")).string()), "-days", "2",
                           "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1"});
            openssl.waitForFinished(-1);
            ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
        }
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before python3 starts.
        std::ofstream(root / "peer.py") << peerScript;
        peer_ = new QProcess();
        peer_->start("python3", {QString::fromStdString((root / "peer.py").string()),
                                 QString::fromStdString((root / "www").string()),
                                 QString::fromStdString((root / "cert.pem").string()),
                                 QString::fromStdString((root / "cert-key.pem").string())});
        // Blocks until the script prints its port. By then the socket is bound, listening and
        // wrapped in TLS, so a client may connect at once.
        ASSERT_TRUE(peer_->waitForReadyRead(-1));
        port_ = peer_->readLine().trimmed().toStdString();
    }

    static void TearDownTestSuite()
    {
        // The script serves forever and has to be killed. Waiting for its end comes before the
        // folder it serves from is deleted.
        peer_->kill();
        peer_->waitForFinished(-1);
        delete peer_;
        delete dir_;
    }

    void SetUp() override
    {
        root_ = std::filesystem::path(dir_->path().toStdString());
        www_ = root_ / "www";
        work_ = std::filesystem::path(work_dir_.path().toStdString());
        installed_ = work_ / "Brevant";
        std::filesystem::create_directories(installed_);
        // The installed program's text names its version, so a test can tell by reading one file
        // whether an update went in.
        std::ofstream(installed_ / "brevant") << "1.0 program";
        writeZip(www_ / "good.zip", {{"brevant", "1.1 program", 0100755}, {"share/notes.txt", "new"}});
        // The packed bytes are read back from disk because length, digest and signature in item()
        // must describe exactly what the peer serves.
        archive_ = readAll(www_ / "good.zip");
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + port_ + "/" + path; }

    // Builds an entry that is valid in each field for good.zip, with the version alone left to the
    // caller. Tests of refusals can then spoil a single field and know what caused the result.
    nlohmann::json item(const std::string& version = "1.1") const
    {
        return {{"version", version},
                {"url", url("good.zip")},
                {"length", archive_.size()},
                {"sha256", sha256Hex(archive_)},
                {"signature", QByteArray::fromStdString(key_.sign(archive_)).toBase64().toStdString()}};
    }

    // Publishes a feed signed by `signer` and runs one check; returns what it said.
    std::string check(const nlohmann::json& feed, const SigningKey& signer,
                      UpdateInstallKind kind = UpdateInstallKind::bundle, bool forUser = true)
    {
        // The feed is serialised once, and the same bytes are both served and signed. Dumping it
        // separately for the signature would tie the test to the serialiser giving identical
        // output.
        const std::string bytes = feed.dump();
        std::ofstream(www_ / "feed.json", std::ios::trunc | std::ios::binary) << bytes;
        // The feed's signature is served as raw bytes, unlike the archive signature in item(),
        // which is base64 because it sits inside JSON.
        std::ofstream(www_ / "feed.json.sig", std::ios::trunc | std::ios::binary) << signer.sign(bytes);
        return run(url("feed.json"), kind, forUser);
    }

    // Runs one check with a fresh backend and waits for its message. `trusted` names a PEM file in
    // the shared folder, so passing other.pem gives a backend that doesn't accept the peer's
    // certificate.
    std::string run(const std::string& feedUrl, UpdateInstallKind kind = UpdateInstallKind::bundle, bool forUser = true,
                    const char* trusted = "cert.pem")
    {
        FeedUpdateBackend::Setup setup;
        // The running version is fixed at 1.0 and the expected key is always this test's key_,
        // whoever signed the feed. That is what makes a feed signed by another key fail.
        setup.facts = {"1.0", kind == UpdateInstallKind::package ? "package" : "bundle", feedUrl, key_.publicPem()};
        setup.kind = kind;
        setup.installedFolder = installed_;
        setup.downloadsFolder = work_ / "Downloads";
        setup.stagingFolder = work_ / "staging";
        setup.trustedCertificatesPem = readAll(root_ / trusted);
        FeedUpdateBackend backend(setup, prompts_);
        QEventLoop loop;
        QString said;
        // Connected before the check starts so the result can't be missed. checkFinished has to
        // arrive while loop.exec() runs, since quitting a loop that hasn't started has no effect;
        // without the signal the test would keep waiting.
        QObject::connect(&backend, &FeedUpdateBackend::checkFinished, &loop, [&](const QString& message) {
            said = message;
            loop.quit();
        });
        forUser ? backend.checkForUser() : backend.checkInBackground();
        loop.exec();
        // Holds after success and refusal alike: a finished check must leave the backend ready for
        // the next one.
        EXPECT_TRUE(backend.canCheckForUpdates());
        return said.toStdString();
    }

    // A staging folder that was never created counts the same as an empty one, because some checks
    // end before anything is downloaded.
    bool nothingStaged() const
    {
        return !std::filesystem::exists(work_ / "staging") || std::filesystem::is_empty(work_ / "staging");
    }

    // Pointers, so that the folder and process are created in SetUpTestSuite, after the
    // application exists, and destroyed in TearDownTestSuite rather than during static
    // destruction.
    static QTemporaryDir* dir_;
    static QProcess* peer_;
    static std::string port_;
    QTemporaryDir work_dir_;
    std::filesystem::path root_, www_, work_, installed_;
    std::string archive_;
    SigningKey key_;
    ScriptedPrompts prompts_;
};

QTemporaryDir* HttpsPeer::dir_ = nullptr;
QProcess* HttpsPeer::peer_ = nullptr;
std::string HttpsPeer::port_;

} // namespace

TEST_F(HttpsPeer, ProvenUpdateIsInstalledAndRelaunches)
{
    // From 1.0, the entry 0.9 is older and 2.0 has another major part, so 1.1 is the one to offer.
    // The three entries share one archive, so the choice rests on the version. A successful
    // install reports an empty message.
    EXPECT_EQ(check({{"items", {item("0.9"), item("1.1"), item("2.0")}}}, key_), "");
    EXPECT_EQ(prompts_.offered, std::vector<std::string>{"1.1"});
    EXPECT_EQ(readAll(installed_ / "brevant"), "1.1 program");
    EXPECT_EQ(readAll(installed_ / "share/notes.txt"), "new");
    EXPECT_EQ(prompts_.relaunches, 1);
    EXPECT_TRUE(nothingStaged());
}

TEST_F(HttpsPeer, RefusalsInstallNothing)
{
    const SigningKey otherKey;
    std::string changed = archive_;
    // Flipping one bit keeps the archive's length, so the length check can't be what refuses it.
    changed[changed.size() / 2] ^= 0x20;
    std::ofstream(www_ / "changed.zip", std::ios::binary | std::ios::trunc) << changed;
    // Starts from a valid item and applies one edit. The feed around it is still signed by key_ in
    // the table below, so the check gets past the feed signature to the edited field.
    const auto withItem = [&](const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json i = item();
        edit(i);
        return nlohmann::json{{"items", {i}}};
    };
    const std::string notVerified = "The update could not be verified and was not installed.";
    // The signer is held by pointer because SigningKey owns its key through a unique_ptr and can't
    // be copied into the table.
    struct Case {
        const char* what;
        nlohmann::json feed;
        const SigningKey* signer;
        std::string said; // exact, or a prefix ending in ':'
    };
    const std::vector<Case> cases = {
        {"feed by another key", {{"items", {item()}}}, &otherKey, "The update feed could not be verified."},
        {"changed archive byte", withItem([&](auto& i) { i["url"] = url("changed.zip"); }), &key_, notVerified},
        {"length short", withItem([&](auto& i) { i["length"] = archive_.size() - 1; }), &key_, notVerified},
        {"length long", withItem([&](auto& i) { i["length"] = archive_.size() + 1; }), &key_, notVerified},
        {"wrong digest", withItem([&](auto& i) { i["sha256"] = sha256Hex("x"); }), &key_, notVerified},
        {"archive by another key", withItem([&](auto& i) {
             // Signs the right bytes with the wrong key, so length and digest still match and the
             // signature alone is at fault.
             i["signature"] = QByteArray::fromStdString(otherKey.sign(archive_)).toBase64().toStdString();
         }),
         &key_, notVerified},
        {"endless body", withItem([&](auto& i) { i["url"] = url("endless"); }), &key_, notVerified},
        {"http address", withItem([&](auto& i) { i["url"] = "http://127.0.0.1:" + port_ + "/good.zip"; }), &key_,
         "The update feed lists a version that is incomplete or not served over https."},
        {"redirect to http", withItem([&](auto& i) { i["url"] = url("to-http/good.zip"); }), &key_,
         "The update could not be downloaded:"},
        {"malformed feed",
         {{"items", {{{"version", "1.1"}}}}},
         &key_,
         "The update feed lists a version that is incomplete or not served over https."},
        {"replayed old feed", {{"items", {item("0.9"), item("1.0")}}}, &key_, "Brevant is up to date."},
    };
    // The cases run one after another on the same installed folder, which works because each must
    // leave it unchanged. A case that installed something would also make later ones fail.
    for (const Case& c : cases) {
        const std::string said = check(c.feed, *c.signer);
        // rfind with position 0 tests for a prefix. An expected text ending in ':' leaves the rest
        // of the message open, and back() requires that no expected text is empty.
        if (c.said.back() == ':')
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << c.what << ": " << said;
        else
            EXPECT_EQ(said, c.said) << c.what;
        EXPECT_EQ(readAll(installed_ / "brevant"), "1.0 program") << c.what;
        // The share folder exists in good.zip but not in the 1.0 install, so its presence would
        // reveal a partly unpacked update.
        EXPECT_FALSE(std::filesystem::exists(installed_ / "share")) << c.what;
        EXPECT_TRUE(nothingStaged()) << c.what;
        // The installer derives this staging folder from the installed one, whereas
        // nothingStaged() looks at the folder given in the setup, so both are checked.
        EXPECT_FALSE(std::filesystem::exists(UpdateInstaller::stagingFolder(installed_))) << c.what;
    }
    EXPECT_EQ(prompts_.relaunches, 0);

    // A peer whose certificate is not trusted is not talked to.
    const std::string untrusted = run(url("feed.json"), UpdateInstallKind::bundle, true, "other.pem");
    EXPECT_EQ(untrusted.rfind("The update check failed:", 0), 0u) << untrusted;
    // An endless feed is cut off.
    EXPECT_EQ(run(url("endless")).rfind("The update check failed:", 0), 0u);
}

TEST_F(HttpsPeer, BackgroundCheckIsSilentWhenNothingIsNew)
{
    // The same feed is checked twice: in the background, being up to date yields an empty message
    // and no prompt, while a check the user asked for says so.
    EXPECT_EQ(check({{"items", {item("1.0")}}}, key_, UpdateInstallKind::bundle, false), "");
    EXPECT_TRUE(prompts_.told.empty());
    EXPECT_EQ(check({{"items", {item("1.0")}}}, key_, UpdateInstallKind::bundle, true), "Brevant is up to date.");
}

TEST_F(HttpsPeer, PackageInstallLeavesTheVerifiedFileInDownloads)
{
    // A package install ends with a hint instead of a swap. The file keeps the name from its
    // address, good.zip, and must match the served archive byte for byte while the installed
    // program stays at 1.0.
    EXPECT_EQ(check({{"items", {item()}}}, key_, UpdateInstallKind::package), "Install it with your package manager.");
    ASSERT_EQ(prompts_.revealed.size(), 1u);
    EXPECT_EQ(prompts_.revealed[0], work_ / "Downloads" / "good.zip");
    EXPECT_EQ(readAll(prompts_.revealed[0]), archive_);
    EXPECT_EQ(readAll(installed_ / "brevant"), "1.0 program");
    EXPECT_TRUE(nothingStaged());
}
