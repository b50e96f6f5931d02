// The channel engine: channel table and records, mainLoop (open and
// re-open), the reader thread, the command sender and the command queues.
#include "atchannel.h"

#include "dip.h"

#include <devsim/devsim.h>
#include <voss/voss.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace mirabex {

struct CommandQueue {
    std::mutex lock;
    std::condition_variable cond;
    std::deque<std::pair<WorkFunction, void *>> fifo;
    char name[16];
    int channel;
    int timeoutMs;
};

namespace {

ChannelTableRow g_sim1Table[] = {
    {"/dev/mdmc_atsol0", "solicited ch", nullptr},
    {"/dev/mdmc_atunsol0", "unsolicited ch", nullptr},
    {"/dev/mdmc_at0_1", "embms ch", nullptr},
};
ChannelTableRow g_sim2Table[] = {
    {"/dev/mdmc_atsol1", "solicited ch", nullptr},
    {"/dev/mdmc_atunsol1", "unsolicited ch", nullptr},
};
ChannelTableRow *g_table = g_sim1Table;
int g_channelCount = 3;

struct AtChannel {
    int index = 0;
    int fd = -1;
    std::mutex lock;
    std::condition_variable cond;
    PendingCommand pending;
    AtResponse *response = nullptr;  // the pending command's, none when idle
    LineBuffer buffer;               // the reader's alone
    int timeouts = 0;
};
// Process-wide and never destroyed: the detached threads use them until
// the process ends.
AtChannel *const g_channels = new AtChannel[kMaxChannels];

using UnsolicitedHandler = void (*)(const char *line, const char *pdu);
using ReaderClosedHandler = void (*)();

std::atomic<bool> g_closing{false};
struct ReaderClosedState {
    std::mutex lock;
    std::condition_variable cond;
    bool closed = false;
};
ReaderClosedState &g_readerClosed = *new ReaderClosedState;
std::atomic<UnsolicitedHandler> g_unsolicitedHandler{nullptr};
std::atomic<ReaderClosedHandler> g_readerClosedHandler{nullptr};
std::atomic<BroadcastSink> g_embmsdSink{nullptr};
std::atomic<BroadcastSink> g_atilSink{nullptr};

struct ThreadRecord {
    const char *name;
    int channel;  // -1: not a queue worker
    int timeoutMs;
};
thread_local ThreadRecord t_record{"", -1, 0};

const char *const kFinalErrors[] = {"ERROR", "+CMS ERROR:", "+CME ERROR:", "NO ANSWER", "NO DIALTONE"};
const char *const kForwarded[] = {"+CRING:", "RING",   "NO CARRIER", "+CCWA:", "+CSSI:",  "+CSSU:",
                                  "+CUSD:",  "+CGEV:", "+CLIP:",     "+CNAP:", "CONNECT"};
const char *const kSmsPrefixes[] = {"+CMT:", "+CDS:", "+CBM:"};

struct UnsolicitedRow {
    const char *prefix;
    UnsolicitedHandler handler;
};
const UnsolicitedRow kUnsolicitedTable[] = {{"+DIP:", postDipIndication}};

bool starts_with(const std::string &line, const char *prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

bool starts_with_nocase(const std::string &line, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    return line.size() >= n && strncasecmp(line.c_str(), prefix, n) == 0;
}

void name_thread(const char *name)
{
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%s", name);
    pthread_setname_np(pthread_self(), shortName);
}

bool start_detached(void *(*body)(void *), void *argument)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, body, argument);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        errno = rc;
    return rc == 0;
}

// ---- Queues ---------------------------------------------------------------------

void *commandQueueLoop(void *argument)
{
    CommandQueue *queue = static_cast<CommandQueue *>(argument);
    t_record = {queue->name, queue->channel, queue->timeoutMs};
    name_thread(queue->name);
    for (;;) {
        std::pair<WorkFunction, void *> item;
        {
            std::unique_lock<std::mutex> hold(queue->lock);
            queue->cond.wait(hold, [&] { return !queue->fifo.empty(); });
            item = queue->fifo.front();
            queue->fifo.pop_front();
        }
        item.first(item.second);
    }
    return nullptr;
}

// ---- Reader ---------------------------------------------------------------------

ssize_t readChannel(AtChannel &channel)
{
    LineBuffer &b = channel.buffer;
    if (b.cursor < b.length)
        kavren_log(VOSS_LOG_DEBUG, "%s ATBufferCur not empty, start at %d: %s", "readChannel", int(b.cursor),
                   b.data + b.cursor);
    const bool full = b.cursor == 0 && b.length >= kLineBufferSize;
    const size_t room = at_buffer_compact(&b);
    if (full)
        kavren_log(VOSS_LOG_ERROR, "ERROR: Input line exceeded buffer\n");
    ssize_t n;
    do
        n = read(channel.fd, b.data + b.length, room);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
        b.length += size_t(n);
        b.data[b.length] = '\0';
    } else if (n == 0) {
        kavren_log(VOSS_LOG_ERROR, "atchannel: EOF reached");
    } else {
        kavren_log(VOSS_LOG_ERROR, "atchannel: read error %s", strerror(errno));
    }
    return n;
}

void finish_command(AtChannel &channel, int success, const std::string &line)
{
    channel.response->success = success;
    channel.response->finalResponse = line;
    channel.response->hasFinal = true;
    channel.cond.notify_all();
}

// One line of a channel; false sends the reader to the close path.
bool handle_line(AtChannel &channel, const std::string &line)
{
    kavren_log(VOSS_LOG_DEBUG, "<<====[Recv AT cmd][%d] %s", channel.index, line.c_str());
    if (at_is_sms_prefix(line)) {
        std::string pdu;
        while (!at_readline(&channel.buffer, &pdu))
            if (readChannel(channel) <= 0)
                return false;
        kavren_log(VOSS_LOG_DEBUG, "<<====[Recv SMS PDU][%d] %s", channel.index, pdu.c_str());
        // Short messages go to the handler table only; no client gets them.
        const UnsolicitedHandler handler = g_unsolicitedHandler.load();
        if (channel.index == 1 && handler)
            handler(line.c_str(), pdu.c_str());
        return true;
    }
    std::lock_guard<std::mutex> hold(channel.lock);
    // A line after the final one of the pending command belongs to none.
    if (!channel.response || channel.response->hasFinal) {
        handleUnsolicited(channel.index, line.c_str());
        return true;
    }
    switch (at_classify_line(channel.index, channel.pending, line)) {
    case kLineFinalSuccess: finish_command(channel, 1, line); break;
    case kLineFinalError: finish_command(channel, 0, line); break;
    case kLineIntermediate:
        channel.response->intermediates.push_back(line);
        channel.pending.intermediates++;
        break;
    case kLinePromptTaken: channel.pending.pduPrompt = false; break;
    case kLineUnsupportedType:
        kavren_log(VOSS_LOG_ERROR, "Unsupported AT command type %d\n", channel.pending.type);
        handleUnsolicited(channel.index, line.c_str());
        break;
    case kLineUnsolicited: handleUnsolicited(channel.index, line.c_str()); break;
    }
    return true;
}

void close_path()
{
    const ReaderClosedHandler handler = g_readerClosedHandler.load();
    if (!handler || g_closing.load())
        return;
    g_closing.store(true);
    for (int i = 0; i < g_channelCount; ++i) {
        AtChannel &channel = g_channels[i];
        std::lock_guard<std::mutex> hold(channel.lock);
        if (channel.fd >= 0)
            devsim_close(channel.fd);
        channel.fd = -1;
        channel.cond.notify_all();
    }
    handler();
}

void *readerLoop(void *)
{
    name_thread("at-reader-loop");
    for (;;) {
        pollfd fds[kMaxChannels];
        bool allOpen = true;
        for (int i = 0; i < g_channelCount; ++i) {
            std::lock_guard<std::mutex> hold(g_channels[i].lock);
            fds[i] = {g_channels[i].fd, POLLIN, 0};
            allOpen = allOpen && fds[i].fd >= 0;
        }
        if (!allOpen)
            break;
        if (poll(fds, nfds_t(g_channelCount), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        bool failed = false;
        for (int i = 0; i < g_channelCount && !failed; ++i) {
            if (!fds[i].revents)
                continue;
            AtChannel &channel = g_channels[i];
            if (readChannel(channel) <= 0) {
                failed = true;
                break;
            }
            std::string line;
            while (!failed && at_readline(&channel.buffer, &line))
                failed = !handle_line(channel, line);
        }
        if (failed)
            break;
    }
    close_path();
    return nullptr;
}

int at_open(UnsolicitedHandler handler)
{
    g_unsolicitedHandler.store(handler);
    g_closing.store(false);
    if (!start_detached(readerLoop, nullptr)) {
        perror("pthread_create");
        return -1;
    }
    return 0;
}

void onATReaderClosed()
{
    kavren_log(VOSS_LOG_DEBUG, "onATReaderClosed");
    std::lock_guard<std::mutex> hold(g_readerClosed.lock);
    g_readerClosed.closed = true;
    g_readerClosed.cond.notify_all();
}

// ---- mainLoop -------------------------------------------------------------------

void apply_tty_settings(int fd)
{
    devsim_tcflush(fd, TCIFLUSH);
    termios t;
    if (devsim_tcgetattr(fd, &t) != 0)
        std::memset(&t, 0, sizeof t);
    t.c_iflag = IGNPAR;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CS8 | CREAD | CLOCAL | CRTSCTS;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VERASE] = 8;
    t.c_cc[VEOF] = 4;
    t.c_cc[VEOL] = '\r';
    devsim_tcsetattr(fd, TCSANOW, &t);
}

void open_channel(int index)
{
    const char *device = g_table[index].device;
    int fd;
    while ((fd = devsim_open(device, O_RDWR | O_NOCTTY)) < 0) {
        kavren_log(VOSS_LOG_ERROR, "AT channel [%d] open error, ttyName:%s, errno:%s, try again", index, device,
                   strerror(errno));
        sleep(1);
    }
    for (;;) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
            break;
        kavren_log(VOSS_LOG_ERROR, "%s: AT channel fcntl error, errno: %s, try again", "openAtChannel",
                   strerror(errno));
        sleep(1);
    }
    apply_tty_settings(fd);
    for (;;) {
        const int status = devsim_ioctl(fd, DEVSIM_CP_STATUS_IOCTL, nullptr);
        kavren_log(VOSS_LOG_DEBUG, "%s: polling modem status:%d\n", "at_channel_struct_open", status);
        if (status == 4)
            break;
        sleep(1);
    }
    AtChannel &channel = g_channels[index];
    std::lock_guard<std::mutex> hold(channel.lock);
    channel.index = index;
    channel.fd = fd;
    channel.pending = PendingCommand();
    channel.buffer.length = 0;
    channel.buffer.cursor = 0;
    channel.buffer.data[0] = '\0';
    channel.timeouts = 0;
}

void *mainLoop(void *)
{
    name_thread("mainLoop");
    kavren_log(VOSS_LOG_DEBUG, "entering mainLoop()");
    g_readerClosedHandler.store(onATReaderClosed);
    for (;;) {
        for (int i = 0; i < g_channelCount; ++i)
            open_channel(i);
        {
            std::lock_guard<std::mutex> hold(g_readerClosed.lock);
            g_readerClosed.closed = false;
        }
        if (at_open(onUnsolicited) < 0)
            kavren_log(VOSS_LOG_ERROR, "AT init error %d \n", -1);
        sleep(1);
        kavren_log(VOSS_LOG_NOTICE, "start Waitting close");
        {
            std::unique_lock<std::mutex> hold(g_readerClosed.lock);
            g_readerClosed.cond.wait(hold, [] { return g_readerClosed.closed; });
        }
        kavren_log(VOSS_LOG_NOTICE, "Re-opening after close");
    }
    return nullptr;
}

bool write_whole(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

void at_response_free(AtResponse *response)
{
    delete response;
}

void at_select_channel_table(bool secondSim)
{
    g_table = secondSim ? g_sim2Table : g_sim1Table;
    g_channelCount = secondSim ? 2 : 3;
}

int at_channel_count()
{
    return g_channelCount;
}

const ChannelTableRow &at_channel_row(int index)
{
    return g_table[index];
}

CommandQueue *createCommandQueue(const char *name, int channel, int defaultTimeoutMs)
{
    CommandQueue *queue = new CommandQueue;
    std::snprintf(queue->name, sizeof queue->name, "%s", name);
    queue->channel = channel;
    queue->timeoutMs = defaultTimeoutMs;
    if (!start_detached(commandQueueLoop, queue)) {
        kavren_log(VOSS_LOG_ERROR, "%s: cannot start the worker: %s", name, strerror(errno));
        delete queue;
        return nullptr;
    }
    return queue;
}

void postCommand(CommandQueue *queue, WorkFunction function, void *argument)
{
    if (!queue || !function)
        return;
    std::lock_guard<std::mutex> hold(queue->lock);
    queue->fifo.emplace_back(function, argument);
    queue->cond.notify_one();
}

CommandQueue *getChannelQueue(int index)
{
    if (index < 0 || index >= g_channelCount)
        return nullptr;
    return g_table[index].queue;
}

int at_send_command_full(const char *command, int type, const char *prefix, const char *pdu, long timeoutMs,
                         AtResponse **response)
{
    if (response)
        *response = nullptr;
    const ThreadRecord record = t_record;
    if (record.channel < 0 || record.channel >= g_channelCount) {
        kavren_log(VOSS_LOG_ERROR, "not send at command in a queue thread");
        return kAtNotQueueThread;
    }
    if (!command)
        return kAtWriteError;
    if (timeoutMs == 0)
        timeoutMs = record.timeoutMs;
    AtChannel &channel = g_channels[record.channel];
    std::unique_lock<std::mutex> hold(channel.lock);
    if (channel.fd < 0 || g_closing.load())
        return kAtClosed;
    if (channel.response) {
        kavren_log(VOSS_LOG_ERROR, "%s: at error command pending", "at_send_command_full_nolock");
        return kAtPending;
    }
    kavren_log(VOSS_LOG_DEBUG, "===>>[Send AT cmd][%d] %s", channel.index, command);
    if (!write_whole(channel.fd, std::string(command) + '\r'))
        return kAtWriteError;
    channel.pending = PendingCommand();
    channel.pending.type = type;
    channel.pending.hasPrefix = prefix != nullptr;
    channel.pending.prefix = prefix ? prefix : "";
    channel.pending.pduPrompt = pdu != nullptr;
    channel.response = new AtResponse;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    const bool done = channel.cond.wait_until(hold, deadline, [&] {
        return channel.response->hasFinal || g_closing.load();
    });
    AtResponse *r = channel.response;
    channel.response = nullptr;
    channel.pending = PendingCommand();
    if (!done) {
        delete r;
        channel.timeouts++;
        kavren_log(VOSS_LOG_ERROR, "%s: at timeout, count = %d", "at_send_command_full", channel.timeouts);
        return kAtTimeout;
    }
    const int result = g_closing.load() ? kAtClosed : kAtOk;
    if (response)
        *response = r;
    else
        delete r;
    return result;
}

int at_send_command_multiline(const char *command, const char *prefix, AtResponse **response, long timeoutMs)
{
    return at_send_command_full(command, kMultiLine, prefix, nullptr, timeoutMs, response);
}

void at_set_broadcast_sinks(BroadcastSink embmsd, BroadcastSink atil)
{
    g_embmsdSink.store(embmsd);
    g_atilSink.store(atil);
}

void handleUnsolicited(int channel, const char *line)
{
    const BroadcastSink embmsd = g_embmsdSink.load();
    const BroadcastSink atil = g_atilSink.load();
    if (channel == 2 && embmsd)
        embmsd(line);
    if (channel == 1 || ((channel == 0 || channel == 2) && at_is_forwarded_prefix(line))) {
        if (atil)
            atil(line);
        onUnsolicited(line, nullptr);
    }
}

void onUnsolicited(const char *line, const char *pdu)
{
    kavren_log(VOSS_LOG_NOTICE, "onUnsolicited:%s", line);
    for (const UnsolicitedRow &row : kUnsolicitedTable)
        if (std::strncmp(line, row.prefix, std::strlen(row.prefix)) == 0) {
            row.handler(line, pdu);
            return;
        }
}

void at_channels_init()
{
    for (int i = 0; i < kMaxChannels; ++i) {
        g_channels[i].index = i;
        g_channels[i].fd = -1;
    }
}

void at_create_queues()
{
    for (int i = 0; i < g_channelCount; ++i)
        g_table[i].queue = createCommandQueue(g_table[i].queueName, i, 10000);
}

void at_start_main_loop()
{
    if (!start_detached(mainLoop, nullptr))
        kavren_log(VOSS_LOG_ERROR, "mainLoop: pthread_create: %s", strerror(errno));
}

// ---- Line handling ------------------------------------------------------------------

size_t at_buffer_compact(LineBuffer *b)
{
    if (b->cursor >= b->length) {
        b->length = 0;
    } else if (b->cursor > 0) {
        std::memmove(b->data, b->data + b->cursor, b->length - b->cursor);
        b->length -= b->cursor;
    }
    b->cursor = 0;
    if (b->length >= kLineBufferSize)
        b->length = 0;  // a line longer than the buffer is dropped
    b->data[b->length] = '\0';
    return kLineBufferSize - b->length;
}

bool at_readline(LineBuffer *b, std::string *line)
{
    size_t p = std::min(b->cursor, b->length);
    while (p < b->length && (b->data[p] == '\r' || b->data[p] == '\n'))
        ++p;
    b->cursor = p;
    if (p >= b->length)
        return false;
    if (b->length - p == 2 && b->data[p] == '>' && b->data[p + 1] == ' ') {
        line->assign("> ");
        b->cursor = b->length;
        return true;
    }
    size_t end = p;
    while (end < b->length && b->data[end] != '\r' && b->data[end] != '\n')
        ++end;
    if (end >= b->length)
        return false;
    line->assign(b->data + p, end - p);
    while (end < b->length && (b->data[end] == '\r' || b->data[end] == '\n'))
        ++end;
    b->cursor = end;
    return true;
}

bool at_is_sms_prefix(const std::string &line)
{
    for (const char *p : kSmsPrefixes)
        if (starts_with(line, p))
            return true;
    return false;
}

bool at_is_forwarded_prefix(const std::string &line)
{
    for (const char *p : kForwarded)
        if (starts_with(line, p))
            return true;
    return false;
}

bool at_is_final_error(const std::string &line)
{
    for (const char *p : kFinalErrors)
        if (starts_with_nocase(line, p))
            return true;
    return false;
}

LineClass at_classify_line(int channel, const PendingCommand &pending, const std::string &line)
{
    if (starts_with(line, "NO CARRIER"))
        return kLineUnsolicited;
    if (starts_with(line, "OK"))
        return kLineFinalSuccess;
    if (starts_with(line, "CONNECT"))
        return channel == 0 ? kLineFinalSuccess : kLineUnsolicited;
    if (at_is_final_error(line))
        return kLineFinalError;
    if (pending.pduPrompt && line == "> ")
        return kLinePromptTaken;
    switch (pending.type) {
    case kNoResult: return kLineUnsolicited;
    case kNumeric:
        return pending.intermediates == 0 && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))
                   ? kLineIntermediate
                   : kLineUnsolicited;
    case kSingleLine:
        return pending.intermediates == 0 && pending.hasPrefix && starts_with(line, pending.prefix.c_str())
                   ? kLineIntermediate
                   : kLineUnsolicited;
    case kMultiLine:
        return !pending.hasPrefix || starts_with(line, pending.prefix.c_str()) ? kLineIntermediate
                                                                                 : kLineUnsolicited;
    default: return kLineUnsupportedType;
    }
}

}  // namespace mirabex
