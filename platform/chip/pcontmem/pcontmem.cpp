// Physically contiguous memory: ordinary aligned heap blocks, each given
// a made-up physical address range of its own (page-aligned, first fit,
// a guard page between blocks) so addresses can be mapped back.
#include <chip/pcontmem.h>

#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>

namespace {

constexpr uint64_t kPage = 4096, kBase = 0x10000000, kTop = 0xF0000000;
constexpr uint32_t kMaxBlock = 64u << 20;

struct Block {
    uint64_t span;  // address range taken, guard page included
    uint32_t size;
    void *vir;
};

std::mutex gLock;
std::map<uint64_t, Block> gBlocks;  // by physical start

}  // namespace

extern "C" int kova6410_os_api_pcontmem_alloc(PhyContMemForKova6410 *mem)
{
    if (!mem || mem->size == 0 || mem->size > kMaxBlock)
        return -1;
    uint32_t align = mem->align ? mem->align : 8;
    if (align & (align - 1) || align > kPage)
        return -1;
    const uint64_t span = ((uint64_t)mem->size + kPage - 1) / kPage * kPage + kPage;
    void *vir = nullptr;
    if (posix_memalign(&vir, kPage, mem->size) != 0)
        return -1;
    std::lock_guard<std::mutex> g(gLock);
    uint64_t at = kBase;
    for (const auto &b : gBlocks) {
        if (b.first - at >= span)
            break;
        at = b.first + b.second.span;
    }
    if (at + span > kTop) {
        free(vir);
        return -1;
    }
    gBlocks[at] = Block{span, mem->size, vir};
    mem->virAddr = vir;
    mem->phyAddr = (uint32_t)at;
    return 0;
}

extern "C" int kova6410_os_api_pcontmem_free(PhyContMemForKova6410 *mem)
{
    if (!mem || !mem->phyAddr)
        return -1;
    void *vir = nullptr;
    {
        std::lock_guard<std::mutex> g(gLock);
        auto it = gBlocks.find(mem->phyAddr);
        if (it == gBlocks.end() || it->second.vir != mem->virAddr)
            return -1;
        vir = it->second.vir;
        gBlocks.erase(it);
    }
    free(vir);
    mem->virAddr = nullptr;
    mem->phyAddr = 0;
    return 0;
}

extern "C" void *kova6410_os_api_pcontmem_lookup(uint32_t phy, uint32_t size)
{
    std::lock_guard<std::mutex> g(gLock);
    auto it = gBlocks.upper_bound(phy);
    if (it == gBlocks.begin())
        return nullptr;
    --it;
    const uint64_t off = phy - it->first;
    if (off + size > it->second.size)
        return nullptr;
    return (uint8_t *)it->second.vir + off;
}
