// The ring dump and the load-table readers over arbitrary CP memory.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <cploader/cp_loader.h>
#include <voss/voss.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string out = [] {
        set_log_level(0);
        return "/tmp/cploader_fuzz." + std::to_string(getpid());
    }();
    if (size < 8)
        return 0;
    uint32_t slot_size = 12 + (uint32_t(data[0]) << 8 | data[1]) % 4096;
    const uint32_t wptr = uint32_t(data[2]) | uint32_t(data[3]) << 8;
    data += 4;
    size -= 4;
    std::vector<uint8_t> control(CP_DIAG_RING_CONTROL_SIZE);
    memcpy(control.data() + 16, &wptr, 4);
    std::vector<uint8_t> slots(data, data + size);
    diag2sdl(control.data(), slots.data(), uint32_t(slots.size()), slot_size, out.c_str());

    std::vector<uint8_t> table(CP_LOAD_TABLE_SIZE);
    memcpy(table.data(), data, size < table.size() ? size : table.size());
    uint32_t info[CP_LOAD_INFO_WORDS];
    cp_fill_load_info(table.data(), 0, 1, 2, info);
    for (unsigned off = 0; off + 4 <= CP_LOAD_TABLE_SIZE + 8; off += 4)
        (void)cp_load_table_word(table.data(), off);
    unlink(out.c_str());
    return 0;
}
