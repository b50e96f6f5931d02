/*
 * Writes vectors, raw bytes and per-frame details to the Android log as readable text. The dump
 * functions collect one row at a time and send it as a single log call, so a row isn't split
 * between entries. Frame details go through __media_log_print instead of the plain log call.
 */
#include <android/log.h>
#include <velotra/MediaDump.h>
#include <velotra/MediaLog.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace velotra {

// Prints four words per row. The row left over is printed after the loop even when it holds only
// the prefix, as happens for an empty vector or a multiple of four.
void dump_vector(const android::Vector<uint32_t> &v, const char *tag)
{
    __android_log_print(ANDROID_LOG_INFO, tag, "size:%u", unsigned(v.size()));
    std::string line = "0X  :";
    // Eight digits, two spaces and the terminator need 11 bytes.
    char word[16];
    for (size_t i = 0; i < v.size(); i++) {
        std::snprintf(word, sizeof(word), "%08X  ", unsigned(v[i]));
        line += word;
        if (i % 4 == 3) {
            __android_log_print(ANDROID_LOG_INFO, tag, "%s", line.c_str());
            line = "0X  :";
        }
    }
    __android_log_print(ANDROID_LOG_INFO, tag, "%s", line.c_str());
}

void dump_vector(const android::Vector<uint8_t> &v, const char *tag)
{
    __android_log_print(ANDROID_LOG_INFO, tag, "Vec size:%u", unsigned(v.size()));
    std::string line = "0X  :";
    char byte[8];
    for (size_t i = 0; i < v.size(); i++) {
        std::snprintf(byte, sizeof(byte), "%02X  ", unsigned(v[i]));
        line += byte;
        // A wider gap after each eighth byte splits the 16-byte row into halves.
        if (i % 8 == 7)
            line += ' ';
        if (i % 16 == 15) {
            __android_log_print(ANDROID_LOG_INFO, tag, "%s", line.c_str());
            line = "0X  :";
        }
    }
    __android_log_print(ANDROID_LOG_INFO, tag, "%s", line.c_str());
}

void hexdump(const uint8_t *data, size_t len, const char *tag)
{
    if (!data || len == 0)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t offset = 0; offset < len; offset += 16) {
        // Ample room: up to 18 characters of offset, 32 digits, 3 group spaces, a gap of 2, 16
        // text characters and the terminator make 72.
        char line[128];
        int n = std::snprintf(line, sizeof(line), "%04lX: ", static_cast<unsigned long>(offset));
        // The last row may be short: 20 bytes give rows of 16 and 4, and blanks stand in for the
        // missing digits.
        const size_t count = len - offset < 16 ? len - offset : 16;
        for (size_t i = 0; i < 16; i++) {
            if (i < count) {
                if (i > 0 && i % 4 == 0)
                    line[n++] = ' ';
                line[n++] = kHex[data[offset + i] >> 4];
                line[n++] = kHex[data[offset + i] & 15];
            } else {
                line[n++] = ' ';
                line[n++] = ' ';
            }
        }
        line[n++] = ' ';
        line[n++] = ' ';
        for (size_t i = 0; i < count; i++) {
            // Kept unsigned because isprint() is undefined for negative values, which a signed
            // char would give from 0x80 up.
            const unsigned char c = data[offset + i];
            line[n++] = std::isprint(c) ? char(c) : '.';
        }
        line[n] = '\0';
        __android_log_print(ANDROID_LOG_VERBOSE, tag, "%s", line);
    }
}

void dump_frame_info(bool isReceive, const MediaInfo &info, const char *prefix, const char *tag)
{
    // A null prefix must not reach the %s conversions below.
    const char *p = prefix ? prefix : "";
    if (!isReceive) {
        __media_log_print(ANDROID_LOG_INFO, tag,
                          "%s, send: TS:%lld, LEN:%u, ASSEQ:%u, SEQ:%u, PT:%u, FLAG:0X%X", p,
                          static_cast<long long>(info.timestamp), info.length, info.asSeq, info.seq,
                          info.payloadType, info.flag);
    } else {
        __media_log_print(ANDROID_LOG_INFO, tag, "%s, receive: TS:%lld,SEQ:%u,LEN:%u,PT:%u", p,
                          static_cast<long long>(info.timestamp), info.seq, info.length,
                          info.payloadType);
        __media_log_print(ANDROID_LOG_INFO, tag, "%s, receive: FLAG:0X%X,SPAN:%u,Time:%lld,SSRC:0X%X",
                          p, info.flag, info.span, static_cast<long long>(info.time), info.ssrc);
    }
    // The camera and orientation fields are printed, for either direction, only when the flag
    // marks them as valid.
    if (info.flag & kMediaInfoCvoValid)
        __media_log_print(ANDROID_LOG_INFO, tag,
                          "%s, CVO info, %s: isBackFacingCamera:%d,isVideoFlipped:%d,videoOrientation:%d.",
                          p, isReceive ? "Receive" : "Send", int(info.isBackFacingCamera),
                          int(info.isVideoFlipped), int(info.videoOrientation));
}

}  // namespace velotra
