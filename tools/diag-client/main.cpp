// diag-client [--first N --last N --report-first N --report-last N]
// Registers with the diag master, prints every command it is sent as
// "cmd <id> <payload hex>" and sends one report per line of standard input:
//   trace FIRST SECOND [TYPE:VALUE ...]
//   binary FIRST SECOND HEX
//   atswitch               (hands the serial port to diag, as the AT server
//                           does; "atswitch back" is printed when diag
//                           hands it back)
#include <diag/diag_al.h>
#include <voss/voss.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex g_out;

void onCommand(const uint8_t *payload, uint32_t length) {
    // The command id sits 8 bytes before the payload in the command header.
    const uint8_t *id = payload - 8;
    uint32_t value = static_cast<uint32_t>(id[0]) | static_cast<uint32_t>(id[1]) << 8 |
                     static_cast<uint32_t>(id[2]) << 16 | static_cast<uint32_t>(id[3]) << 24;
    std::lock_guard<std::mutex> lock(g_out);
    std::printf("cmd %u ", value);
    for (uint32_t i = 0; i < length; ++i) std::printf("%02x", payload[i]);
    std::printf("\n");
    std::fflush(stdout);
}

bool parseNumber(const std::string &text, unsigned long long max, unsigned long long &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == 0 && out <= max && text[0] != '-';
}

bool parseHex(const std::string &text, std::vector<uint8_t> &out) {
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v;
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            std::sscanf(text.c_str() + i, "%2x", &v) != 1)
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

void fail(const std::string &line, const char *why) {
    std::lock_guard<std::mutex> lock(g_out);
    std::fprintf(stderr, "diag-client: %s: %s\n", why, line.c_str());
}

void onBackSwitch() {
    std::lock_guard<std::mutex> lock(g_out);
    std::printf("atswitch back\n");
    std::fflush(stdout);
}

void handleLine(const std::string &line) {
    std::istringstream in(line);
    std::string verb, a, b;
    if (!(in >> verb)) return;
    if (verb == "atswitch") {
        DiagAtSwitchMessage m{};
        m.length = sizeof m;
        m.kind = 9;
        m.service = DIAG_SERVICE_AT_SWITCH;
        m.one = 1;
        if (SendLocalMsg(&m, sizeof m) < 0) fail(line, "not sent");
        return;
    }
    unsigned long long first, second;
    if (!(in >> a >> b) || !parseNumber(a, 0xFFFF, first) || !parseNumber(b, 0xFFFF, second))
        return fail(line, "bad ids");
    if (verb == "binary") {
        std::string hex;
        in >> hex;
        std::vector<uint8_t> data;
        if (!parseHex(hex, data) || data.size() > 0xFFFF - DIAG_HEADER_SIZE) return fail(line, "bad hex");
        DiagTraceDescriptor d = {static_cast<uint16_t>(first), static_cast<uint16_t>(second), 0, nullptr};
        if (diagTraceGate(&d) == 1) diagSendBinaryReport(diagTraceCurrent, data.data(), static_cast<uint32_t>(data.size()));
        return;
    }
    if (verb != "trace") return fail(line, "unknown line");
    std::vector<DiagTraceParam> params;
    std::vector<DiagTraceValue> values;
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<std::string> texts;
    blobs.reserve(256);
    texts.reserve(256);
    std::string item;
    while (in >> item) {
        size_t colon = item.find(':');
        unsigned long long type;
        if (colon == std::string::npos || !parseNumber(item.substr(0, colon), 255, type) || params.size() >= 252)
            return fail(line, "bad parameter");
        std::string value = item.substr(colon + 1);
        DiagTraceValue v{};
        uint16_t length = 1;
        switch (type) {
        case 0: case 10: case 3: case 11: case 6: case 12: {
            char *end = nullptr;
            long long n = std::strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end) return fail(line, "bad value");
            v.value = static_cast<uint32_t>(n);
            break;
        }
        case 9:
            texts.push_back(value);
            v.pointer = texts.back().c_str();
            break;
        default: {
            if (type > 18) break;  // unknown: takes no value
            blobs.emplace_back();
            if (!parseHex(value, blobs.back())) return fail(line, "bad hex");
            size_t size = blobs.back().size();
            size_t element = (type == 4 || type == 15 || type == 5 || type == 16) ? 2
                             : (type == 7 || type == 17 || type == 8 || type == 18) ? 4 : 1;
            if (size % element) return fail(line, "bad array size");
            // Counted forms need their count element.
            if ((type == 2 || type == 14 || type == 5 || type == 16 || type == 8 || type == 18) && size == 0)
                return fail(line, "counted array without count");
            if (size / element > 0x3FFF) return fail(line, "array too long");
            length = static_cast<uint16_t>(size / element);
            blobs.back().resize(size + 4);  // counted forms read at least their count word
            v.pointer = blobs.back().data();
            break;
        }
        }
        params.push_back({static_cast<uint32_t>(type), length});
        if (type <= 18) values.push_back(v);
    }
    DiagTraceDescriptor d = {static_cast<uint16_t>(first), static_cast<uint16_t>(second),
                             static_cast<uint16_t>(params.size()), params.data()};
    if (diagTraceGate(&d) == 1) diagPrintfValues(diagTraceCurrent, values.data());
}

}  // namespace

int main(int argc, char **argv) {
    unsigned long long range[4] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    const char *names[4] = {"--first", "--last", "--report-first", "--report-last"};
    for (int i = 1; i < argc; i += 2) {
        int which = -1;
        for (int k = 0; k < 4; ++k)
            if (std::strcmp(argv[i], names[k]) == 0) which = k;
        if (which < 0 || i + 1 >= argc || !parseNumber(argv[i + 1], 0xFFFFFFFFull, range[which])) {
            std::fprintf(stderr, "usage: diag-client [--first N --last N --report-first N --report-last N]\n");
            return 2;
        }
    }
    // The receive thread reads the table and the program until the process
    // ends: both live for the whole process.
    auto *table = new std::vector<DiagCommandHandler>();
    if (range[0] <= range[1] && range[1] - range[0] < (1u << 16)) table->assign(range[1] - range[0] + 1, onCommand);
    if (table->empty() && range[0] <= range[1] && range[0] != 0x7FFFFFFF) {
        std::fprintf(stderr, "diag-client: command range too wide\n");
        return 2;
    }
    auto *program = new DiagProgram{static_cast<uint32_t>(range[0]), static_cast<uint32_t>(range[1]),
                                    table->empty() ? nullptr : table->data(), static_cast<uint32_t>(range[3]),
                                    static_cast<uint32_t>(range[2]), 2, 3, 4, 5};
    set_process_tag();
    diagSetProgram(program);
    diagSetAtSwitchCallback(onBackSwitch);
    if (diag_client_init() != 0) {
        std::fprintf(stderr, "diag-client: could not register\n");
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) handleLine(line);
    // End without running static destructors under the receive thread.
    {
        std::lock_guard<std::mutex> lock(g_out);
        std::fflush(stdout);
    }
    _exit(0);
}
