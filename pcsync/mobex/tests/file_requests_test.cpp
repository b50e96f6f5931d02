// The file, backup, security, calendar-sync and system requests in process
// against tools/testing/fake_companion.py, with the real cp, mv and rm as
// the children ($PLATFORM_ROOT/bin links), a canary folder beside the
// storage roots and symbolic links that lead out of them.
#include "../../adapters/tests/pim_fake.h"

#include <pcsync/backup_adapter.h>
#include <pcsync/file_adapter.h>
#include <pcsync/kvx_task.h>
#include <pcsync/mobex.h>
#include <pcsync/mobex_files.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Reply {
    std::string status;  // reply parameters, raw
    std::string body;
    uint32_t total = 0;
    int code() const
    {
        return status.size() >= 2 ? (uint8_t(status[0]) << 8) | uint8_t(status[1]) : -1;
    }
};

std::string u32s(std::initializer_list<uint32_t> vs)
{
    std::string s;
    for (uint32_t v : vs)
        s += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return s;
}

std::string pattern(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto &c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return s;
}

int g_disconnects = 0;
void count_disconnect() { ++g_disconnects; }

class Files : public Pim {
protected:
    void SetUp() override
    {
        Pim::SetUp();
        setenv("EMULATED_STORAGE_SOURCE", "/storage", 1);
        internal_ = root_ + "/storage/0";
        fs::create_directories(internal_);
        fs::create_directories(root_ + "/bin");
        for (const char *tool : {"cp", "mv", "rm"})
            fs::create_symlink(std::string("/bin/") + tool, root_ + "/bin/" + tool);
        // The canary lies beside the roots: nothing may ever touch it.
        fs::create_directories(root_ + "/storage/canary/sub");
        put(root_ + "/storage/canary/keep.txt", "canary");
        put(root_ + "/storage/canary/sub/deep.txt", "deep");
        kvxSetLinkMode(KVX_LINK_USB);
        smldsMObexFilesRegister(count_disconnect);
        g_disconnects = 0;
        ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override
    {
        smldsMObexHandlerDisconnect("m-obex/fs/file_write", nullptr);
        smldsMObexUnregisterAll();
        kvxSetLinkMode(KVX_LINK_IDLE);
        unsetenv("EMULATED_STORAGE_SOURCE");
        EXPECT_EQ(chdir(cwd_), 0);
        Pim::TearDown();
    }
    static void put(const std::string &path, const std::string &data)
    {
        std::ofstream(path, std::ios::binary) << data;
    }
    static std::string get(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void canary_intact()
    {
        EXPECT_EQ(get(root_ + "/storage/canary/keep.txt"), "canary");
        EXPECT_EQ(get(root_ + "/storage/canary/sub/deep.txt"), "deep");
        size_t n = 0;
        for (auto it = fs::recursive_directory_iterator(root_ + "/storage/canary"); it != fs::end(it); ++it)
            ++n;
        EXPECT_EQ(n, 3u);
    }
    void mount_card()
    {
        fs::create_directories(root_ + "/proc");
        put(root_ + "/proc/mounts", "/dev/block/vold/179:33 /storage/extSdCard vfat rw 0 0\n");
        fs::create_directories(root_ + "/storage/extSdCard/DCIM");
    }
    Reply call(int method, const char *path, const std::string &name, const std::string &params = "",
               const std::string &body = "", int phase = 3)
    {
        kvxBuffer *n = nullptr, *b = nullptr, *q = nullptr, *d = nullptr, *s = nullptr;
        kvxBufferCreate(&n, 64);
        kvxBufferCreate(&b, 64);
        kvxBufferCreate(&q, 64);
        kvxBufferCreate(&d, 64);
        kvxBufferCreate(&s, 16);
        if (!name.empty())
            kvxBufferAppend(n, name.c_str(), uint32_t(name.size() + 1));
        kvxBufferAppend(q, params.data(), uint32_t(params.size()));
        kvxBufferAppend(b, body.data(), uint32_t(body.size()));
        Reply r;
        uint8_t more = 0;
        if (method == MOBEX_GET)
            smldsMObexHandlerGet(path, n, b, q, &r.total, d, s, &more, 65535);
        else
            smldsMObexHandlerPut(phase, path, n, b, q, d, s);
        if (kvxBufferGetDataSize(s))
            r.status.assign(reinterpret_cast<const char *>(kvxBufferGetDataAt(s, 0)), kvxBufferGetDataSize(s));
        if (kvxBufferGetDataSize(d))
            r.body.assign(reinterpret_cast<const char *>(kvxBufferGetDataAt(d, 0)), kvxBufferGetDataSize(d));
        for (kvxBuffer *x : {n, b, q, d, s})
            kvxBufferFree(x);
        return r;
    }
    // The companion goes away: its socket is gone, connecting fails.
    void companion_gone()
    {
        android_javazolt_close();
        kill(fake_, SIGKILL);
        waitpid(fake_, nullptr, 0);
        fake_ = 0;
        fs::remove(root_ + "/data/.wsszolt_stream");
    }
    Reply put_file(const std::string &name, const std::string &data) { return call(MOBEX_PUT, "m-obex/fs/file_write", name, "", data); }
    std::vector<std::string> temporaries(const std::string &dir)
    {
        std::vector<std::string> found;
        for (auto &e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".pcsync-", 0) == 0)
                found.push_back(e.path().filename());
        return found;
    }

    std::string internal_;
    char cwd_[PATH_MAX] = {};
};

TEST_F(Files, AreasResolveAndEscapesAreRefused)
{
    mount_card();
    fs_adapter::Resolved r;
    struct Case {
        const char *request;
        fs_adapter::Order order;
        int rc;
        const char *path;
    } cases[] = {
        {"/BRAVO/x.txt", fs_adapter::Order::kTarget, FS_OK, "/storage/0/_QuenforBnR_/BRAVO/x.txt"},
        {"/ABR", fs_adapter::Order::kTarget, FS_OK, "/storage/0/_QuenforBnR_/ABR"},
        {"/Music", fs_adapter::Order::kTarget, FS_OK, "/storage/0/Music"},
        {"\\DCIM/a.jpg", fs_adapter::Order::kTarget, FS_OK, "/storage/extSdCard/DCIM/a.jpg"},
        {"x/y", fs_adapter::Order::kTarget, FS_OK, "/storage/extSdCard//y"},
        {"Music", fs_adapter::Order::kSource, FS_OK, "/storage/0/Music"},
        {"\\DCIM", fs_adapter::Order::kSource, FS_OK, "/storage/extSdCard/DCIM"},
        {"Music", fs_adapter::Order::kListing, FS_FAIL, ""},
        {"/DCIM/../../data", fs_adapter::Order::kTarget, FS_FAIL, ""},
        {"/..", fs_adapter::Order::kTarget, FS_FAIL, ""},
        {"/a/..", fs_adapter::Order::kTarget, FS_FAIL, ""},
        {"\\..", fs_adapter::Order::kTarget, FS_FAIL, ""},
        {"/a\\..\\..\\canary", fs_adapter::Order::kTarget, FS_FAIL, ""},
        {"/BR/..", fs_adapter::Order::kTarget, FS_FAIL, ""},
        {"", fs_adapter::Order::kTarget, FS_FAIL, ""},
    };
    for (const auto &c : cases) {
        r = fs_adapter::Resolved();
        EXPECT_EQ(fs_adapter::resolve(c.request, c.order, &r), c.rc) << c.request;
        EXPECT_EQ(r.path, c.path) << c.request;
    }
    // Symbolic links: inside the area they are followed, out of it refused.
    fs::create_directories(internal_ + "/real");
    fs::create_directory_symlink(internal_ + "/real", internal_ + "/inside");
    fs::create_directory_symlink(root_ + "/storage/canary", internal_ + "/out");
    fs::create_symlink(root_ + "/storage/canary/keep.txt", internal_ + "/file_out");
    fs::create_symlink(root_ + "/nowhere/x", internal_ + "/dangling");
    EXPECT_EQ(fs_adapter::resolve("/inside/new.txt", fs_adapter::Order::kTarget, &r), FS_OK);
    for (const char *p : {"/out", "/out/keep.txt", "/out/new.txt", "/file_out", "/dangling"})
        EXPECT_EQ(fs_adapter::resolve(p, fs_adapter::Order::kTarget, &r), FS_FAIL) << p;
    // No card: an external path is never resolved against an empty root.
    fs::remove(root_ + "/proc/mounts");
    EXPECT_EQ(fs_adapter::resolve("\\DCIM", fs_adapter::Order::kTarget, &r), FS_NO_CARD);
}

TEST_F(Files, EscapingRequestsTouchNothingOutside)
{
    mount_card();
    fs::create_directories(internal_ + "/Music/inner");
    put(internal_ + "/Music/song.mp3", "song");
    fs::create_directory_symlink(root_ + "/storage/canary", internal_ + "/out");
    fs::create_symlink(root_ + "/storage/canary/keep.txt", internal_ + "/Music/link.txt");
    fs::create_directory_symlink(root_ + "/storage/canary/sub", internal_ + "/Music/inner/sublink");
    struct Case {
        int method;
        const char *path;
        const char *name;
        std::string body;
        const char *reply;
    } cases[] = {
        {MOBEX_PUT, "m-obex/fs/folder_delete", "/..", "", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/folder_delete", "/../canary", "", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/folder_delete", "\\..", "", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/folder_delete", "/out", "", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/folder_delete", "/", "", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/file_delete", "/out/keep.txt", "", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/folder_create", "/out/new", "", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/file_copy", "", "/out/keep.txt,/stolen.txt", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/file_copy", "", "/Music/song.mp3,/out/keep.txt", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/file_copy", "", "/Music/link.txt,/copied.txt", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/file_move", "", "/Music/song.mp3,/../canary/song.mp3", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/file_rename", "", "/out/keep.txt,/renamed.txt", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/folder_copy", "", "/out,/copy_of_canary", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/folder_move", "", "/out/sub,/moved", "FAIL"},
        {MOBEX_PUT, "m-obex/fs/folder_rename", "", "/Music/inner,/../canary/inner", "FAIL"},
    };
    for (const auto &c : cases) {
        Reply r = call(c.method, c.path, c.name, "", c.body);
        EXPECT_EQ(r.body, c.reply) << c.path << " " << c.name << c.body;
        canary_intact();
    }
    // A write through a link or up out of the area: refused, nothing written.
    for (const char *name : {"/out/new.txt", "/../canary/new.txt", "/Music/link.txt", "\\..\\x"}) {
        Reply r = put_file(name, "payload");
        EXPECT_EQ(r.status, "ERROR3") << name;
    }
    canary_intact();
    // Deleting a folder that holds links removes the links, not their targets.
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/folder_delete", "/Music").body, "OK");
    EXPECT_FALSE(fs::exists(internal_ + "/Music"));
    canary_intact();
    EXPECT_TRUE(fs::exists(internal_));
}

TEST_F(Files, WritesReplaceWholeAndLeaveNoTemporaryFile)
{
    // A re-upload replaces the file; three chunks make one file.
    put(internal_ + "/doc.txt", "old content that is longer");
    EXPECT_EQ(put_file("/doc.txt", "new").status, "");
    EXPECT_EQ(get(internal_ + "/doc.txt"), "new");
    std::string a = pattern(5000, 1), b = pattern(7000, 2), c = pattern(3, 3);
    call(MOBEX_PUT, "m-obex/fs/file_write", "/big.bin", "", a, 2);
    // Until the final chunk the target does not exist.
    EXPECT_FALSE(fs::exists(internal_ + "/big.bin"));
    EXPECT_EQ(smldsMultimediaFileAdapterWriting(), 1);
    call(MOBEX_PUT, "m-obex/fs/file_write", "/big.bin", "", b, 2);
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/file_write", "/big.bin", "", c, 3).status, "");
    EXPECT_EQ(get(internal_ + "/big.bin"), a + b + c);
    EXPECT_TRUE(temporaries(internal_).empty());
    // An empty upload gives an empty file.
    EXPECT_EQ(put_file("/empty.txt", "").status, "");
    EXPECT_TRUE(fs::exists(internal_ + "/empty.txt"));
    EXPECT_EQ(fs::file_size(internal_ + "/empty.txt"), 0u);

    // A PC that leaves (abort or disconnect) mid-transfer: the old file is
    // whole, no temporary is left.
    call(MOBEX_PUT, "m-obex/fs/file_write", "/doc.txt", "", pattern(4000, 9), 2);
    EXPECT_EQ(temporaries(internal_).size(), 1u);
    std::string name = "/doc.txt";
    kvxBuffer *n = nullptr;
    kvxBufferCreate(&n, 16);
    kvxBufferAppend(n, name.c_str(), uint32_t(name.size() + 1));
    smldsMObexHandlerAbout("m-obex/fs/file_write", n);
    EXPECT_TRUE(temporaries(internal_).empty());
    EXPECT_EQ(get(internal_ + "/doc.txt"), "new");
    call(MOBEX_PUT, "m-obex/fs/file_write", "/doc.txt", "", pattern(4000, 9), 2);
    smldsMObexHandlerDisconnect("m-obex/fs/file_write", n);
    kvxBufferFree(n);
    EXPECT_TRUE(temporaries(internal_).empty());
    EXPECT_EQ(get(internal_ + "/doc.txt"), "new");
    // A link that ends after another request: no write is carried over.
    call(MOBEX_PUT, "m-obex/fs/file_write", "/doc.txt", "", pattern(4000, 9), 2);
    smldsMObexHandlerDisconnect("m-obex/fs/info", nullptr);
    EXPECT_TRUE(temporaries(internal_).empty());
    EXPECT_EQ(smldsMultimediaFileAdapterWriting(), 0);

    // A chunk that fails (the folder went away): error 3 at the end of that
    // PUT, the later pieces are not written as a file missing its start.
    fs::create_directories(internal_ + "/gone");
    call(MOBEX_PUT, "m-obex/fs/file_write", "/gone/x.bin", "", "first", 2);
    fs::remove_all(internal_ + "/gone");
    call(MOBEX_PUT, "m-obex/fs/file_write", "/gone/x.bin", "", "second", 2);
    fs::create_directories(internal_ + "/gone");
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/file_write", "/gone/x.bin", "", "third", 3).status, "ERROR3");
    EXPECT_FALSE(fs::exists(internal_ + "/gone/x.bin"));
    EXPECT_TRUE(temporaries(internal_ + "/gone").empty());
    // The next PUT starts afresh.
    EXPECT_EQ(put_file("/gone/x.bin", "fresh").status, "");
    EXPECT_EQ(get(internal_ + "/gone/x.bin"), "fresh");

    // No card: error 2001 and no file anywhere.
    EXPECT_EQ(put_file("\\DCIM/a.jpg", "jpeg").status, "ERROR2001");
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/file_delete", "\\DCIM/a.jpg").status, "ERROR2001");
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/file_delete", "\\DCIM/a.jpg").body, "");
    // The rescan of each finished internal write.
    bool rescanned = false;
    for (const auto &line : take_log())
        rescanned = rescanned || line == "500 \"/gone/x.bin\" 0";
    EXPECT_TRUE(rescanned);
}

TEST_F(Files, ChunkedReadsAndListings)
{
    put(internal_ + "/one.bin", pattern(4194303, 4));
    put(internal_ + "/two.bin", pattern(4194304, 5));
    put(internal_ + "/zero.bin", "");
    Reply r = call(MOBEX_GET, "m-obex/fs/file_read", "/one.bin");
    EXPECT_EQ(r.total, 4194303u);
    EXPECT_EQ(r.body, pattern(4194303, 4));
    r = call(MOBEX_GET, "m-obex/fs/file_read", "/two.bin");
    EXPECT_EQ(r.body.size(), 4194303u);
    EXPECT_EQ(r.total, 4194304u);
    r = call(MOBEX_GET, "m-obex/fs/file_read", "/two.bin");
    EXPECT_EQ(r.body, pattern(4194304, 5).substr(4194303));
    r = call(MOBEX_GET, "m-obex/fs/file_read", "/zero.bin");
    EXPECT_EQ(r.total, 0u);
    EXPECT_TRUE(r.body.empty() && r.status.empty());
    r = call(MOBEX_GET, "m-obex/fs/file_read", "/missing.bin");
    EXPECT_EQ(r.status, "ERROR3");
    // The adapter's chunk rule: 10 bytes, at most 4 from offset 8.
    put(internal_ + "/ten.bin", "0123456789");
    uint8_t buffer[16];
    uint32_t chunk = 0, size = 0;
    EXPECT_EQ(smldsMultimediaFileAdapterFileRead("/ten.bin", 8, 4, buffer, &chunk, &size), FS_OK);
    EXPECT_EQ(chunk, 2u);
    EXPECT_EQ(size, 10u);

    // Listings: rows end in the four characters \r\n.
    fs::create_directories(internal_ + "/list/sub/a");
    fs::create_directories(internal_ + "/list/sub/.hidden");
    fs::create_directories(internal_ + "/list/.hidden_top");
    fs::create_directories(internal_ + "/list/only_hidden/.h");
    put(internal_ + "/list/x.txt", "12345");
    put(internal_ + "/list/y.txt", "");
    fs::create_symlink(internal_ + "/list/x.txt", internal_ + "/list/link.txt");
    r = call(MOBEX_GET, "m-obex/fs/file_listing", "/list");
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = r.body.find("\\r\\n", at)) != std::string::npos; at = end + 4)
        rows.push_back(r.body.substr(at, end - at));
    ASSERT_EQ(rows.size(), 2u) << r.body;
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0].substr(0, 8), "x.txt,5,");
    EXPECT_EQ(rows[0].size(), 8 + 9 + 1 + 19u);
    EXPECT_EQ(rows[1].substr(0, 8), "y.txt,0,");
    r = call(MOBEX_GET, "m-obex/fs/folder_listing", "/list");
    EXPECT_NE(r.body.find("sub,1,"), std::string::npos);
    EXPECT_NE(r.body.find("only_hidden,0,"), std::string::npos);
    EXPECT_EQ(r.body.find("hidden_top"), std::string::npos);
    uint32_t count = 0;
    EXPECT_EQ(smldsMultimediaFileAdapterGetFolderListCurrentSize("/storage/0/list", &count), FS_OK);
    EXPECT_EQ(count, 2u);  // sub, only_hidden
    EXPECT_EQ(smldsMultimediaFileAdapterGetFileListCurrentSize("/storage/0/list", &count), FS_OK);
    EXPECT_EQ(count, 2u);  // x.txt, y.txt; the link is neither
    fs::create_directories(internal_ + "/emptydir");
    r = call(MOBEX_GET, "m-obex/fs/file_listing", "/emptydir");
    EXPECT_TRUE(r.body.empty() && r.status.empty());
    EXPECT_EQ(call(MOBEX_GET, "m-obex/fs/file_listing", "/nothere").status, "ERROR3");

    // The root: USB shows the backup folders only; Wi-Fi the internal ones,
    // the backup ones, then "\" for a mounted card.
    // Creating a backup path makes the backup root and its "BR" first.
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/folder_create", "/BRAVO").body, "OK");
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/folder_create", "/BR").body, "FAIL");
    r = call(MOBEX_GET, "m-obex/fs/folder_listing", "/");
    EXPECT_NE(r.body.find("BR,0,"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("BRAVO,0,"), std::string::npos);
    EXPECT_EQ(r.body.find("list,"), std::string::npos);
    mount_card();
    kvxSetLinkMode(KVX_LINK_WIFI);
    r = call(MOBEX_GET, "m-obex/fs/folder_listing", "/");
    size_t at_list = r.body.find("list,"), at_br = r.body.find("BR,0,"), at_card = r.body.find("\\,1,");
    EXPECT_NE(at_list, std::string::npos);
    EXPECT_LT(at_list, at_br);
    EXPECT_LT(at_br, at_card);
    EXPECT_NE(at_card, std::string::npos) << r.body;
}

TEST_F(Files, CopyMoveRenameDeleteByTheRealUtilities)
{
    mount_card();
    fs::create_directories(internal_ + "/src/deep/deeper");
    fs::create_directories(internal_ + "/src/.hidden");
    put(internal_ + "/src/a.txt", "A");
    put(internal_ + "/src/deep/b.txt", "B");
    put(internal_ + "/src/deep/deeper/c.txt", "C");
    put(internal_ + "/exists.txt", "keep");
    struct Case {
        const char *path;
        std::string body;
        const char *reply;
    } cases[] = {
        {"m-obex/fs/file_copy", "/src/a.txt,/a_copy.txt", "OK"},
        {"m-obex/fs/file_copy", "\"/src/a.txt\",\"/exists.txt\"", "FAIL"},
        {"m-obex/fs/file_copy", "/src/a.txt,\\DCIM/a.txt", "OK"},
        {"m-obex/fs/file_copy", "/nothing.txt,/nothing_copy.txt", "FAIL"},
        {"m-obex/fs/file_move", "/a_copy.txt,/moved.txt", "OK"},
        {"m-obex/fs/file_rename", "/moved.txt,/renamed.txt", "OK"},
        {"m-obex/fs/folder_copy", "/src,/dst", "OK"},
        {"m-obex/fs/folder_copy", "/src,/dst", "FAIL"},
        {"m-obex/fs/folder_move", "/dst,/dst2", "OK"},
        {"m-obex/fs/folder_rename", "/dst2,/dst3", "OK"},
        {"m-obex/fs/folder_rename", "/dst3,/src", "FAIL"},
        {"m-obex/fs/folder_copy", "/src,/src/deep/inner", "FAIL"},
        {"m-obex/fs/folder_move", "/src,/src/moved", "FAIL"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(call(MOBEX_PUT, c.path, "", "", c.body).body, c.reply) << c.path << " " << c.body;
    EXPECT_EQ(get(internal_ + "/exists.txt"), "keep");
    EXPECT_EQ(get(internal_ + "/src/a.txt"), "A");
    EXPECT_EQ(get(root_ + "/storage/extSdCard/DCIM/a.txt"), "A");
    EXPECT_EQ(get(internal_ + "/renamed.txt"), "A");
    EXPECT_FALSE(fs::exists(internal_ + "/moved.txt"));
    EXPECT_FALSE(fs::exists(internal_ + "/dst"));
    EXPECT_FALSE(fs::exists(internal_ + "/dst2"));
    EXPECT_EQ(get(internal_ + "/dst3/deep/deeper/c.txt"), "C");
    EXPECT_EQ(get(internal_ + "/dst3/deep/b.txt"), "B");
    EXPECT_FALSE(fs::exists(internal_ + "/dst3/.hidden"));  // folder copy skips hidden folders
    EXPECT_FALSE(fs::exists(internal_ + "/src/deep/inner"));
    EXPECT_FALSE(fs::exists(internal_ + "/src/moved"));
    // No comma: no reply text at all.
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/file_copy", "", "", "/src/a.txt").body, "");
    // Folder delete removes hidden folders in its final step.
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/folder_delete", "/src").body, "OK");
    EXPECT_FALSE(fs::exists(internal_ + "/src"));
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/folder_delete", "/src").body, "FAIL");
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/fs/file_delete", "/renamed.txt").body, "OK");
    Reply r = call(MOBEX_PUT, "m-obex/fs/file_delete", "/renamed.txt");
    EXPECT_EQ(r.body, "FAIL");
    EXPECT_EQ(r.status, "ERROR3");
    // The children ran as argument vectors from $PLATFORM_ROOT/bin.
    std::string exec = get(root_ + "/exec.log");
    EXPECT_NE(exec.find("/system/bin/cp\t" + internal_ + "/src/a.txt\t" + internal_ + "/a_copy.txt\n"),
              std::string::npos);
    EXPECT_NE(exec.find("/system/bin/rm\t-rf\t" + internal_ + "/src\n"), std::string::npos);
}

TEST_F(Files, SizesInfoAndProfiles)
{
    Reply r = call(MOBEX_GET, "m-obex/fs/info", "");
    EXPECT_NE(r.body.find(",512,:;*?/<>\",2,0,15,512,:;*?/<>\""), std::string::npos) << r.body;
    EXPECT_EQ(call(MOBEX_GET, "m-obex/fs/mem_size", "SDCARD").status, "ERROR3");
    r = call(MOBEX_GET, "m-obex/fs/mem_size", "PHONE");
    EXPECT_FALSE(r.body.empty());
    EXPECT_EQ(r.body.find_first_not_of("0123456789"), std::string::npos);
    rules(R"([{"op": 54, "reply": "0\n32\n.\n"}])");
    EXPECT_EQ(call(MOBEX_GET, "m-obex/fs/privacy_lock", "").body, "YES");
    rules(R"([{"op": 54, "reply": "1\n.\n"}])");
    EXPECT_EQ(call(MOBEX_GET, "m-obex/fs/privacy_lock", "").status, "ERROR0");

    // Profile load: user profile files from the companion's folder, others
    // from /system/etc/lumo; a busy companion gives 2025.
    fs::create_directories(root_ + "/data/profile");
    fs::create_directories(root_ + "/system/etc/lumo");
    put(root_ + "/data/profile/DeviceInfo.xml", "<device/>");
    put(root_ + "/system/etc/lumo/other.xml", "<other/>");
    rules(R"([{"op": 521, "reply": "0\n.\n"}, {"op": 519, "args": "1", "reply": "0\n/data/profile/\n.\n"}])");
    EXPECT_EQ(call(MOBEX_GET, "m-obex/fs/profile_load", "DeviceInfo.xml").body, "<device/>");
    EXPECT_EQ(call(MOBEX_GET, "m-obex/fs/profile_load", "other.xml").body, "<other/>");
    EXPECT_EQ(call(MOBEX_GET, "m-obex/fs/profile_load", "../../data/profile/DeviceInfo.xml").status, "ERROR3");
    rules(R"([{"op": 521, "reply": "1\n.\n"}])");
    EXPECT_EQ(call(MOBEX_GET, "m-obex/fs/profile_load", "other.xml").status, "ERROR3");
    // Profile read: internal root + the name from the parameters.
    put(internal_ + "/prof.xml", "<p/>");
    r = call(MOBEX_GET, "m-obex/profile/read", "", "prof.xml");
    EXPECT_EQ(r.body, "<p/>");
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(call(MOBEX_GET, "m-obex/profile/read", "", "../storage/canary/keep.txt").code(), 4);
    EXPECT_EQ(call(MOBEX_GET, "m-obex/profile/read", "", std::string(100, 'a')).code(), 4);
    companion_gone();
    EXPECT_EQ(call(MOBEX_GET, "m-obex/fs/profile_load", "other.xml").status, "ERROR2025");
}

TEST_F(Files, WifiLinkNeedsTheTokenFirst)
{
    fs::create_directories(root_ + "/data/data/com.qnf.android.app.lumowifi");
    const std::string token_file = root_ + "/" + MOBEX_ENCRYPTION_FILE;
    // USB: no gate, whatever the file holds.
    put(token_file, "secret-token");
    smldsMObexHandlerStart();
    EXPECT_TRUE(smldsMObexAllowed(MOBEX_GET, "m-obex/fs/file_listing"));
    kvxSetLinkMode(KVX_LINK_WIFI);
    smldsMObexHandlerStart();
    EXPECT_FALSE(smldsMObexAllowed(MOBEX_GET, "m-obex/fs/file_listing"));
    EXPECT_FALSE(smldsMObexAllowed(MOBEX_PUT, "m-obex/contacts/create"));
    EXPECT_TRUE(smldsMObexAllowed(MOBEX_PUT, "m-obex/system/encryption"));
    EXPECT_TRUE(smldsMObexAllowed(MOBEX_PUT, nullptr));  // a plain Put, no m-obex type
    // A wrong token: status 1, the parameters back, the link is ended.
    Reply r = call(MOBEX_PUT, "m-obex/system/encryption", "", "wrong-token");
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.body, "wrong-token");
    EXPECT_EQ(g_disconnects, 1);
    EXPECT_FALSE(smldsMObexAllowed(MOBEX_GET, "m-obex/fs/file_listing"));
    r = call(MOBEX_PUT, "m-obex/system/encryption", "", "secret-token");
    EXPECT_EQ(r.code(), 0);
    EXPECT_TRUE(smldsMObexAllowed(MOBEX_GET, "m-obex/fs/file_listing"));
    // The file-database flag follows the link.
    EXPECT_EQ(smldsPhoneFileAdapterFileDBStart(), 2);
    // The next link starts unconfirmed.
    smldsMObexHandlerDisconnect("m-obex/fs/info", nullptr);
    EXPECT_EQ(smldsPhoneFileAdapterFileDBEnd(), 5);
    EXPECT_FALSE(smldsMObexAllowed(MOBEX_GET, "m-obex/fs/file_listing"));
    // Only 32 bytes count.
    put(token_file, std::string(32, 'k') + "tail");
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/system/encryption", "", std::string(32, 'k') + "other").code(), 0);
    // Neither the token nor a password reaches the log.
    rules(R"([{"op": 55, "reply": "0\n3\n.\n"}])");
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/security/auth_pass", "", "", "pa55word").code(), 3);
    // No state file: no reply at all, no disconnect, no gate.
    fs::remove(token_file);
    smldsMObexHandlerStart();
    r = call(MOBEX_PUT, "m-obex/system/encryption", "", "secret-token");
    EXPECT_TRUE(r.status.empty() && r.body.empty());
    EXPECT_EQ(g_disconnects, 1);
    EXPECT_TRUE(smldsMObexAllowed(MOBEX_GET, "m-obex/fs/file_listing"));
}

TEST_F(Files, BackupRestoreExportStatuses)
{
    // Restore ready: the command text of two items of types 1 and 4.
    std::string list = std::string("\x00\x02\x00\x18", 4) + u32s({1}) + std::string("\x00\x00\x00\x03", 4) +
                       u32s({0, 0, 0, 0}) + u32s({4}) + std::string(4, '\0') + u32s({0, 0, 0, 0});
    rules(R"([{"op": 173, "reply": "0\n1\n24\n16\n7\n.\n"}])");
    take_log();
    Reply r = call(MOBEX_PUT, "m-obex/system/restore/ready", "", "", list);
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(take_log(), std::vector<std::string>{"173 \"0000000005" "000100030000000000000000"
                                                   "000400000000000000000000\" 0"});
    EXPECT_EQ(r.body, std::string("\x00\x01\x00\x18", 4) + u32s({16}) + std::string("\x00\x00\x00\x07", 4) +
                          u32s({0, 0, 1, 0}));
    struct Case {
        const char *path;
        const char *op;
        const char *reply;
        int status;
        size_t body;
    } cases[] = {
        {"m-obex/system/restore/ready", "173", "3\n", 301, 0},
        {"m-obex/system/restore/ready", "173", "4\n", 401, 0},
        {"m-obex/system/restore/ready", "173", "2\n", 2, 0},
        {"m-obex/system/backup/ready", "170", "9\n2\n24\n1\n5\n2\n6\n", 2, 4 + 2 * 24},
        {"m-obex/system/backup/ready", "170", "1\n", 1, 4},
        {"m-obex/system/backup/finish", "171", "1\n", 1, 0},
        {"m-obex/system/restore/start", "176", "9\n", 2, 0},
        {"m-obex/system/restore/cancel", "175", "0\n", 0, 0},
        {"m-obex/system/export/ready", "492", "6\n", 6, 0},
        {"m-obex/system/export/ready", "492", "4\n", 4, 0},
        {"m-obex/system/export/ready", "492", "9\n", 2, 0},
        {"m-obex/system/export/ready", "492", "0\n1\n7\n1\n2\n65539\n4\n", 0, 4 + 26},
        {"m-obex/system/export/cancel", "494", "5\n", 1, 0},
    };
    for (const auto &c : cases) {
        rules(std::string(R"([{"op": )") + c.op + R"(, "reply": ")" + [&] {
            std::string s;
            for (const char *p = c.reply; *p; ++p)
                s += *p == '\n' ? std::string("\\n") : std::string(1, *p);
            return s + ".\\n";
        }() + "\"}]");
        r = call(MOBEX_PUT, c.path, "", "", c.path == std::string("m-obex/system/restore/ready") ? list : u32s({3, 4}));
        EXPECT_EQ(r.code(), c.status) << c.path << " " << c.reply;
        EXPECT_EQ(r.body.size(), c.body) << c.path << " " << c.reply;
    }
    // Application job: the service's two bytes become the parameters.
    rules(R"([{"op": 452, "body": 6, "reply_hex": "33 0a 00 00 41"}])");
    r = call(MOBEX_PUT, "m-obex/system/backup/application/start", "", "PP", "body");
    EXPECT_EQ(r.status, std::string("\x00\x00", 2));
    EXPECT_EQ(r.body, "A");
    rules(R"([{"op": 450, "body": 1, "reply": "0\n.\n"}])");
    r = call(MOBEX_PUT, "m-obex/system/backup/application/info", "", "", "x");
    EXPECT_TRUE(r.status.empty() && r.body.empty());
    // Contacts save: storage 5 asks nothing; groups stop at the first failure.
    take_log();
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/system/restore/contacts/save", "", "\x05", u32s({1, 7})).code(), 1);
    EXPECT_TRUE(take_log().empty());
    rules(R"([{"op": 178, "count": 1, "reply": "0\n11\n.\n"}, {"op": 178, "reply": "1\n.\n"}])");
    const std::string card = "BEGIN:VCARD\r\nEND:VCARD";
    std::string groups = u32s({3});
    for (uint32_t id : {1, 2, 3})
        groups += u32s({id, uint32_t(card.size())}) + card;
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/system/restore/contacts/group/save", "", "", groups).code(), 7);
    auto sent = take_log();
    ASSERT_EQ(sent.size(), 2u) << sent[0] << "\n" << sent[1] << "\n" << sent.back();
    EXPECT_EQ(sent[0].substr(0, 9), "178 \"0001");
    EXPECT_EQ(sent[1].substr(0, 9), "178 \"0002");
    // Async create: storage 3 asks nothing.
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/system/async_create", "", "\x03", u32s({1}) + "f").code(), 1);
    EXPECT_TRUE(take_log().empty());
    rules(R"([{"op": 490, "reply": "2\n.\n"}])");
    r = call(MOBEX_PUT, "m-obex/system/async_create", "", "\x01", u32s({1}) + "f");
    EXPECT_EQ(r.code(), 0);
    EXPECT_TRUE(r.body.empty());
    // Restore finish: a companion that cannot be reached is a failure.
    rules(R"([{"op": 174, "close": "before"}])");
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/system/restore/finish", "").code(), 1);
    companion_gone();
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/system/restore/finish", "").code(), 1);
    BackupItemList kept = {};
    kept.itemTotal = 1;
    kept.items[0].itemType = 9;
    EXPECT_EQ(smldsPimAdapterRestoreFinish(&kept), 2);
    EXPECT_EQ(kept.itemTotal, 1);
    EXPECT_EQ(kept.items[0].itemType, 9);

}

TEST_F(Files, SecurityCalendarSyncAndSystemRequests)
{
    rules(R"([{"op": 54, "reply": "0\n19\n.\n"}])");  // 0x0013
    Reply r = call(MOBEX_GET, "m-obex/security/privacylock", "");
    EXPECT_EQ(r.body, std::string("\x00\x15", 2));
    EXPECT_EQ(r.code(), 0);
    r = call(MOBEX_GET, "m-obex/security/fdnmode", "");
    EXPECT_EQ(r.body, std::string(1, '\0'));
    EXPECT_EQ(r.code(), 0);

    // Calendar sync: 120 changed appointments load as 100 + 20.
    calendarOpen = 1;
    std::string ids;
    for (int i = 1; i <= 120; ++i)
        ids += std::to_string(i) + ",";
    rules(std::string(R"([{"op": 415, "reply": "0\n120\n.\n"}, {"op": 416, "reply": "0\n120\n.\n"},)") +
          R"({"op": 417, "reply": "0\n120\n)" + ids + R"(\n.\n"},
           {"op": 90, "reply": "0\nBEGIN:VCALENDAR\n.\n"}, {"op": 413, "reply": "0\n.\n"}, {"op": 402, "reply": "0\n.\n"},
           {"op": 400, "reply": "0\nSYNC1\n.\n"}])");
    std::string params = std::string("\x01\x01\x00\x00\x00", 5);
    r = call(MOBEX_GET, "m-obex/calendar/sync/load", "", params);
    int first_status = r.code();
    size_t first_items = 0;
    for (size_t at = 0; at + 8 <= r.body.size(); ++first_items) {
        uint32_t length = (uint8_t(r.body[at + 4]) << 24) | (uint8_t(r.body[at + 5]) << 16) |
                          (uint8_t(r.body[at + 6]) << 8) | uint8_t(r.body[at + 7]);
        at += 8 + length;
    }
    params[4] = 1;
    r = call(MOBEX_GET, "m-obex/calendar/sync/load", "", params);
    size_t second_items = 0;
    for (size_t at = 0; at + 8 <= r.body.size(); ++second_items) {
        uint32_t length = (uint8_t(r.body[at + 4]) << 24) | (uint8_t(r.body[at + 5]) << 16) |
                          (uint8_t(r.body[at + 6]) << 8) | uint8_t(r.body[at + 7]);
        at += 8 + length;
    }
    EXPECT_EQ(first_status, 2);
    EXPECT_EQ(first_items, 100u);
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(second_items, 20u);
    // Storage 2: an empty reply without status.
    r = call(MOBEX_GET, "m-obex/calendar/sync/load", "", std::string("\x02\x01\x00\x00\x00", 5));
    EXPECT_TRUE(r.status.empty() && r.body.empty());
    // Category 255 counts appointments.
    r = call(MOBEX_GET, "m-obex/calendar/sync/count", "", std::string("\x01\xFF\x02", 3));
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.body.size(), 4u);
    calendarOpen = 0;

    // Battery level: 00 00, then 57, 2 and 3.
    fs::create_directories(root_ + "/sys/class/power_supply/battery");
    put(root_ + "/sys/class/power_supply/battery/capacity", "57\n");
    r = call(MOBEX_GET, "m-obex/system/batterylevel", "", u32s({1, 2, 3}));
    EXPECT_EQ(r.status, std::string(2, '\0') + u32s({57, 2, 3}));

    // Media: 25 items in pages of 10, 10 and 5, each a whole document.
    std::string media;
    for (int i = 1; i <= 25; ++i)
        media += std::to_string(i) + ",";
    rules(R"([{"op": 200, "reply": "0\n25\n)" + media + R"(\n.\n"}, {"op": 201, "reply": "0\n<Item/>\n.\n"}])");
    int statuses[3] = {};
    size_t items[3] = {};
    for (int page = 0; page < 3; ++page) {
        r = call(MOBEX_GET, "m-obex/media/load", "", u32s({0, uint32_t(page)}));
        statuses[page] = r.code();
        EXPECT_EQ(r.status.size(), 14u);
        EXPECT_EQ(r.body.rfind("<?xml", 0), 0u);
        EXPECT_EQ(r.body.substr(r.body.size() - 17), "</MediaLibrary>\r\n");
        for (size_t at = 0; (at = r.body.find("<Item/>", at)) != std::string::npos; at += 7)
            ++items[page];
    }
    EXPECT_EQ(statuses[0], 2);
    EXPECT_EQ(statuses[1], 2);
    EXPECT_EQ(statuses[2], 0);
    EXPECT_EQ(items[0], 10u);
    EXPECT_EQ(items[1], 10u);
    EXPECT_EQ(items[2], 5u);
    rules(R"([{"op": 202, "reply": "0\n.\n"}])");
    EXPECT_EQ(call(MOBEX_GET, "m-obex/media/scan", "", u32s({2})).code(), 1);
    EXPECT_EQ(call(MOBEX_GET, "m-obex/media/scan", "", u32s({4})).code(), 0);
    // The media refresh command ends with two line feeds.
    rules(R"([{"op": 204, "reply": "0\n.\n"}])");
    take_log();
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/media/refresh", "", u32s({0, 7}), "a").code(), 0);
    EXPECT_EQ(take_log(), std::vector<std::string>{"204 \"   7a\" 0"});

    // Firmware update: the size check of the pcsyncd df form.
    put(root_ + "/bin/df", "#!/bin/sh\nprintf 'Filesystem Size Used Free Blksize\\n/data 1.9G 402.1M 1.5G 4096\\n'\n");
    fs::permissions(root_ + "/bin/df", fs::perms::owner_all);
    r = call(MOBEX_GET, "m-obex/kwu/size_check", "");
    EXPECT_EQ(r.code(), 0);
    ASSERT_EQ(r.body.size(), 4 + 256 + 16u);
    EXPECT_EQ(r.body.substr(0, 4), u32s({1}));
    EXPECT_EQ(std::string(r.body.c_str() + 4), "/data");
    // File creation texts.
    rules(R"([{"op": 514, "reply": "8\n.\n"}, {"op": 511, "reply": "0\n1\nname\nbody\n.\n"}])");
    r = call(MOBEX_PUT, "m-obex/system/file_import", "", "", "req");
    EXPECT_EQ(r.body, "NOTINSTALL");
    EXPECT_TRUE(r.status.empty());
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/system/create_ready", "", "", "req").body, "OK/count:1/0,body\r\n");
    // enter_kwu_mode while the companion cannot be reached: BUSY.
    companion_gone();
    EXPECT_EQ(call(MOBEX_PUT, "m-obex/kwu/enter_kwu_mode", "").status, "BUSY");
}

}  // namespace
