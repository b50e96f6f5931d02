// mirabex's channel engine: the CP's AT channels, the reader thread that
// matches their lines to the command waiting on each channel, the command
// sender and the per-channel command queues whose workers alone may send.
#ifndef MIRABEX_ATCHANNEL_H
#define MIRABEX_ATCHANNEL_H

#include <cstddef>
#include <string>
#include <vector>

namespace mirabex {

enum AtResponseType {
    kNoResult = 0,
    kNumeric = 1,
    kSingleLine = 2,
    kMultiLine = 3,
};

// at_send_command_full results.
enum {
    kAtOk = 0,
    kAtWriteError = -1,
    kAtPending = -2,
    kAtClosed = -3,
    kAtTimeout = -4,
    kAtNotQueueThread = -5,
};

struct AtResponse {
    int success = 0;  // 1 for "OK" or an accepted "CONNECT", 0 for an error line
    bool hasFinal = false;
    std::string finalResponse;
    std::vector<std::string> intermediates;  // in arrival order
};

void at_response_free(AtResponse *response);

constexpr int kMaxChannels = 3;
constexpr size_t kLineBufferSize = 4096;

struct ChannelTableRow {
    const char *device;
    const char *queueName;
    struct CommandQueue *queue;
};

// The SIM option picks the table: three channels for the first SIM, two
// for the second.
void at_select_channel_table(bool secondSim);
int at_channel_count();
const ChannelTableRow &at_channel_row(int index);

// ---- Queues -----------------------------------------------------------------

using WorkFunction = void (*)(void *argument);
struct CommandQueue;

// Starts a detached worker named after the queue; its thread carries the
// channel index and the default time-out.
CommandQueue *createCommandQueue(const char *name, int channel, int defaultTimeoutMs);
void postCommand(CommandQueue *queue, WorkFunction function, void *argument);
CommandQueue *getChannelQueue(int index);

// ---- Sending ----------------------------------------------------------------

// Sends command (a carriage return is added) on the calling queue worker's
// channel and waits for its final line. pdu only sets the prompt flag.
// prefix null: no prefix. timeoutMs 0: the queue's default.
int at_send_command_full(const char *command, int type, const char *prefix, const char *pdu, long timeoutMs,
                         AtResponse **response);
int at_send_command_multiline(const char *command, const char *prefix, AtResponse **response, long timeoutMs);

// ---- Unsolicited lines --------------------------------------------------------

using BroadcastSink = void (*)(const char *line);
// Where handleUnsolicited sends lines: the "embmsd" clients and the
// "atil"/"atil2" clients (null: no such server).
void at_set_broadcast_sinks(BroadcastSink embmsd, BroadcastSink atil);
void handleUnsolicited(int channel, const char *line);
void onUnsolicited(const char *line, const char *pdu);

// ---- Start ------------------------------------------------------------------

// The channel records and one queue per table row (default time-out
// 10000 ms). Then at_start_main_loop opens the channels and keeps them open.
void at_channels_init();
void at_create_queues();
void at_start_main_loop();

// ---- Line handling (pure, also for the fuzz target) -------------------------

// The channel's input: data_[0, length) with a read cursor.
struct LineBuffer {
    char data[kLineBufferSize + 1];
    size_t length = 0;
    size_t cursor = 0;
};
// The next complete line at the cursor (line ends skipped first; a final
// "> " is the short-message prompt). False when only a partial line is
// left, which stays for the next read.
bool at_readline(LineBuffer *buffer, std::string *line);
// Moves unread text to the start; empties a full buffer without a line
// end. Returns the free space.
size_t at_buffer_compact(LineBuffer *buffer);

struct PendingCommand {
    int type = kNoResult;
    bool hasPrefix = false;
    std::string prefix;
    bool pduPrompt = false;
    size_t intermediates = 0;
};

enum LineClass {
    kLineUnsolicited,
    kLineFinalSuccess,
    kLineFinalError,
    kLineIntermediate,
    kLinePromptTaken,
    kLineUnsupportedType,  // logged, then unsolicited
};
// What a line means on channel for the pending command.
LineClass at_classify_line(int channel, const PendingCommand &pending, const std::string &line);
bool at_is_sms_prefix(const std::string &line);
bool at_is_forwarded_prefix(const std::string &line);
bool at_is_final_error(const std::string &line);

}  // namespace mirabex

#endif
