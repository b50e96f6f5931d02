// devinfo-reply: the device-information reply bytes of one AT command, as
// factorycmd (default) or pcsyncd (--pcsyncd) would append them.
//
//   devinfo-reply [--pcsyncd] COMMAND
//   devinfo-reply [--pcsyncd] --identity FLAGS
//
// COMMAND: AT+DEVCONINFO, AT+SWVER, AT+SVCIFPGM=1,1, AT+HEADINFO=1,0,
// AT+HEADINFO=1,1, AT+BATGETLEVEL?, AT+SIZECHECK=. Exit status 1 when the
// handler gives nothing, 2 on bad usage.
#include <devinfo/factorycmd.h>
#include <devinfo/pcsyncd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fc = devinfo::factorycmd;
namespace pc = devinfo::pcsyncd;

namespace {

int usage()
{
    fprintf(stderr, "usage: devinfo-reply [--pcsyncd] COMMAND | [--pcsyncd] --identity FLAGS\n");
    return 2;
}

int emit(const char *bytes, size_t n)
{
    return fwrite(bytes, 1, n, stdout) == n ? 0 : 1;
}

int identity(bool pcsyncd, const char *flags_text)
{
    char *end = nullptr;
    const long flags = strtol(flags_text, &end, 0);
    if (!*flags_text || *end || flags < 0 || flags > 0xFFFF)
        return usage();
    char out[devinfo::kIdentityOutSize] = {};
    const int n = pcsyncd ? pc::identity_read(out, int(flags)) : fc::identity_read(out, int(flags));
    if (n <= 0)
        return 1;
    for (int i = 0; i < n; ++i)
        printf("%02x", static_cast<unsigned char>(out[i]));
    printf("\n");
    return 0;
}

int factorycmd(const std::string &command)
{
    std::vector<char> buffer(4096, 0);
    // The dispatcher's echo and reply prefix stand before the handler's text.
    const std::string head = command + (command == "AT+DEVCONINFO" ? "+DEVCONINFO: " : "");
    memcpy(buffer.data(), head.data(), head.size());
    const int at = int(head.size());
    int n = 0;
    if (command == "AT+DEVCONINFO")
        n = fc::devconinfo_reply(buffer.data(), at);
    else if (command == "AT+SWVER")
        n = fc::software_version(buffer.data(), at);
    else if (command == "AT+SVCIFPGM=1,1")
        n = fc::dr_process_svc_information_read(buffer.data(), at);
    else if (command.rfind("AT+HEADINFO=", 0) == 0)
        n = fc::dr_process_headinfo(buffer.data(), at, command.c_str() + 12);
    else if (command == "AT+BATGETLEVEL?")
        n = fc::dr_process_battery_level(buffer.data(), at);
    else if (command.rfind("AT+SIZECHECK=", 0) == 0)
        n = fc::dr_process_size_check(buffer.data(), at);
    else
        return usage();
    if (n <= at)
        return n == at ? 0 : 1;
    return emit(buffer.data() + at, size_t(n - at));
}

int pcsyncd(const std::string &command)
{
    if (command == "AT+DEVCONINFO") {
        std::vector<char> buffer(4096, 0);
        memcpy(buffer.data(), command.data(), command.size());
        const int n = pc::devconinfo_reply(buffer.data(), int(command.size()));
        return emit(buffer.data() + command.size(), size_t(n) - command.size());
    }
    if (command == "AT+BATGETLEVEL?") {
        int level = -1, voltage = -1;
        if (!pc::kvxSystemApiKWUGetBatterylevel(&level, &voltage) || level < 0)
            return 1;
        printf("%d %d\n", level, voltage);
        return 0;
    }
    if (command.rfind("AT+SIZECHECK=", 0) == 0) {
        const int count = pc::kvxSystemApiKwuGetFileSystemCount();
        if (count <= 0)
            return 1;
        std::vector<devinfo::SizeCheckRecord> records(static_cast<size_t>(count));
        if (!pc::kvxSystemApiKWUGetSizeCheck(records.data(), records.size()))
            return 1;
        for (const auto &r : records)
            printf("%s %u %u %u %u\n", r.name, r.total_kb, r.used_kb, r.free_kb, r.block_size);
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char **argv)
{
    int i = 1;
    bool as_pcsyncd = false;
    if (i < argc && strcmp(argv[i], "--pcsyncd") == 0)
        as_pcsyncd = true, ++i;
    if (i + 2 == argc && strcmp(argv[i], "--identity") == 0)
        return identity(as_pcsyncd, argv[i + 1]);
    if (i + 1 != argc)
        return usage();
    return as_pcsyncd ? pcsyncd(argv[i]) : factorycmd(argv[i]);
}
