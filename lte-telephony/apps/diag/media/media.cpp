// The media table, writing to the media, the CP state they call for, the
// whole-buffer writer and the packet boundary tracker.
#include <diagmedia/media.h>

#include <ctype.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <diag/diag_al.h>
#include <diagmedia/config.h>
#include <voss/voss.h>

extern "C" {

DiagMedium diagMediaTable[DIAG_MEDIA_COUNT] = {
    {"OFF", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0},
    {"USB", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0},
    {"SD", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 0},
    {"TCP", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0},
    {"UART", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0},
    {"FS", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 0},
};

const DiagMediaSet diagMediaSet = {diagMediaTable, DIAG_MEDIA_COUNT, sizeof(DiagMedium),
                                   "Send data to media %d : %s %d of %d bytes!"};

// The flags change on the event-loop thread while the writing threads read
// them.
static int isStarted(const DiagMedium &m) { return __atomic_load_n(&m.started, __ATOMIC_ACQUIRE); }
static void setStarted(DiagMedium &m, int32_t value) { __atomic_store_n(&m.started, value, __ATOMIC_RELEASE); }

static int callStart(DiagMedium &m) { return m.start ? m.start() : 1; }
static int callStop(DiagMedium &m) { return m.stop ? m.stop() : -1; }
static int callStatus(DiagMedium &m) { return m.status ? m.status() : 0; }

DiagMedium *diagMediaEntry(const DiagMediaSet *set, int index) {
    if (!set || index < 0 || index >= set->count) return nullptr;
    return reinterpret_cast<DiagMedium *>(reinterpret_cast<char *>(set->entries) +
                                          static_cast<size_t>(index) * set->stride);
}

int diagMediaSetFind(const DiagMediaSet *set, const char *name) {
    if (!name) return -1;
    for (int i = 0; DiagMedium *m = diagMediaEntry(set, i); ++i)
        if (strcasecmp(m->name, name) == 0) return i;
    return -1;
}

static void startOne(DiagMedium &m, int index, const char *alreadyFormat) {
    if (isStarted(m)) {
        kavren_log(VOSS_LOG_INFO, alreadyFormat, index, m.name);
        return;
    }
    kavren_log(VOSS_LOG_INFO, "Media %d: %s is starting....!", index, m.name);
    setStarted(m, 1);
    if (index) callStart(m);
}

void diagMediaSetStart(const DiagMediaSet *set, int index) {
    if (index < 1) return;
    if (DiagMedium *m = diagMediaEntry(set, index)) startOne(*m, index, "Media %d: %s is already started!");
}

void diagMediaSetStop(const DiagMediaSet *set, int index) {
    DiagMedium *m = index >= 1 ? diagMediaEntry(set, index) : nullptr;
    if (!m) return;
    if (!isStarted(*m)) {
        kavren_log(VOSS_LOG_INFO, "Media %d: %s is already stopped!", index, m->name);
        return;
    }
    setStarted(*m, 0);
    callStop(*m);
}

void diagMediaSetInitAll(const DiagMediaSet *set) {
    for (int i = 1; DiagMedium *m = diagMediaEntry(set, i); ++i) {
        kavren_log(VOSS_LOG_INFO, "Init Media %d : %s", i, m->name);
        if (m->init) m->init();
    }
}

void diagMediaSetStartStarted(const DiagMediaSet *set, int local) {
    for (int i = 1; DiagMedium *m = diagMediaEntry(set, i); ++i) {
        if (isStarted(*m) && (local < 0 || m->local == local) && m->start) {
            kavren_log(VOSS_LOG_INFO, "Start Machine %d : %s", i, m->name);
            m->start();
        }
    }
}

int diagMediaSetSend(const DiagMediaSet *set, const void *data, uint32_t length, int mask) {
    int last = 0;
    if (!length) return 0;
    for (int i = 1; DiagMedium *m = diagMediaEntry(set, i); ++i) {
        if ((i < 32 && (mask & (1 << i))) || !isStarted(*m) || !m->send || !callStatus(*m)) continue;
        int r = m->send(data, length);
        if (r > 0) __atomic_fetch_add(&m->txBytes, static_cast<uint32_t>(r), __ATOMIC_RELAXED);
        if (r < 0 || static_cast<uint32_t>(r) != length)
            kavren_log(VOSS_LOG_ERROR, set->shortWriteFormat, i, m->name, r, static_cast<int>(length));
        last = r;
    }
    return last;
}

int diagMediaSetListActive(const DiagMediaSet *set, char *text, size_t size) {
    int count = 0;
    size_t used = 0;
    if (text && size) text[0] = 0;
    for (int i = 1; DiagMedium *m = diagMediaEntry(set, i); ++i) {
        if (!isStarted(*m)) continue;
        if (text && size) {
            int n = snprintf(text + used, size - used, "%s%s", count ? " " : "", m->name);
            if (n > 0) used = used + static_cast<size_t>(n) < size ? used + static_cast<size_t>(n) : size - 1;
        }
        ++count;
    }
    if (text) {
        if (count) kavren_log(VOSS_LOG_INFO, "Active Media:%s\n", text);
        else kavren_log(VOSS_LOG_INFO, "No active media\n");
    }
    return count;
}

// Asked for by the command port: at the default log level, so it shows.
void diagMediaSetPrintStatus(const DiagMediaSet *set) {
    kavren_log(VOSS_LOG_NOTICE, "****Machine\t\tState\t\tTX bytes****");
    for (int i = 1; DiagMedium *m = diagMediaEntry(set, i); ++i)
        kavren_log(VOSS_LOG_NOTICE, "\t%s\t\t%s\t\t%lu", m->name, isStarted(*m) ? "Active" : "Inactive",
                   static_cast<unsigned long>(__atomic_load_n(&m->txBytes, __ATOMIC_RELAXED)));
}

void diagStartMedium(int index) { diagMediaSetStart(&diagMediaSet, index); }
void diagStopMedium(int index) { diagMediaSetStop(&diagMediaSet, index); }

void diagSwitchMedium(int index) {
    if (index < 0 || index > 5) return;
    startOne(diagMediaTable[index], index, "Media %d: %s already started!");
    for (int i = 0; i < DIAG_MEDIA_COUNT; ++i)
        if (i != index && isStarted(diagMediaTable[i])) {
            setStarted(diagMediaTable[i], 0);
            if (i) callStop(diagMediaTable[i]);
        }
}

void diagStopAllMedia(void) {
    for (int i = 0; i < DIAG_MEDIA_COUNT; ++i)
        if (isStarted(diagMediaTable[i]) == 1) {
            setStarted(diagMediaTable[i], 0);
            if (i) callStop(diagMediaTable[i]);
        }
}

int diagFindMedium(const char *name) { return diagMediaSetFind(&diagMediaSet, name); }
void diagStartPcMedia(void) { diagMediaSetStartStarted(&diagMediaSet, 0); }
void diagStartLocalMedia(void) { diagMediaSetStartStarted(&diagMediaSet, 1); }
int diagSendToMedia(const void *data, uint32_t length) { return diagMediaSetSend(&diagMediaSet, data, length, 0); }
int diagSendToMediaMasked(const void *data, uint32_t length, int mask) {
    return diagMediaSetSend(&diagMediaSet, data, length, mask);
}
int diagListActiveMedia(char *text, size_t size) { return diagMediaSetListActive(&diagMediaSet, text, size); }
void diagPrintMediaStatus(void) { diagMediaSetPrintStatus(&diagMediaSet); }

void diagMediaInit(void) {
    const uint32_t defaultMedium = diagConfig.default_media > 5 ? 0 : diagConfig.default_media;
    if (get_bspflag_from_kernel_cmdline() != 2) setStarted(diagMediaTable[defaultMedium], 1);
    diagMediaSetInitAll(&diagMediaSet);
    diagSetReportSender(diagSendToMedia);
    diagStartPcMedia();
}

int diagRequiredCpState(void) {
    bool anyStarted = false, localConnected = false;
    for (int i = 1; i < DIAG_MEDIA_COUNT; ++i) {
        DiagMedium &m = diagMediaTable[i];
        if (!isStarted(m)) continue;
        anyStarted = true;
        if (callStatus(m)) {
            if (!m.local) return 4;
            localConnected = true;
        }
    }
    return !anyStarted ? 1 : localConnected ? 3 : 2;
}

uint32_t diagMediumTxBytes(int index) {
    return index >= 0 && index <= 5 ? __atomic_load_n(&diagMediaTable[index].txBytes, __ATOMIC_RELAXED) : 0;
}
int diagMediumIsStarted(int index) { return index >= 0 && index <= 5 ? isStarted(diagMediaTable[index]) : 0; }

uint32_t diagParseTraceDatabaseId(const char *text) {
    if (!text || text[0] != '0' || text[1] != 'x') return 0;
    uint32_t value = 0;
    int digits = 0;
    for (const char *p = text + 2; isxdigit(static_cast<unsigned char>(*p)); ++p) {
        if (++digits > 8) return 0;  // not an identifier of this build's form
        value = value << 4 | static_cast<uint32_t>(isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                                           : (tolower(*p) - 'a' + 10));
    }
    return digits ? value : 0;
}

const char *diagTraceDatabaseIdText(void) { return DIAG_TRACE_DATABASE_ID; }
uint32_t diagTraceDatabaseId(void) { return diagParseTraceDatabaseId(DIAG_TRACE_DATABASE_ID); }

uint32_t diagOwnCommandFirst(void) { return 0; }
uint32_t diagOwnCommandLast(void) { return 40; }

// Until the whole buffer is out: EAGAIN waits up to the pause and uses up the
// allowance (3 before the first byte, the retry limit after any progress);
// when it is gone, 300 ms more and give up.
ssize_t diagWriteAll(int fd, const void *data, size_t length, int retryLimit, int pauseMs) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    size_t done = 0;
    int allowance = 3;
    int lastErrno = 0;
    while (done < length) {
        ssize_t n = write(fd, p + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            allowance = retryLimit;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            lastErrno = EAGAIN;
            // The pause ends early once the descriptor takes data again.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, pauseMs) < 0 && errno != EINTR) usleep(static_cast<useconds_t>(pauseMs) * 1000);
            if (--allowance <= 0) {
                usleep(300 * 1000);
                kavren_log(VOSS_LOG_ERROR, "*****DIAG COMM TX Error EAGAIN Timout Break!");
                break;
            }
            continue;
        }
        lastErrno = n < 0 ? errno : EIO;
        kavren_log(VOSS_LOG_ERROR, "***** DIAG COMM TX WriteFile failed. *****\r\n");
        kavren_log(VOSS_LOG_ERROR, "fd: %d, error: %s\n", fd, strerror(lastErrno));
        break;
    }
    if (done) return static_cast<ssize_t>(done);
    return length ? -lastErrno : 0;
}

void diagBoundaryReset(DiagPacketBoundary *t) {
    t->atBoundary = 1;
    t->mediaMask = 0;
    t->seen = 0;
    t->length = 0;
}

int diagBoundaryStep(DiagPacketBoundary *t, const uint8_t *data, uint32_t n) {
    if (t->atBoundary == 1 || t->seen < 4) {
        if (t->atBoundary == 1) {
            t->seen = 0;
            t->length = 0;
        }
        t->atBoundary = 0;
        if (static_cast<uint32_t>(t->seen) + n <= 3) {
            for (uint32_t i = 0; i < n; ++i) t->length |= static_cast<uint32_t>(data[i]) << (8 * (t->seen + i));
            t->seen += static_cast<int32_t>(n);
            return -2048;
        }
        uint32_t missing = 4 - static_cast<uint32_t>(t->seen);
        for (uint32_t i = 0; i < missing; ++i) t->length |= static_cast<uint32_t>(data[i]) << (8 * (t->seen + i));
        n -= missing;
        t->seen = 4;
        if (t->length < 16) {
            // Shorter than a report header: the packet ends where its length
            // says (at least after the word) and is not written.
            kavren_log(VOSS_LOG_ERROR, "diag stream: packet length %u below header\n", t->length);
            if (t->length < 4) t->length = 4;
        }
    }
    const uint32_t left = t->length - static_cast<uint32_t>(t->seen);
    if (n <= left) {
        // Unsigned sums: a length word near 2^32 must not wrap the result positive.
        t->seen = static_cast<int32_t>(static_cast<uint32_t>(t->seen) + n);
        const uint32_t missing = left - n;
        return missing > 0x7FFFFFFFu ? -0x7FFFFFFF : -static_cast<int>(missing);
    }
    t->seen = static_cast<int32_t>(t->length);
    t->atBoundary = 1;
    return static_cast<int>(n - left);
}

void diagWriteStream(DiagPacketBoundary *t, const uint8_t *data, uint32_t length,
                     int (*write)(const uint8_t *, uint32_t, void *), void *arg) {
    pthread_mutex_t *lock = diagReportSenderLock();
    while (length > 0) {
        if (t->atBoundary == 1) pthread_mutex_lock(lock);
        int r = diagBoundaryStep(t, data, length);
        // Packets whose length word is below the header are dropped.
        const bool drop = t->seen >= 4 && t->length < 16;
        if (r < 0) {
            if (!drop) write(data, length, arg);
            return;  // the packet goes on in the next piece; the lock stays
        }
        uint32_t part = length - static_cast<uint32_t>(r);
        if (!drop) write(data, part, arg);
        diagBoundaryReset(t);
        pthread_mutex_unlock(lock);
        data += part;
        length = static_cast<uint32_t>(r);
    }
}

}  // extern "C"
