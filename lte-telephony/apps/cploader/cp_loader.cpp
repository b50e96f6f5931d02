// CP images into CP memory, the load info for its driver, the MDB copy and
// the cplink control requests.
#include "cploader/cp_loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <cpvendor/qnf.h>
#include <cpvendor/qove.h>
#include <cutils/properties.h>
#include <devsim/devsim.h>
#include <platform/sandbox.h>
#include <voss/voss.h>



namespace {

constexpr const char *kCpMem = "/dev/cpmem";
constexpr const char *kCpLink = "/dev/cplink";
constexpr const char *kModem = "/dev/block/platform/soc.2/by-name/MODEM";
constexpr const char *kNvPrimary = "/nvd/rfcal_data.bin";
constexpr const char *kNvBackup = "/nvd/rfcal_data_backup.bin";
constexpr char kSignature[16] = "LOAD_TABLE_SIGN";

constexpr uint32_t kTypeTd = 0x5F54445F;
constexpr uint32_t kTypeWb = 0x5F57425F;
constexpr uint32_t kLteDual = 0x5F444C5F;
constexpr uint32_t kLteCsfb = 0x5F534C5F;
constexpr uint32_t kSmallCodeSign = 0x534C4344;

struct ImageEntry {
    const char *path;
    uint32_t offset;
    uint32_t id;
};

struct ImageTable {
    ImageEntry cp, msa, rf, mdb, nv_primary, nv_backup;
};

ImageTable g_images;
int g_current_cp = 0;
int g_exist_cp = 0;
uint32_t g_copied_mdb_id = 0;

constexpr uint32_t id_of(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

int property_int(const char *key)
{
    char value[PROPERTY_VALUE_MAX];
    property_get(key, value, "0");
    return int(std::strtol(value, nullptr, 10));
}

void declare_ioctls()
{
    static const bool done = [] {
        devsim_ioctl_layout(CPMEM_IOCTL_LOAD_INFO, CP_LOAD_INFO_WORDS * 4, nullptr, 0);
        devsim_ioctl_layout(CPLINK_IOCTL_DUAL_SIM_MODE, 0, nullptr, 0);  // the value itself
        return true;
    }();
    (void)done;
}

// The region's address and bytes: end - begin + extra, refused when the
// end lies before the begin or the region passes the 32-bit address space.
bool region(const uint8_t *t, unsigned begin_word, unsigned end_word, uint32_t extra, const char *who,
            uint32_t *address, uint32_t *size)
{
    const uint32_t b = cp_load_table_word(t, begin_word);
    const uint32_t e = cp_load_table_word(t, end_word);
    const uint64_t s = uint64_t(e) - b + extra;
    if (e < b || uint64_t(b) + s > 0x100000000ull) {
        kavren_log(3, "%s: bad region 0x%08x..0x%08x\n", who, b, e);
        return false;
    }
    *address = b;
    *size = uint32_t(s);
    return true;
}

// Region bytes as the driver gets them (forwarded unchecked).
uint32_t span(const uint8_t *t, unsigned begin_word)
{
    return cp_load_table_word(t, begin_word + 4) - cp_load_table_word(t, begin_word) + 4;
}

}  // namespace


extern "C" uint32_t cp_load_table_word(const uint8_t *table, unsigned offset)
{
    uint32_t v = 0;
    if (table && offset + 4 <= CP_LOAD_TABLE_SIZE)
        v = uint32_t(table[offset]) | uint32_t(table[offset + 1]) << 8 | uint32_t(table[offset + 2]) << 16 |
            uint32_t(table[offset + 3]) << 24;
    return v;
}

extern "C" void *cp_mmap(uint32_t physical, uint32_t size)
{
    if (size == 0) {
        kavren_log(3, "%s: mmap %s error %d(%s)\n", "cp_mmap", kCpMem, EINVAL, std::strerror(EINVAL));
        return nullptr;
    }
    const uint32_t page = uint32_t(sysconf(_SC_PAGESIZE));
    const uint32_t base = physical & ~(page - 1);
    const size_t length = size_t(physical - base) + size;
    const int fd = devsim_open(kCpMem, O_RDWR);
    if (fd < 0) {
        kavren_log(3, "%s: open %s error %d(%s)\n", "cp_mmap", kCpMem, errno, std::strerror(errno));
        return nullptr;
    }
    void *p = devsim_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(base));
    const int e = errno;
    devsim_close(fd);
    if (p == MAP_FAILED) {
        kavren_log(3, "%s: mmap %s error %d(%s)\n", "cp_mmap", kCpMem, e, std::strerror(e));
        return nullptr;
    }
    return static_cast<uint8_t *>(p) + (physical - base);
}

extern "C" void cp_munmap(void *address, uint32_t size)
{
    if (!address)
        return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const uintptr_t base = a & ~(page - 1);
    munmap(reinterpret_cast<void *>(base), size_t(a - base) + size);
}

extern "C" int read_file(const char *path, void *buffer, off_t offset, size_t size)
{
    const int fd = sandbox_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        kavren_log(3, "%s: open %s error %d(%s)\n", "read_file", path, errno, std::strerror(errno));
        return -1;
    }
    if (lseek(fd, offset, SEEK_SET) < 0) {
        kavren_log(3, "%s: lseek %s error %d(%s)\n", "read_file", path, errno, std::strerror(errno));
        close(fd);
        return -1;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            kavren_log(3, "%s: read %s error %d(%s)\n", "read_file", path, errno, std::strerror(errno));
            close(fd);
            return -1;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    close(fd);
    return 0;
}

extern "C" int cp_get_cp_partition(void)
{
    int type;
    if (g_current_cp == 4)
        type = (g_exist_cp >> 4) & 0xF;
    else if (g_current_cp == 3)
        type = g_exist_cp & 0xF;
    else {
        kavren_log(6, "%s: No valid cp to load\n", __func__);
        return -1;
    }
    if (type == 0)
        kavren_log(6, "%s: No valid cp to load\n", __func__);
    else
        kavren_log(6, "%s: loading partition:%d cp\n", __func__, type);
    return type;
}

extern "C" int cp_set_image_table(int type)
{
    if (type == 1)
        g_images = {{kModem, 0x200000, id_of("IBRA")},  {kModem, 0xE00000, 0},
                    {kModem, 0x1700000, 0},             {kModem, 0x1800000, id_of("IBDM")},
                    {kNvPrimary, 0, 0},                 {kNvBackup, 0, 0}};
    else if (type == 2)
        g_images = {{kModem, 0x1B00000, id_of("2BRA")}, {kModem, 0x2700000, 0},
                    {kModem, 0x3000000, 0},             {kModem, 0x3100000, id_of("2BDM")},
                    {kNvPrimary, 0, 0},                 {kNvBackup, 0, 0}};
    else {
        kavren_log(3, "Fatal error! Wrong cp type %d\n", type);
        return -1;
    }
    return 0;
}

extern "C" int cp_get_load_table_header(uint8_t *table)
{
    if (!table || !g_images.cp.path)
        return -1;
    if (read_file(g_images.cp.path, table, off_t(g_images.cp.offset) + 4, CP_LOAD_TABLE_SIZE) != 0)
        return -1;
    if (std::memcmp(table + CP_LT_SIGNATURE, kSignature, sizeof(kSignature)) != 0) {
        kavren_log(3, "%s: signature error\n", __func__);
        return -1;
    }
    return 0;
}

extern "C" uint8_t *cp_load_table_init(int current_cp, int exist_cp)
{
    g_current_cp = current_cp == -1 ? property_int("persist.sys.current.cp") : current_cp;
    g_exist_cp = exist_cp == -1 ? property_int("ro.sys.exist.cp") : exist_cp;
    if (cp_set_image_table(cp_get_cp_partition()) != 0)
        return nullptr;
    auto *table = static_cast<uint8_t *>(std::calloc(1, CP_LOAD_TABLE_SIZE));
    if (!table) {
        kavren_log(3, "%s: no enough memory\n", __func__);
        return nullptr;
    }
    if (cp_get_load_table_header(table) != 0) {
        kavren_log(3, "%s: read load table header error\n", __func__);
        std::free(table);
        return nullptr;
    }
    return table;
}

extern "C" int cp_load_cp_image(const uint8_t *table, int keep_flag)
{
    static const char *const who = "cp_load_cp_image";
    uint32_t begin, size;
    if (!table || !region(table, CP_LT_IMAGE_BEGIN, CP_LT_IMAGE_END, 4, who, &begin, &size) || begin < 4)
        return -1;
    const uint32_t load = begin - 4;

    // The table of the image now in CP memory keeps its word 16 over the reload.
    uint8_t *old_table = nullptr;
    uint32_t kept = 0;
    if (keep_flag == 0) {
        old_table = static_cast<uint8_t *>(cp_mmap(begin, CP_LOAD_TABLE_SIZE));
        if (!old_table)
            return -1;
        std::memcpy(&kept, old_table + 16, 4);
    }
    auto restore = [&] {
        if (old_table) {
            std::memcpy(old_table + 16, &kept, 4);
            cp_munmap(old_table, CP_LOAD_TABLE_SIZE);
        }
    };

    kavren_log(7, "%s: corlis load address: 0x%08lx, size: 0x%08lx\n", "cp_load_corlis_image",
               (unsigned long)load, (unsigned long)size);
    kavren_log(7, "%s: corlis image path %s, offset: 0x%x\n", "cp_load_corlis_image", g_images.cp.path,
               g_images.cp.offset);
    void *image = cp_mmap(load, size);
    if (!image) {
        restore();
        return -1;
    }
    int result = -1;
    QOVEHandle h = QOVECreateHandle(reinterpret_cast<uintptr_t>(image), size);
    if (!h) {
        kavren_log(3, "%s: Failed to get QOVEHandle\n", who);
    } else {
        uint32_t image_size = 0;
        const uint32_t status = QOVEGetImageSize(h, g_images.cp.id, &image_size);
        if (status != 0 && status != 2) {
            kavren_log(3, "%s: Error in GetImageSize, uiStatus = 0x%x\n", who, status);
        } else if (image_size > size) {
            kavren_log(3, "%s: image size from VHDR(%d) larger than size from CP image(%d)\n", who,
                       int(image_size), int(size));
        } else {
            (void)read_file(g_images.cp.path, image, g_images.cp.offset, size);
            const uint32_t v = QOVELoadAndValidateImage(h, image, 0);
            if (v == 1 || v == 2) {
                char id[5];
                cp_image_id_to_str(g_images.cp.id, id);
                kavren_log(6, "%s: ImageID = %s, validate image successful\n", who, id);
                result = 0;
            } else {
                kavren_log(3, "%s: Error in LoadAndValidateImages, uiStatus = 0x%x\n", who, v);
            }
        }
        QOVEDestroyHandle(h);
    }
    cp_munmap(image, size);
    restore();
    return result;
}

namespace {

int load_region(const uint8_t *table, unsigned begin_word, unsigned end_word, uint32_t extra, const char *name,
                const ImageEntry &entry, off_t offset)
{
    uint32_t begin, size;
    if (!table || !region(table, begin_word, end_word, extra, name, &begin, &size))
        return -1;
    void *p = cp_mmap(begin, size);
    if (!p)
        return -1;
    const int r = read_file(entry.path, p, offset, size);
    cp_munmap(p, size);
    return r;
}

}  // namespace

extern "C" int cp_load_msa_image(const uint8_t *table)
{
    if (!table)
        return -1;
    const uint32_t b = cp_load_table_word(table, CP_LT_MSA_BEGIN);
    kavren_log(7, "%s: msa load address: 0x%08lx, size: 0x%08lx\n", __func__, (unsigned long)b,
               (unsigned long)(cp_load_table_word(table, CP_LT_MSA_END) - b));
    kavren_log(7, "%s: msa image path %s, offset: 0x%x\n", __func__, g_images.msa.path, g_images.msa.offset);
    return load_region(table, CP_LT_MSA_BEGIN, CP_LT_MSA_END, 0, __func__, g_images.msa, g_images.msa.offset);
}

extern "C" int cp_load_rf_image(const uint8_t *table)
{
    if (!table)
        return -1;
    const uint32_t b = cp_load_table_word(table, CP_LT_RF_BEGIN);
    const uint32_t e = cp_load_table_word(table, CP_LT_RF_END);
    if (b == e || !g_images.rf.path || !*g_images.rf.path) {
        kavren_log(6, "%s: do not have RF image on this platform\n", __func__);
        return 0;
    }
    kavren_log(7, "%s: rf load address: 0x%08lx, size: 0x%08lx\n", __func__, (unsigned long)b,
               (unsigned long)(e - b));
    kavren_log(7, "%s: rf image path %s, offset: 0x%x\n", __func__, g_images.rf.path, g_images.rf.offset);
    return load_region(table, CP_LT_RF_BEGIN, CP_LT_RF_END, 0, __func__, g_images.rf, g_images.rf.offset);
}

extern "C" int cp_load_rfs_data(const uint8_t *table, int use_backup)
{
    if (!table)
        return -1;
    const uint32_t b = cp_load_table_word(table, CP_LT_NV_BEGIN);
    kavren_log(6, "%s: Rfs Nv data load address: 0x%08lx, size: 0x%08lx\n", __func__, (unsigned long)b,
               (unsigned long)(cp_load_table_word(table, CP_LT_NV_END) - b + 4));
    const ImageEntry &nv = use_backup ? g_images.nv_backup : g_images.nv_primary;
    return load_region(table, CP_LT_NV_BEGIN, CP_LT_NV_END, 4, __func__, nv, 0);
}

extern "C" int cp_set_baseband_props(const uint8_t *table)
{
    if (!table)
        return -1;
    const uint32_t type = cp_load_table_word(table, CP_LT_CP_TYPE);
    const uint32_t lte = cp_load_table_word(table, CP_LT_LTE_MODE);
    const char *baseband = type == kTypeTd ? "TD" : type == kTypeWb ? "UMTS" : "UNKNOWN";
    property_set("sys.baseband", baseband);
    if (type != kTypeTd && type != kTypeWb)
        return -1;
    const char *mode = lte == kLteDual ? "duallink" : lte == kLteCsfb ? "csfb" : type == kTypeTd ? "duallink" : "csfb";
    property_set("sys.lte.mode", mode);
    return 0;
}

extern "C" void cp_fill_load_info(const uint8_t *t, uint32_t flag, uint32_t uid_high, uint32_t uid_low,
                                  uint32_t info[CP_LOAD_INFO_WORDS])
{
    const uint32_t image_begin = cp_load_table_word(t, CP_LT_IMAGE_BEGIN);
    const uint32_t words[CP_LOAD_INFO_WORDS] = {
        image_begin - 4,
        cp_load_table_word(t, CP_LT_IMAGE_END) - image_begin + 4,
        cp_load_table_word(t, CP_LT_REGION6_BEGIN),
        span(t, CP_LT_REGION6_BEGIN),
        cp_load_table_word(t, CP_LT_WORD172),
        cp_load_table_word(t, CP_LT_REGION3_BEGIN),
        cp_load_table_word(t, CP_LT_REGION4_BEGIN),
        span(t, CP_LT_REGION3_BEGIN),
        span(t, CP_LT_REGION4_BEGIN),
        cp_load_table_word(t, CP_LT_WORD168),
        cp_load_table_word(t, CP_LT_REGION1_BEGIN),
        cp_load_table_word(t, CP_LT_REGION2_BEGIN),
        span(t, CP_LT_REGION1_BEGIN),
        span(t, CP_LT_REGION2_BEGIN),
        cp_load_table_word(t, CP_LT_RING_CONTROL),
        cp_load_table_word(t, CP_LT_REGION5_BEGIN),
        cp_load_table_word(t, CP_LT_RING_BEGIN),
        span(t, CP_LT_REGION5_BEGIN),
        span(t, CP_LT_RING_BEGIN),
        flag,
        cp_load_table_word(t, CP_LT_CODE_SIGN) == kSmallCodeSign ? 1u : 0u,
        uid_high,
        uid_low,
    };
    std::memcpy(info, words, sizeof(words));
}

namespace {

void get_oem_uuid(uint32_t *high, uint32_t *low)
{
    *high = *low = 0;
    qnf_handle *h = qnf_create_handle(0);
    if (!h) {
        kavren_log(3, "%s: qnf_create_handle error %d\n", __func__, -1);
        return;
    }
    const int r = qnf_read_oem_uid(h, high, low);
    if (r < 0) {
        kavren_log(3, "%s: qnf_read_oem_uid error %d\n", __func__, r);
        *high = *low = 0;
    }
    qnf_destroy_handle(h);
    kavren_log(6, "%s, uuid <high:%08x, low:%08x>\n", __func__, *high, *low);
}

}  // namespace

extern "C" int cp_send_load_info(const uint8_t *table, uint32_t flag)
{
    if (!table)
        return -1;
    declare_ioctls();
    kavren_log(7, "smallCodeSign: 0x%0x\n", cp_load_table_word(table, CP_LT_CODE_SIGN));
    uint32_t high, low;
    get_oem_uuid(&high, &low);
    uint32_t info[CP_LOAD_INFO_WORDS];
    cp_fill_load_info(table, flag, high, low, info);
    const int fd = devsim_open(kCpMem, O_RDWR | O_SYNC);
    if (fd < 0) {
        kavren_log(3, "%s: open %s error %d(%s)\n", __func__, kCpMem, errno, std::strerror(errno));
        return -1;
    }
    const int r = devsim_ioctl(fd, CPMEM_IOCTL_LOAD_INFO, info);
    devsim_close(fd);
    if (r != 0) {
        kavren_log(3, "%s: ioctl %s error %d\n", __func__, kCpMem, r);
        return -1;
    }
    return 0;
}

extern "C" int cplink_control(unsigned long request, unsigned long argument)
{
    declare_ioctls();
    const int fd = devsim_open(kCpLink, O_WRONLY);
    if (fd < 0) {
        kavren_log(3, "%s: open device %s failed: %d, errno: %d\n", "cplink_control", kCpLink, fd, errno);
        return fd;
    }
    const int r = devsim_ioctl(fd, request, reinterpret_cast<void *>(argument));
    devsim_close(fd);
    return r;
}

extern "C" int cplink_notify_cp_down(void) { return cplink_control(CPLINK_IOCTL_CP_DOWN, 0); }
extern "C" int cplink_notify_cp_up(void) { return cplink_control(CPLINK_IOCTL_CP_UP, 0); }
extern "C" int cplink_notify_cp_reset(void) { return cplink_control(CPLINK_IOCTL_CP_RESET, 0); }

extern "C" int cplink_set_dual_sim_mode(void)
{
    if (!isDualSimSolution())
        return 0;
    return cplink_control(CPLINK_IOCTL_DUAL_SIM_MODE, isSim2Master() ? 0x472B3447ul : 0x34472B47ul);
}

extern "C" void cp_image_id_to_str(uint32_t image_id, char text[5])
{
    for (int i = 0; i < 4; ++i)
        text[i] = char(image_id >> (24 - 8 * i));
    text[4] = '\0';
}

extern "C" int cp_get_image_size(uint32_t image_id)
{
    static const char *const who = "cp_get_image_size";
    QOVEHandle h = QOVECreateHandle(image_id, 0);
    if (!h) {
        kavren_log(3, "%s: Failed to get QOVEHandle\n", who);
        return -1;
    }
    uint32_t size = 0;
    const uint32_t status = QOVEGetImageSize(h, image_id, &size);
    QOVEDestroyHandle(h);
    if (status == 0 || status == 2) {
        if (size <= 0x7FFFFFFFu)
            return int(size);
        kavren_log(3, "%s: Error in GetImageSize, size 0x%x\n", who, size);
        return -1;
    }
    if (status == QOVE_STATUS_NOT_EXIST) {
        char id[5];
        cp_image_id_to_str(image_id, id);
        kavren_log(3, "%s: %s image not exist\n", who, id);
    } else {
        kavren_log(3, "%s: Error in GetImageSize, uiStatus = 0x%x\n", who, status);
    }
    return -1;
}

extern "C" ssize_t cp_load_mdb_image(const char *destination)
{
    static const char *const who = "cp_load_mdb_image";
    g_current_cp = property_int("persist.sys.current.cp");
    g_exist_cp = property_int("ro.sys.exist.cp");
    if (!destination || cp_set_image_table(cp_get_cp_partition()) != 0) {
        kavren_log(3, "%s: get cp argument error\n", who);
        return -1;
    }
    const ImageEntry mdb = g_images.mdb;
    char id[5];
    cp_image_id_to_str(mdb.id, id);
    if (mdb.id != 0 && mdb.id == g_copied_mdb_id) {
        kavren_log(6, "%s: the same cp image, no need to copy mdb image\n", who);
        return 0;
    }
    const int size = cp_get_image_size(mdb.id);
    if (size < 0) {
        kavren_log(3, "%s: get image: %s size error\n", who, id);
        return -1;
    }
    const int in = sandbox_open(mdb.path, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) {
        kavren_log(3, "%s: read open %s error %d(%s)\n", who, mdb.path, errno, std::strerror(errno));
        return -1;
    }
    if (lseek(in, mdb.offset, SEEK_SET) < 0) {
        kavren_log(3, "%s: lseek %s error %d(%s)\n", who, mdb.path, errno, std::strerror(errno));
        close(in);
        return -1;
    }
    const int out = sandbox_open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        kavren_log(3, "%s: write open %s error %d(%s)\n", who, destination, errno, std::strerror(errno));
        close(in);
        return -1;
    }
    // sendfile may move less than asked in one call: go on while it moves.
    ssize_t done = 0;
    while (done < size) {
        const ssize_t n = sendfile(out, in, nullptr, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            kavren_log(3, "%s: copy failed: error %d(%s)\n", who, errno, std::strerror(errno));
            done = -1;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    close(in);
    close(out);
    if (done < 0)
        return -1;
    if (done < size) {
        kavren_log(3, "%s: copy failed. %d out of %d bytes copied\n", who, int(done), size);
        return -1;
    }
    g_copied_mdb_id = mdb.id;
    return done;
}
