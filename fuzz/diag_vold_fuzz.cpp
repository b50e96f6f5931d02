// vold message assembly and the mount table's lines. The first input byte
// picks the mount path's length; then pieces, each led by its length byte,
// are received into the assembly, and every complete message is parsed.
// The messages seen must be exactly the NUL-ended runs of the stream
// (apart from runs the 256-byte buffer had to drop), and every line of the
// input is also tried as a mount-table line.
#include <diagmedia/sd.h>

#include <android/log.h>
#include <platform/log_capture.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Seen {
    const char *mountPath;
    size_t messages = 0;
};

void onMessage(const char *message, void *arg) {
    auto *seen = static_cast<Seen *>(arg);
    const size_t length = strlen(message);
    if (length >= VOLD_BUFFER_SIZE) __builtin_trap();
    const int event = voldParseMessage(message, seen->mountPath);
    if (event != 0 && event != SD_EVENT_MOUNTED && event != SD_EVENT_UNMOUNTED) __builtin_trap();
    // A state change names the volume at its fourth token: never with an
    // empty mount path.
    if (event && !*seen->mountPath) __builtin_trap();
    ++seen->messages;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    platform::log_set_stderr_priority(ANDROID_LOG_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t pathLength = data[0] % 70;
    std::string mountPath = size > 1 ? std::string(reinterpret_cast<const char *>(data + 1),
                                                   pathLength < size - 1 ? pathLength : size - 1)
                                     : std::string();
    mountPath = mountPath.substr(0, strnlen(mountPath.c_str(), mountPath.size()));
    const size_t start = 1 + (pathLength < size - 1 ? pathLength : size - 1);

    Seen seen{mountPath.c_str()};
    VoldAssembly assembly{};
    size_t nuls = 0;
    for (size_t at = start; at < size;) {
        size_t piece = data[at++];
        if (piece > size - at) piece = size - at;
        while (piece > 0) {
            const size_t room = voldAssemblyRoom(&assembly);
            if (room == 0 || room > VOLD_BUFFER_SIZE) __builtin_trap();
            const size_t n = piece < room ? piece : room;
            memcpy(assembly.bytes + assembly.fill, data + at, n);
            for (size_t i = 0; i < n; ++i) nuls += data[at + i] == 0;
            const int count = voldAssemblyTake(&assembly, n, onMessage, &seen);
            if (count < 0 || assembly.fill >= VOLD_BUFFER_SIZE + 1) __builtin_trap();
            at += n;
            piece -= n;
        }
    }
    if (seen.messages != nuls) __builtin_trap();

    // Mount-table lines in the pieces fgets gives (at most 255 bytes).
    const std::string text(reinterpret_cast<const char *>(data + start), size - start);
    for (size_t at = 0; at < text.size();) {
        const size_t newline = text.find('\n', at);
        const size_t end = newline == std::string::npos ? text.size() : newline;
        for (size_t from = at; from < end || from == at; from += 255) {
            std::string line = text.substr(from, std::min<size_t>(255, end - from));
            line.resize(strnlen(line.c_str(), line.size()));
            const bool expect = !mountPath.empty() && line.find(mountPath) != std::string::npos;
            if (sdMountLineMatches(line.c_str(), mountPath.c_str()) != (expect ? 1 : 0)) __builtin_trap();
            if (end - from <= 255) break;
        }
        at = end + 1;
    }
    return 0;
}
