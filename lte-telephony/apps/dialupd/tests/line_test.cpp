// The AT line buffers: where lines end in each mode, what stays pending,
// and the discard of a line that fills the buffer without ending.
#include "modem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void fill(ChannelBuffer *c, const std::string &bytes)
{
    channel_reset(c, -1);
    std::memcpy(c->buffer, bytes.data(), bytes.size());
    c->writePos = bytes.size();
}

std::vector<std::string> all_lines(ChannelBuffer *c, int commandMode)
{
    std::vector<std::string> out;
    while (const char *l = read_line(c, commandMode))
        out.emplace_back(l, c->lineLength);
    return out;
}

struct LineCase {
    const char *name;
    std::string bytes;
    int commandMode;
    std::vector<std::string> lines;
    std::string pending;
};

TEST(ReadLine, SplitsAtTerminatorsAndKeepsLineEnds)
{
    const std::vector<LineCase> cases = {
        {"reply keeps its line ends", "\r\nOK\r\n", 0, {"\r\nOK\r\n"}, ""},
        {"two replies", "\r\nCONNECT\r\n\r\nOK\r\n", 0, {"\r\nCONNECT\r\n", "\r\nOK\r\n"}, ""},
        {"command with CR LF", "AT\r\nATI\r", 1, {"AT\r\n", "ATI\r"}, ""},
        {"LF terminator alone", "AT\nATI\n", 1, {"AT\n", "ATI\n"}, ""},
        {"Ctrl-Z ends a command line", std::string("AT+CMGS=1\x1A" "AT\r"), 1,
         {"AT+CMGS=1\x1A", "AT\r"}, ""},
        {"ESC ends a command line", std::string("ABC\x1B"), 1, {"ABC\x1B"}, ""},
        {"Ctrl-Z is no terminator in replies", std::string("> \x1A"), 0, {}, std::string("> \x1A")},
        {"partial line stays", "AT\rATD", 1, {"AT\r"}, "ATD"},
        {"only line ends stay pending", "\r\n\r\n", 0, {}, "\r\n\r\n"},
        {"leading line ends belong to the next line", "\r\n\r\nAT\r", 1, {"\r\n\r\nAT\r"}, ""},
        {"CR then LF in the next chunk", "AT\r", 1, {"AT\r"}, ""},
        {"NUL bytes are line content", std::string("A\0B\r", 4), 1, {std::string("A\0B\r", 4)}, ""},
    };
    for (const LineCase &c : cases) {
        ChannelBuffer buffer;
        fill(&buffer, c.bytes);
        EXPECT_EQ(all_lines(&buffer, c.commandMode), c.lines) << c.name;
        EXPECT_EQ(std::string(buffer.buffer + buffer.readPos, buffer.writePos - buffer.readPos), c.pending) << c.name;
    }
}

TEST(ReadLine, NeverScansPastTheData)
{
    ChannelBuffer buffer;
    fill(&buffer, std::string(kChannelBufferSize, 'A'));
    EXPECT_EQ(read_line(&buffer, 1), nullptr);
    fill(&buffer, std::string(kChannelBufferSize - 1, 'A') + "\r");
    ASSERT_NE(read_line(&buffer, 1), nullptr);
    EXPECT_EQ(buffer.lineLength, kChannelBufferSize);
}

class ReadChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(fds_), 0);
        channel_reset(&channel_, fds_[0]);
    }
    void TearDown() override
    {
        close(fds_[0]);
        close(fds_[1]);
    }
    void put(const std::string &bytes) { ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    int fds_[2] = {-1, -1};
    ChannelBuffer channel_;
};

TEST_F(ReadChannel, PendingBytesMoveToTheStartAndTheRestIsZero)
{
    put("AT\rATD");
    ASSERT_EQ(read_channel(&channel_), 6);
    ASSERT_NE(read_line(&channel_, 1), nullptr);
    put("T*99***1#\r");
    ASSERT_EQ(read_channel(&channel_), 10);
    EXPECT_EQ(channel_.readPos, 0u);
    const char *line = read_line(&channel_, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line, channel_.lineLength), "ATDT*99***1#\r");
    for (size_t i = channel_.writePos; i < kChannelBufferSize; ++i)
        ASSERT_EQ(channel_.buffer[i], 0) << i;
}

TEST_F(ReadChannel, ALineThatFillsTheBufferIsDiscarded)
{
    put(std::string(kChannelBufferSize, 'A'));
    ASSERT_EQ(read_channel(&channel_), int(kChannelBufferSize));
    EXPECT_EQ(read_line(&channel_, 1), nullptr);
    put("AT\r");
    ASSERT_EQ(read_channel(&channel_), 3);
    const char *line = read_line(&channel_, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line, channel_.lineLength), "AT\r");
}

TEST_F(ReadChannel, ALongLineThatEndsInTimeIsKept)
{
    const std::string text = std::string(kChannelBufferSize - 1, 'B') + "\r";
    put(text.substr(0, 600));
    ASSERT_EQ(read_channel(&channel_), 600);
    EXPECT_EQ(read_line(&channel_, 1), nullptr);
    put(text.substr(600));
    ASSERT_EQ(read_channel(&channel_), int(text.size() - 600));
    const char *line = read_line(&channel_, 1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line, channel_.lineLength), text);
}

}  // namespace
