// The frame channel between the plug-in and its web view program: frames
// read from any descriptor, sizes from outside that claim more than arrives,
// and the writer that never holds its caller when the program stops reading.

#include "../ChildProcessPeer.h"

#include "editor/webview/FrameChannel.h"
#include "editor/webview/FrameWriter.h"
#include "support/DataFolderFixture.h"
#include "testsupport/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace frame_channel_test {

namespace {

// A connected pair of stream sockets; the writing end's send buffer is made
// small, so that one large frame fills it.
struct SocketPair
{
    SocketPair()
    {
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        const int bytes = 16 * 1024;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    ~SocketPair()
    {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int i)
    {
        if (fds[i] >= 0)
            ::close(fds[i]);
        fds[i] = -1;
    }
    int writing() const { return fds[0]; }
    int reading() const { return fds[1]; }

    int fds[2] = {-1, -1};
};

std::string sizes(std::uint32_t header, std::uint32_t body)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(header >> (8 * i));
        bytes[static_cast<std::size_t>(4 + i)] = static_cast<char>(body >> (8 * i));
    }
    return bytes;
}

std::vector<std::byte> bytesOf(const std::string& text)
{
    std::vector<std::byte> bytes(text.size());
    std::memcpy(bytes.data(), text.data(), text.size());
    return bytes;
}

// A frame written into a file reads back from it: any readable descriptor
// serves, and parts larger than one read step arrive whole.
TEST(FrameChannel, AFrameReadsBackFromAFile)
{
    const std::string header = R"({"type":"resource","id":3})";
    std::string body(200 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 31);
    const std::string encoded = QV::encodeFrame(header, body.data(), body.size());
    EXPECT_EQ(encoded, sizes(static_cast<std::uint32_t>(header.size()), static_cast<std::uint32_t>(body.size())) +
                           header + body);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(encoded.data(), 1, encoded.size(), file), encoded.size());
    std::fflush(file);
    std::rewind(file);
    QV::Frame frame;
    ASSERT_TRUE(QV::readFrame(::fileno(file), frame));
    EXPECT_EQ(frame.header, header);
    EXPECT_EQ(frame.body, bytesOf(body));
    EXPECT_FALSE(QV::readFrame(::fileno(file), frame)); // the end of the stream
    std::fclose(file);
}

// 8 bytes once made the reader allocate and zero the whole claimed size
// (up to 320 MiB) before a byte of it had arrived.
TEST(FrameChannel, SizesThatClaimMoreThanArrivesCostOnlyWhatArrived)
{
    const std::string claims[] = {
        sizes(QV::maxFrameHeaderBytes, QV::maxFrameBodyBytes),
        sizes(QV::maxFrameHeaderBytes, QV::maxFrameBodyBytes) + std::string(1000, '['),
        sizes(10, QV::maxFrameBodyBytes) + "{\"a\":\"b\"}x" + std::string(100, 'b'),
    };
    for (const auto& claim : claims) {
        SocketPair pair;
        ASSERT_TRUE(QV::writeAllBytes(pair.writing(), claim.data(), claim.size()));
        ::shutdown(pair.writing(), SHUT_WR);
        QV::Frame frame;
        const testsupport::ScopedAllocationCount count;
        EXPECT_FALSE(QV::readFrame(pair.reading(), frame));
        EXPECT_LT(count.bytes(), 1u << 20);
    }
}

TEST(FrameChannel, SizesAboveTheMaximumsAreRefusedUnread)
{
    for (const auto& claim :
         {sizes(QV::maxFrameHeaderBytes + 1, 0), sizes(2, QV::maxFrameBodyBytes + 1), sizes(0xffffffffu, 0)}) {
        SocketPair pair;
        const std::string bytes = claim + "{}";
        ASSERT_TRUE(QV::writeAllBytes(pair.writing(), bytes.data(), bytes.size()));
        QV::Frame frame;
        EXPECT_FALSE(QV::readFrame(pair.reading(), frame));
    }
    EXPECT_EQ(QV::encodeFrame(std::string(QV::maxFrameHeaderBytes + 1, ' ')), "");
}

// The frames a writer sends while nobody reads: the first fills the
// socket's buffer and stays counted while it waits, the queue takes what
// its limits allow, the rest is dropped; once the program reads, the
// queued frames arrive whole and in order.
TEST(FrameWriter, AProgramThatDoesNotReadNeverHoldsTheCaller)
{
    SocketPair pair;
    const std::string body(1 << 20, 'b');
    const std::size_t frameBytes = QV::encodeFrame("{\"n\":0}", body.data(), body.size()).size();
    const auto header = [](int n) { return "{\"n\":" + std::to_string(n) + "}"; };
    {
        QV::FrameWriter writer(pair.writing(), {4 * frameBytes, 100});
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(writer.post(header(n), body.data(), body.size()), QV::FrameWriter::Posted::queued) << n;
        for (int n = 4; n < 7; ++n)
            EXPECT_EQ(writer.post(header(n), body.data(), body.size()), QV::FrameWriter::Posted::queueFull) << n;

        QV::Frame frame;
        for (int n = 0; n < 4; ++n) {
            ASSERT_TRUE(QV::readFrame(pair.reading(), frame));
            EXPECT_EQ(frame.header, header(n));
            EXPECT_EQ(frame.body.size(), body.size());
        }
        EXPECT_EQ(writer.post(header(7)), QV::FrameWriter::Posted::queued);
        ASSERT_TRUE(QV::readFrame(pair.reading(), frame));
        EXPECT_EQ(frame.header, header(7));
        EXPECT_TRUE(frame.body.empty());
    }
}

TEST(FrameWriter, TheQueueHoldsAtMostItsNumberOfFrames)
{
    SocketPair pair;
    const std::string body(1 << 20, 'b');
    QV::FrameWriter writer(pair.writing(), {64u << 20, 3});
    EXPECT_EQ(writer.post("{}", body.data(), body.size()), QV::FrameWriter::Posted::queued); // fills the socket
    EXPECT_EQ(writer.post("{}"), QV::FrameWriter::Posted::queued);
    EXPECT_EQ(writer.post("{}"), QV::FrameWriter::Posted::queued);
    EXPECT_EQ(writer.post("{}"), QV::FrameWriter::Posted::queueFull);
    EXPECT_EQ(writer.post(std::string(QV::maxFrameHeaderBytes + 1, ' ')), QV::FrameWriter::Posted::tooLarge);
}

// Destroying the writer while a frame waits for the program ends the wait.
TEST(FrameWriter, DestroyingTheWriterEndsAWriteInProgress)
{
    SocketPair pair;
    const std::string body(1 << 20, 'b');
    auto writer = std::make_unique<QV::FrameWriter>(pair.writing());
    EXPECT_EQ(writer->post("{}", body.data(), body.size()), QV::FrameWriter::Posted::queued);
    EXPECT_EQ(writer->post("{}"), QV::FrameWriter::Posted::queued);
    writer.reset();
}

TEST(FrameWriter, AfterTheProgramHasGoneFramesAreDroppedAsClosed)
{
    SocketPair pair;
    QV::FrameWriter writer(pair.writing());
    pair.closeEnd(1);
    auto posted = QV::FrameWriter::Posted::queued;
    // The writer learns of the closed end when it next writes.
    for (int attempt = 0; attempt < 10000 && posted != QV::FrameWriter::Posted::closed; ++attempt) {
        posted = writer.post("{}");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(posted, QV::FrameWriter::Posted::closed);
}

// The peer that sends the page its events: with the program stopped, the
// message thread goes on and the log says once that frames are dropped, and
// how many once the program reads again.
TEST(ChildProcessWebViewPeerFrames, AStoppedProgramCostsDroppedFramesNotTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testsupport::TestDataFolder folder(true);
    folder.log.start(folder.dataFolder);
    const auto scope = folder.scope();
    SocketPair pair;
    const int reading = pair.reading();
    {
        QV::ChildProcessWebViewPeer peer({});
        PRT::TestPeer<QV::ChildProcessWebViewPeer>::attach(peer, pair.writing());
        pair.fds[0] = -1; // the peer closes it

        // The writer's queue takes 4096 frames, one of them the large one in
        // the socket.
        peer.sendToPage(juce::String::repeatedString("x", 1 << 20));
        for (int i = 1; i < 4096; ++i)
            peer.sendToPage("{\"i\":" + juce::String(i) + "}");
        for (int i = 0; i < 10; ++i)
            peer.sendToPage("{\"dropped\":" + juce::String(i) + "}");
        EXPECT_EQ(testsupport::countOccurrences(folder.logText(),
                                                "web view program is not reading: frames to it are dropped"),
                  1);

        QV::Frame frame;
        for (int i = 0; i < 4096; ++i)
            ASSERT_TRUE(QV::readFrame(reading, frame)) << i;
        EXPECT_EQ(frame.header, R"({"type": "page", "text": "{\"i\":4095}"})");
        peer.sendToPage("{\"again\":1}");
        ASSERT_TRUE(QV::readFrame(reading, frame));
        EXPECT_EQ(frame.header, R"({"type": "page", "text": "{\"again\":1}"})");
        EXPECT_EQ(testsupport::countOccurrences(folder.logText(),
                                                "web view program reads again; 10 frames to it were dropped"),
                  1);
    }
}

} // namespace

} // namespace frame_channel_test
