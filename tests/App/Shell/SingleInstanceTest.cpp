/*
 * Checks the length-prefixed JSON messages that carry file paths between two starts of the
 * program, and the Unix socket they travel over. The message tests work on byte arrays alone,
 * while the handover tests keep the first instance on the test's own thread and set a second
 * instance or a raw client against it. The first instance answers from that thread's event loop,
 * so these tests wait with spinUntil instead of blocking. Its role is claimed and its handler set
 * before a client is let in.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>
#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>
#include <thread>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/Shell/SingleInstance.h"

namespace brevant::testing {
namespace {

namespace Msg = InstanceMessage;

// Runs the event loop until `done` holds; false when it did not within a generous limit.
template <class Done>
bool spinUntil(Done done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the clock, so one that turns true in the last round still
    // counts as met.
    while (!done()) {
        if (elapsed.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Puts the length in front as four big-endian bytes and does not compare it with the payload, so a
// frame can announce more than it carries. rawFrame(3, "abc") gives 00 00 00 03 61 62 63.
QByteArray rawFrame(quint32 length, const QByteArray& payload)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(length, bytes.data());
    return bytes + payload;
}

// Measures the payload itself, so the framing is right and a rejection must come from the content.
QByteArray frameOf(const QByteArray& payload)
{
    return rawFrame(static_cast<quint32>(payload.size()), payload);
}

TEST(InstanceMessage, FramingTable)
{
    // The two flags are independent. A bad length is invalid without being complete, since the
    // header alone condemns it, while a full frame with unusable content is both.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool complete;
        bool invalid;
    };
    const QByteArray hello = R"({"open":["/a.bv"]})";
    const std::vector<Case> cases = {
        {"whole", rawFrame(static_cast<quint32>(hello.size()), hello), true, false},
        {"header only", rawFrame(static_cast<quint32>(hello.size()), {}), false, false},
        {"short header", QByteArray(2, '\0'), false, false},
        {"half payload", rawFrame(static_cast<quint32>(hello.size()), hello.left(5)), false, false},
        {"zero length", rawFrame(0, {}), false, true},
        {"over 64 KiB", rawFrame(64 * 1024 + 1, "x"), false, true},
        {"not JSON", rawFrame(3, "abc"), true, true},
        {"not an object", rawFrame(2, "[]"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are const, so take gets a copy it may modify.
        QByteArray buffer = c.bytes;
        const auto read = Msg::take(buffer);
        EXPECT_EQ(read.complete, c.complete);
        EXPECT_EQ(read.invalid, c.invalid);
    }
    // The quotes, key and braces add 11 bytes to the 65536 of the value, which puts the payload
    // over the limit, so no frame is made.
    EXPECT_FALSE(Msg::frame({{"open", std::string(64 * 1024, 'x')}}).has_value());
    ASSERT_TRUE(Msg::frame({{"result", "opened"}}).has_value());
}

TEST(InstanceMessage, OpenRequestsTakeAbsolutePathsOnly)
{
    using J = nlohmann::json;
    EXPECT_EQ(Msg::openRequest(J{{"open", {"/a.bv", "/b c.bv"}}}),
              (std::vector<std::filesystem::path>{"/a.bv", "/b c.bv"}));
    // An empty list is a valid request: the result holds an empty vector, whereas the messages
    // below yield no value at all.
    EXPECT_EQ(Msg::openRequest(J{{"open", J::array()}}), std::vector<std::filesystem::path>{});
    // One unusable part rejects the whole message: a relative path, a number, a bare string in
    // place of the list, an extra key beside a good path, or no "open" key.
    for (const J& bad : {J{{"open", {"relative.bv"}}}, J{{"open", {1}}}, J{{"open", "/a.bv"}},
                         J{{"open", {"/a.bv"}}, {"run", "rm -rf"}}, J::object(), J{{"close", J::array()}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_FALSE(Msg::openRequest(bad).has_value());
    }
}

TEST(InstanceMessage, TooManyFilesKeepTheLast)
{
    // A path takes 71 to 74 characters, so 2000 of them need about 150,000 bytes as JSON and
    // cannot fit into one payload.
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 2000; ++i)
        files.emplace_back("/shows/" + std::string(60, 'a') + std::to_string(i) + ".bv");
    QByteArray frame = Msg::openFrame(files);
    // The 4 is the length header, which does not count towards the payload limit.
    EXPECT_LE(frame.size(), 4 + static_cast<qsizetype>(Msg::maxPayload));
    const auto read = Msg::take(frame);
    ASSERT_TRUE(read.complete && !read.invalid);
    const auto sent = Msg::openRequest(read.message);
    ASSERT_TRUE(sent && !sent->empty());
    EXPECT_EQ(sent->back(), files.back());
    // Fewer paths than were given shows that the limit took effect; the check on the last one
    // shows that the newest end of the list was spared.
    EXPECT_LT(sent->size(), files.size());
}

struct InstanceRig {
    InstanceRig() { ensureCoreApplication(); }
    std::filesystem::path socket() const { return folder.path() / "brevant.sock"; }

    // A second process's side, on a thread of its own since it blocks until answered.
    SingleInstance::Answer forwardFromOtherThread(std::vector<std::filesystem::path> files,
                                                  SingleInstance::Role* role = nullptr)
    {
        // Set as the thread's last step, after the answer and the role have been written.
        std::atomic<bool> done = false;
        SingleInstance::Answer answer = SingleInstance::Answer::noAnswer;
        SingleInstance::Role claimed = SingleInstance::Role::unavailable;
        std::thread second([&] {
            SingleInstance other(socket());
            claimed = other.claim();
            if (claimed == SingleInstance::Role::secondary)
                answer = other.forward(files);
            done = true;
        });
        // The loop has to run here, because the first instance answers on this thread. Joining
        // straight away would leave both sides waiting for each other.
        EXPECT_TRUE(spinUntil([&] { return done.load(); }));
        // Joined even when the wait failed: the thread uses this function's locals, and destroying
        // a joinable std::thread ends the program.
        second.join();
        if (role)
            *role = claimed;
        return answer;
    }

    AppTempFolder folder;
};

TEST(SingleInstance, SecondStartHandsItsFilesOver)
{
    InstanceRig rig;
    SingleInstance first(rig.socket());
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    std::vector<std::vector<std::filesystem::path>> received;
    SingleInstance::Reply reply = SingleInstance::Reply::opened;
    // The reply is captured by reference, so assigning it later changes what the next client is
    // told without a new handler.
    first.setHandler([&](const std::vector<std::filesystem::path>& files) {
        received.push_back(files);
        return reply;
    });

    SingleInstance::Role role{};
    EXPECT_EQ(rig.forwardFromOtherThread({"/shows/a.bv", "/shows/b.bv"}, &role), SingleInstance::Answer::opened);
    EXPECT_EQ(role, SingleInstance::Role::secondary);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (std::vector<std::filesystem::path>{"/shows/a.bv", "/shows/b.bv"}));

    reply = SingleInstance::Reply::locked;
    EXPECT_EQ(rig.forwardFromOtherThread({"/shows/c.bv"}), SingleInstance::Answer::locked);
    // A start without files is handed over too: it reaches the handler as an empty list, which
    // makes the third call counted below.
    EXPECT_EQ(rig.forwardFromOtherThread({}), SingleInstance::Answer::locked);
    EXPECT_EQ(received.size(), 3u);

    // Only this user may open the socket.
    struct stat info {};
    ASSERT_EQ(::stat(rig.socket().c_str(), &info), 0);
    // The mask keeps the group and other bits. Mode 0600 leaves 0, while 0660 would leave 060 and
    // fail.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(SingleInstance, MalformedClientsAreDroppedUnheard)
{
    InstanceRig rig;
    SingleInstance first(rig.socket());
    ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
    int calls = 0;
    first.setHandler([&](const std::vector<std::filesystem::path>&) {
        ++calls;
        return SingleInstance::Reply::opened;
    });
    const std::vector<QByteArray> garbage = {
        rawFrame(64 * 1024 + 1, QByteArray(100, 'x')),
        rawFrame(9, "not json!"),
        frameOf(R"({"open":["rel.bv"]})"),
        frameOf(R"({"open":["/a.bv"],"also":1})"),
    };
    for (const auto& bytes : garbage) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, rig.socket().c_str(), sizeof(address.sun_path) - 1);
        // The kernel queues the connection and the few bytes written next, so these blocking calls
        // return although the server's event loop is not running yet.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())),
                  static_cast<ssize_t>(bytes.size()));
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        // The server hangs up without a word.
        QByteArray answer;
        EXPECT_TRUE(spinUntil([&] {
            char buffer[256];
            const auto got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                answer.append(buffer, got);
            // Zero is an orderly hang-up. Another error, such as a reset because the server closed
            // with bytes unread, ends the wait too; EAGAIN just means nothing has happened yet.
            return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        }));
        EXPECT_EQ(answer, QByteArray()) << "no answer to a bad request";
        ::close(fd);
    }
    EXPECT_EQ(calls, 0);
}

TEST(SingleInstance, LeftoverSocketOfACrashIsTakenOver)
{
    InstanceRig rig;
    // A bound socket nobody listens on, as a killed process leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, rig.socket().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    // Closing a Unix socket does not remove its file. Without the file, the claim below would find
    // a free path and prove nothing.
    ASSERT_TRUE(std::filesystem::exists(rig.socket()));

    SingleInstance fresh(rig.socket());
    EXPECT_EQ(fresh.claim(), SingleInstance::Role::primary);
}

TEST(SingleInstance, SocketFolderIsPrivate)
{
    ensureCoreApplication();
    AppTempFolder folder;
    const auto savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto savedCache = qgetenv("XDG_CACHE_HOME");
    // Points the fallback location into the temporary folder, so the user's real cache stays
    // untouched.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder.path() / "cache").string()));

    const auto shared = folder.path() / "shared";
    std::filesystem::create_directories(shared);
    // Set explicitly because the umask takes bits away when a folder is created.
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    const auto own = folder.path() / "own";
    std::filesystem::create_directories(own);
    std::filesystem::permissions(own, std::filesystem::perms::owner_all);

    struct Case {
        std::optional<std::filesystem::path> runtime;
        bool inRuntime;
    };
    // A private absolute folder is used directly. One open to others, an unset variable and a
    // relative path lead to the cache folder instead.
    for (const auto& c : std::vector<Case>{
             {own, true}, {shared, false}, {std::nullopt, false}, {std::filesystem::path("relative"), false}}) {
        SCOPED_TRACE(c.runtime ? c.runtime->string() : "(unset)");
        if (c.runtime)
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(c.runtime->string()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const auto path = SingleInstance::defaultSocketPath();
        ASSERT_TRUE(path.has_value());
        if (c.inRuntime) {
            EXPECT_EQ(path->parent_path(), own);
        } else {
            EXPECT_EQ(path->parent_path().filename(), "Instance");
            // The fallback has one more folder between the cache and "Instance", hence three steps
            // up from the socket.
            EXPECT_EQ(path->parent_path().parent_path().parent_path(), folder.path() / "cache");
            struct stat info {};
            ASSERT_EQ(::stat(path->parent_path().c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("XDG_CACHE_HOME", savedCache);
}

} // namespace
} // namespace brevant::testing
