// Frames, messages and the transport state as bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "App/Link/LinkFrame.h"
#include "App/Link/LinkMessage.h"

namespace brevant {
namespace {

using namespace LinkMessages;

// Builds binary input from numbers. Zero bytes stay in, where a C string would end at the first
// one, and int values allow 0x80 and above without a narrowing error.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// Frames arbitrary text as kind 0, a message, without going through the message encoder. That is
// how broken or unknown JSON reaches the decoder in these tests.
std::string messageFrame(const std::string& json)
{
    return LinkFrame::frameBytes(0, json);
}

// A frame is a four-byte length with the high byte first, one kind byte and the body. The length
// counts the kind byte but not itself.
TEST(LinkFrame, EncodesPullAndChunksWithTheirLengths)
{
    const auto pull = LinkFrame{LinkMessage{Pull{}}}.encoded();
    ASSERT_TRUE(pull);
    // The JSON text is 12 bytes, so the length field says 13, or 0x0D, and the whole frame is 4 +
    // 13 = 17 bytes.
    EXPECT_EQ(pull->size(), 17u);
    EXPECT_EQ(pull->substr(0, 5), bytes({0, 0, 0, 0x0D, 0}));
    EXPECT_EQ(pull->substr(5), R"({"t":"pull"})");

    // The parentheses matter: they make 262,144 bytes of value 7, while braces would make a chunk
    // of two elements. The length is 262,145, or 0x00040001, and the kind is 1.
    const auto chunk = LinkFrame{LinkFrame::Chunk(262144, 7)}.encoded();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->size(), 262149u);
    EXPECT_EQ(chunk->substr(0, 5), bytes({0, 4, 0, 1, 1}));
}

// A stream delivers bytes in pieces of any size, so the decoder has to keep an unfinished frame
// between calls.
TEST(LinkFrame, DecoderCutsStreamsAtAnyBoundary)
{
    const std::string one = *LinkFrame{LinkMessage{Ping{1.5}}}.encoded();
    const std::string two = *LinkFrame{LinkFrame::Chunk{1, 2, 3}}.encoded();
    const std::string three = *LinkFrame{LinkMessage{Pull{}}}.encoded();

    LinkFrame::Decoder bytewise;
    std::vector<LinkFrame> got;
    for (std::size_t i = 0; i < one.size(); ++i) {
        auto result = bytewise.feed(one.data() + i, 1);
        ASSERT_FALSE(result.failure);
        // No frame may appear before its last byte has arrived, and then exactly one does.
        if (i + 1 < one.size()) {
            EXPECT_TRUE(result.frames.empty());
        }
        got.insert(got.end(), result.frames.begin(), result.frames.end());
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (LinkFrame{LinkMessage{Ping{1.5}}}));

    LinkFrame::Decoder decoder;
    // Two whole frames and three bytes of a third arrive in one piece. Three bytes don't even
    // complete the length field, so they stay buffered until the rest comes.
    auto first = decoder.feed(one + two + three.substr(0, 3));
    ASSERT_EQ(first.frames.size(), 2u);
    EXPECT_EQ(first.frames[1], (LinkFrame{LinkFrame::Chunk{1, 2, 3}}));
    EXPECT_EQ(decoder.buffered(), 3u);
    auto rest = decoder.feed(three.substr(3));
    ASSERT_EQ(rest.frames.size(), 1u);
    EXPECT_EQ(rest.frames[0], (LinkFrame{LinkMessage{Pull{}}}));
}

// Separates two outcomes. A message that can't be understood is dropped and reading goes on, while
// a bad length or kind fails the stream, since where the next frame starts can no longer be relied
// on.
TEST(LinkFrame, EdgeFramesFromTheTable)
{
    struct Case {
        const char* what;
        std::string input;
        std::size_t frames;
        std::optional<LinkFrame::Decoder::Failure> failure;
    };
    // Message names are case-sensitive, so "Pull" is an unknown name and not a request to pull.
    const std::string unknownT = messageFrame(R"({"t":"Pull"})");
    // The largest length is 0x00800000, which is 8 MiB including the kind byte: it waits for its
    // body, and one more is refused at once. Length 0 fails because it leaves no room for the kind
    // byte. When kind 2 turns up, the valid empty chunk before it in the same input is not
    // returned either.
    const Case cases[] = {
        {"empty chunk", bytes({0, 0, 0, 1, 1}), 1, std::nullopt},
        {"empty message dropped", bytes({0, 0, 0, 1, 0}), 0, std::nullopt},
        {"largest length waits", bytes({0, 0x80, 0, 0}), 0, std::nullopt},
        {"length above 8 MiB", bytes({0, 0x80, 0, 1}), 0, LinkFrame::Decoder::Failure::badLength},
        {"length 0", bytes({0, 0, 0, 0}), 0, LinkFrame::Decoder::Failure::badLength},
        {"kind 2 loses earlier frames", bytes({0, 0, 0, 1, 1}) + bytes({0, 0, 0, 1, 2}), 0,
         LinkFrame::Decoder::Failure::unknownKind},
        {"unknown name dropped, next kept", unknownT + messageFrame(R"({"t":"pull"})"), 1, std::nullopt},
        {"garbage JSON dropped", messageFrame("{not json") + messageFrame("[1,2]"), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new decoder for each row, so bytes still waiting or a failure can't carry over into
        // the next one.
        LinkFrame::Decoder decoder;
        const auto result = decoder.feed(c.input);
        EXPECT_EQ(result.frames.size(), c.frames) << c.what;
        EXPECT_EQ(result.failure, c.failure) << c.what;
    }
}

TEST(LinkFrame, LimitBeforeAdmissionRefusesLargeFrames)
{
    LinkFrame::Decoder decoder(64 * 1024);
    EXPECT_FALSE(decoder.feed(bytes({0, 1, 0, 0})).failure); // 65,536: allowed, waits
    // One byte over the limit, 65,537, is refused from the length field alone. No body has to
    // arrive or be stored first.
    LinkFrame::Decoder over(64 * 1024);
    EXPECT_EQ(over.feed(bytes({0, 1, 0, 1})).failure, LinkFrame::Decoder::Failure::badLength);
}

// The exact text counts here, not just its meaning: keys in alphabetical order, slashes escaped
// and whole doubles written with a decimal part, as in 2.0.
TEST(LinkMessage, WritesSortedKeysAndEscapedSlashes)
{
    // The initialiser follows the order of the struct, with share before session, while the text
    // is sorted by key. Swapping the two in the struct would compile and send them under each
    // other's name.
    EXPECT_EQ(encodeLinkMessage(Hello{1, "1.0", "Stage", "", "ab", "cd"}),
              R"({"app":"1.0","name":"Stage","pin":"","session":"cd","share":"ab","t":"hello","version":1})");
    EXPECT_EQ(encodeLinkMessage(Pong{1.5, 2.0}), R"({"t":"pong","t0":1.5,"t1":2.0})");
    EXPECT_EQ(encodeLinkMessage(FileEnd{"Media/a.wav"}), R"({"path":"Media\/a.wav","t":"fileEnd"})");
    EXPECT_EQ(encodeLinkMessage(TransferEnd{}), R"({"t":"transferEnd"})");
}

// JSON has no way to write NaN or infinity, and nlohmann::json would write null instead. A reader
// treating null as absent would then take a default for a real value, so the encoder returns
// nothing and so does the frame around it.
TEST(LinkMessage, NonFiniteNumbersAreRefusedNeverWrittenAsNull)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    LinkState state;
    state.position = nan;
    EXPECT_FALSE(encodeLinkMessage(State{state}));
    EXPECT_FALSE(encodeLinkMessage(Ping{std::numeric_limits<double>::infinity()}));
    const LinkFrame frame{LinkMessage{Pong{nan, 0}}};
    EXPECT_FALSE(frame.encoded());
}

TEST(LinkMessage, ReadingRulesFromTheTable)
{
    const Uuid id = *Uuid::parse("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
    // An expected value of nullopt means the text is refused as a whole and no half-filled message
    // comes out.
    struct Case {
        const char* json;
        std::optional<LinkMessage> expected;
    };
    // Missing texts are read as empty, and so is a null reason, but a hello needs its version and
    // a welcome its show. A value of the wrong kind refuses the message instead of being
    // converted, so "1" is no version and 1.5 no size. Unknown keys are ignored, which lets a
    // newer peer add some. Ids may be in lower case, and 3000000000 checks that a size is not cut
    // to 32 signed bits.
    const Case cases[] = {
        {R"({"t":"hello","version":1})", Hello{1, "", "", "", "", ""}},
        {R"({"t":"hello","app":"x"})", std::nullopt},
        {R"({"t":"hello","version":"1"})", std::nullopt},
        {R"({"t":"denied"})", Denied{""}},
        {R"({"t":"transferFailed","reason":null})", TransferFailed{""}},
        {R"({"t":"welcome","version":1})", std::nullopt},
        {R"({"t":"welcome","version":1,"show":{}})", Welcome{1, "", "", {}}},
        {R"({"t":"Pull"})", std::nullopt},
        {R"({"t":"fired","id":"0a1b2c3d-4e5f-4071-8293-a4b5c6d7e8f9"})", Fired{id}},
        {R"({"t":"fired","id":"1234"})", std::nullopt},
        {R"({"t":"fileBegin","path":"a","size":1.5})", std::nullopt},
        {R"({"t":"fileBegin","path":"a","size":3000000000})", FileBegin{"a", 3000000000}},
        {R"({"t":"ping","t0":"1.0"})", std::nullopt},
        {R"({"t":"ping","t0":2,"extra":true})", Ping{2}},
        {R"({"t":"state","state":{"playing":"yes"}})", std::nullopt},
        {R"({"t":"want","paths":["a","b"]})", Want{{"a", "b"}}},
        {R"({"t":"want","paths":[1]})", std::nullopt},
        {R"({"t":"proof","tag":"00"})", Proof{"00"}},
        {R"({"t":7})", std::nullopt},
        {R"(["t","pull"])", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeLinkMessage(c.json), c.expected) << c.json;
}

// Writes each message in the list and reads it back. A new message type is covered only once it is
// added to that list.
TEST(LinkMessage, EveryCaseReadsBackEqual)
{
    LinkShowSignature signature;
    signature.showName = "Tour/2026";
    signature.cues.push_back({Uuid::random(), "Intro", std::string(64, 'a'), std::string(64, 'b')});
    LinkState state;
    state.mainTime = 12.5;
    state.cueID = Uuid::random();
    state.fadingOut = 0.25;
    // False is not the same as absent for this field: a default state leaves it out when written,
    // so false has to survive the trip as a value of its own.
    state.guideOn = false;
    state.announcesTriggers = true;
    BackupManifest manifest;
    manifest.appVersion = "1.2";
    // 2026-01-01 00:00 UTC in Unix seconds. The wire counts from 2001-01-01, which is 978,307,200
    // s later than 1970, so 1767225600 becomes the 788918400.0 looked for at the end.
    manifest.createdAt = std::chrono::sys_seconds(std::chrono::seconds(1767225600));
    manifest.show = {"Show.bv", 100, std::string(64, 'c'), false};
    manifest.files = {{"Media/a.wav", 5, std::string(64, 'd'), true}};
    const std::vector<LinkMessage> all = {Hello{1, "1.0", "Booth", "", "aa", "bb"},
                                          Welcome{1, "1.0", "Stage", signature},
                                          Denied{"No"},
                                          Ping{0.25},
                                          Pong{0.25, 900.5},
                                          State{state},
                                          Fired{Uuid::random()},
                                          ShowSignature{signature},
                                          TransferBegin{manifest, "Tour"},
                                          Want{{"Media/a.wav"}},
                                          FileBegin{"Media/a.wav", 5},
                                          FileEnd{"Media/a.wav"},
                                          Ack{5},
                                          TransferFailed{"x"},
                                          Pull{},
                                          TransferEnd{},
                                          Challenge{"01"},
                                          Proof{"03"}};
    for (const auto& message : all) {
        const auto text = encodeLinkMessage(message);
        ASSERT_TRUE(text) << linkMessageName(message);
        EXPECT_EQ(decodeLinkMessage(*text), message) << *text;
    }
    // The manifest's date travels as seconds since 2001-01-01.
    const auto text = *encodeLinkMessage(TransferBegin{manifest, "Tour"});
    // Looks at the text itself, because a wrong epoch used for both writing and reading would
    // cancel out in the comparison above.
    EXPECT_NE(text.find(R"("createdAt":788918400.0)"), std::string::npos) << text;
}

TEST(LinkMessage, PeerTextsArePlainAndShort)
{
    // Newline, tab, escape and delete are removed. The "[31m" after the escape stays, as it is
    // ordinary text once the escape character is gone.
    EXPECT_EQ(peerText("Stage\n\t\x1b[31mLeft\x7f"), "Stage[31mLeft");
    // The accented letter is kept, while U+0085, a control character of two bytes in UTF-8, is
    // removed whole. Dropping single bytes here would leave broken UTF-8.
    EXPECT_EQ(peerText("caf\xc3\xa9 \xc2\x85x"), "caf\xc3\xa9 x");
    EXPECT_EQ(peerText(std::string(300, 'a')).size(), 256u);
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xc3\xa9";
    // The limit is 256 characters, not bytes. 300 letters of two bytes each are cut to 256 of
    // them, which is 512 bytes, and no letter is split.
    EXPECT_EQ(peerText(wide).size(), 512u);
}

TEST(LinkState, ReadsDefaultsAndWritesOnlyPresentFields)
{
    EXPECT_EQ(LinkState::fromJson(nlohmann::json::object()), LinkState{});
    // Null reads like a missing key, both for a plain number and for an optional id.
    EXPECT_EQ(LinkState::fromJson(nlohmann::json::parse(R"({"position":null,"cueID":null})")), LinkState{});
    const auto written = LinkState{}.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    // These seven keys are written even for a default state. The optional fields appear only when
    // they hold a value.
    EXPECT_EQ(keys, (std::vector<std::string>{"clickOn", "exitCueLoop", "exitLoop", "inPreRoll", "mainTime", "playing",
                                              "position"}));
    // A value of the wrong kind throws instead of falling back to the default, unlike null.
    EXPECT_THROW(LinkState::fromJson(nlohmann::json::parse(R"({"cueID":5})")), json::DecodeError);
}

// The main writes its states without the general encoder; the bytes must be the ones it would
// write, numbers in their shortest exact form, absent fields left out, non-finite ones refused.
TEST(LinkState, StateFramesAreTheGeneralEncodersBytes)
{
    const Uuid a = Uuid::parse("0D1A2B3C-4D5E-6F70-8192-A3B4C5D6E7F8").value();
    const Uuid b = Uuid::parse("FFFFFFFF-0000-4000-8000-000000000001").value();
    // Fills the optional fields so that their keys and their order in the output are compared as
    // well. The numbers are awkward on purpose: -0.0 has to keep its sign, and 1e21 and 1e-7 test
    // when the exponent form is used.
    LinkState full;
    full.mainTime = 46025.766601234;
    full.cueID = a;
    full.titleID = b;
    full.playing = true;
    full.inPreRoll = true;
    full.preRollRemaining = 1.5;
    full.position = -0.0;
    full.jumpAt = 1e21;
    full.jumpTo = 3.0;
    full.exitLoop = true;
    full.exitCueLoop = true;
    full.clickOn = true;
    full.guideOn = false;
    full.fadingOut = 1e-7;
    full.setlistID = b;
    full.preselectedID = a;
    full.announcesTriggers = true;
    // 0.1 + 0.2 needs 17 digits to read back exactly, and 5e-324 is the smallest positive double.
    // Both would show a writer that rounds or uses a fixed number of digits.
    LinkState odd;
    odd.position = 0.1 + 0.2;
    odd.mainTime = -123456.789;
    odd.guideOn = true;
    odd.jumpAt = 5e-324;
    std::vector<LinkState> states{LinkState{}, full, odd};
    for (const auto& s : states) {
        const auto expected = LinkFrame{LinkMessage{State{s}}}.encoded();
        ASSERT_TRUE(expected);
        // A field added to the state has to be written by both encoders, in the same sorted place,
        // or this comparison fails once a state here sets it.
        EXPECT_EQ(LinkFrame::stateFrame(s), expected) << *expected;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The plain doubles and the optional ones below need separate loops, because one list can't
    // hold member pointers of different types.
    for (auto field : {&LinkState::mainTime, &LinkState::position}) {
        LinkState s = full;
        s.*field = inf;
        EXPECT_FALSE(LinkFrame::stateFrame(s));
    }
    // An optional field that is present but not a number must refuse the whole frame. Leaving it
    // out would tell the backup that the field is absent.
    for (auto field : {&LinkState::preRollRemaining, &LinkState::jumpAt, &LinkState::jumpTo, &LinkState::fadingOut}) {
        LinkState s = full;
        s.*field = nan;
        EXPECT_FALSE(LinkFrame::stateFrame(s));
        EXPECT_FALSE(LinkFrame{LinkMessage{State{s}}}.encoded());
    }
}

// The transport part leaves out what changes by itself while a show runs, so comparing two of them
// tells whether something was actually switched.
TEST(LinkState, TransportPartIgnoresRunningValuesOnly)
{
    LinkState a;
    a.mainTime = 1;
    a.fadingOut = 0.5;
    // Main time, position and the fade's remaining value all differ here, so the states are
    // unequal, yet their transport parts are the same.
    LinkState b = a;
    b.mainTime = 2;
    b.position = 3;
    b.fadingOut = 0.2;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.transportPart(), b.transportPart());
    // The value of a running fade is ignored, but not whether there is one: 0.5 against 0.2 is
    // equal, 0.5 against no fade is a change.
    LinkState c = a;
    c.fadingOut.reset();
    EXPECT_NE(a.transportPart(), c.transportPart());
    LinkState d = a;
    d.guideOn = false;
    EXPECT_NE(a.transportPart(), d.transportPart());
}

} // namespace
} // namespace brevant
