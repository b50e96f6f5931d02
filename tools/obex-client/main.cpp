// obex-client: an OBEX client on libopenobex for pcsyncd's three links.
//
// obex-client (--mtp SOCK | --usb SOCK --pid PID | --wifi SOCK [--key HEX])
//             [--mtu N] [--idle SECONDS] [--hexdump FILE] STEP...
// Steps: connect, disconnect, abort, "at TEXT",
//        "get TYPE [name=TEXT] [params=HEX] [out=FILE]",
//        "put TYPE [name=TEXT] [params=HEX] [body=FILE|bodyhex=HEX]",
//        "syncml FILE".
// One line per step: STEP CODE params=HEX|- body=N md5=HEX, then mtu=N
// after connect and answer="..." after at. --hexdump writes every OBEX
// packet (plaintext) as text2pcap -D input, O for sent, I for received.
// A step fails after --idle seconds (default 60) without a byte from the
// daemon. After the steps the client half-closes its connection and exits
// once the daemon has closed it: the daemon serves one link at a time, and
// by then it has ended this one, so the next client is served.
#include <openobex/obex.h>
#include <openssl/evp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

struct Client {
    int fd = -1;
    bool wifi = false;
    bool encrypted = false;      // Wi-Fi after MOBEXSTART
    uint8_t key[16] = {};
    FILE *dump = nullptr;
    Bytes cipher_in;             // Wi-Fi ciphertext not yet whole
    Bytes last_in;               // last whole packet received (plaintext)
    Bytes assembling;            // received bytes of the current packet
    // Result of the request in flight.
    bool done = false;
    bool link_error = false;
    int rsp = 0;
    Bytes params, body;
    bool have_params = false;
    int idle_seconds = 60;
};

Client g;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "obex-client: %s\n", what);
    std::exit(2);
}

std::string hex(const Bytes &b)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

Bytes unhex(const std::string &s)
{
    Bytes b;
    if (s.size() % 2)
        fail("odd hex");
    for (size_t i = 0; i < s.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return b;
}

std::string md5(const Bytes &b)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(b.data(), b.size(), out, &n, EVP_md5(), nullptr);
    return hex(Bytes(out, out + n));
}

Bytes read_file(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail("cannot read a body file");
    Bytes b;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        b.insert(b.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        fail("cannot read a body file");
    return b;
}

void dump_packet(char direction, const uint8_t *p, size_t n)
{
    if (!g.dump)
        return;
    std::fprintf(g.dump, "%c\n", direction);
    for (size_t i = 0; i < n; i += 16) {
        std::fprintf(g.dump, "%06zx", i);
        for (size_t j = i; j < n && j < i + 16; ++j)
            std::fprintf(g.dump, " %02x", p[j]);
        std::fprintf(g.dump, "\n");
    }
    std::fflush(g.dump);
}

bool cipher(int encrypt, const uint8_t *in, uint8_t *out, size_t n)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx && EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, g.key, nullptr, encrypt) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out, &len, in, static_cast<int>(n)) == 1 && size_t(len) == n;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

void write_all(const uint8_t *p, size_t n)
{
    while (n) {
        ssize_t w = send(g.fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            fail("send failed");
        p += w;
        n -= size_t(w);
    }
}

// One OBEX packet out: dumped as plaintext, encrypted on Wi-Fi.
void send_packet(const uint8_t *p, size_t n)
{
    dump_packet('O', p, n);
    if (!g.encrypted) {
        write_all(p, n);
        return;
    }
    Bytes plain(p, p + n);
    uint8_t pad = static_cast<uint8_t>(16 - n % 16);
    plain.insert(plain.end(), pad, pad);
    Bytes out(plain.size());
    if (!cipher(1, plain.data(), out.data(), plain.size()))
        fail("cipher");
    write_all(out.data(), out.size());
}

// Bytes of received packets in order (plaintext); whole packets dumped.
void note_received(const uint8_t *p, size_t n)
{
    g.assembling.insert(g.assembling.end(), p, p + n);
    while (g.assembling.size() >= 3) {
        size_t len = (size_t(g.assembling[1]) << 8) | g.assembling[2];
        if (len < 3)
            len = g.assembling.size();
        if (g.assembling.size() < len)
            break;
        dump_packet('I', g.assembling.data(), len);
        g.last_in.assign(g.assembling.begin(), g.assembling.begin() + len);
        g.assembling.erase(g.assembling.begin(), g.assembling.begin() + len);
    }
}

// Waits up to timeout ms and reads what came; the plaintext goes to out.
// 0 on time-out, -1 when the peer closed.
int receive(int timeout, Bytes &out)
{
    struct pollfd p = {g.fd, POLLIN, 0};
    int r = poll(&p, 1, timeout);
    if (r <= 0)
        return 0;
    uint8_t chunk[65536 + 32];
    ssize_t n = recv(g.fd, chunk, sizeof(chunk), 0);
    if (n <= 0)
        return -1;
    if (!g.encrypted) {
        out.insert(out.end(), chunk, chunk + n);
        return 1;
    }
    g.cipher_in.insert(g.cipher_in.end(), chunk, chunk + n);
    for (;;) {
        // The plain Disconnect answer comes unencrypted.
        if (g.cipher_in.size() >= 3 && g.cipher_in[0] == 0xA0 && g.cipher_in[1] == 0 && g.cipher_in[2] == 3 &&
            (g.cipher_in.size() == 3 || g.cipher_in.size() % 16 == 3)) {
            out.insert(out.end(), g.cipher_in.begin(), g.cipher_in.begin() + 3);
            g.cipher_in.erase(g.cipher_in.begin(), g.cipher_in.begin() + 3);
            continue;
        }
        if (g.cipher_in.size() < 16)
            break;
        uint8_t head[16];
        cipher(0, g.cipher_in.data(), head, 16);
        size_t len = (size_t(head[1]) << 8) | head[2];
        size_t whole = (len / 16 + 1) * 16;
        if (g.cipher_in.size() < whole)
            break;
        Bytes plain(whole);
        cipher(0, g.cipher_in.data(), plain.data(), whole);
        size_t keep = len <= whole ? len : whole;
        out.insert(out.end(), plain.begin(), plain.begin() + keep);
        g.cipher_in.erase(g.cipher_in.begin(), g.cipher_in.begin() + whole);
    }
    return 1;
}

int t_connect(obex_t *, void *) { return 0; }
int t_disconnect(obex_t *, void *) { return 0; }
int t_listen(obex_t *, void *) { return -1; }

int t_write(obex_t *, void *, uint8_t *buf, int len)
{
    send_packet(buf, size_t(len));
    return len;
}

int t_handleinput(obex_t *handle, void *, int timeout)
{
    Bytes got;
    int r = receive(timeout > 0 ? timeout * 1000 : 1000, got);
    if (r < 0) {
        g.link_error = true;
        return -1;
    }
    if (got.empty())
        return 0;
    note_received(got.data(), got.size());
    return OBEX_CustomDataFeed(handle, got.data(), int(got.size())) < 0 ? -1 : int(got.size());
}

void on_event(obex_t *handle, obex_object_t *object, int, int event, int, int obex_rsp)
{
    if (event == OBEX_EV_LINKERR || event == OBEX_EV_PARSEERR) {
        g.link_error = true;
        g.done = true;
        return;
    }
    if (event != OBEX_EV_REQDONE)
        return;
    g.rsp = obex_rsp | 0x80;
    uint8_t hi;
    obex_headerdata_t hv;
    uint32_t size;
    while (OBEX_ObjectGetNextHeader(handle, object, &hi, &hv, &size)) {
        if (hi == OBEX_HDR_APPARAM) {
            g.have_params = true;
            g.params.assign(hv.bs, hv.bs + size);
        } else if (hi == OBEX_HDR_BODY || hi == OBEX_HDR_BODY_END) {
            g.body.insert(g.body.end(), hv.bs, hv.bs + size);
        }
    }
    g.done = true;
}

void add_bytes(obex_t *h, obex_object_t *o, uint8_t hi, const Bytes &b, unsigned flags = 0)
{
    obex_headerdata_t hv;
    hv.bs = b.data();
    OBEX_ObjectAddHeader(h, o, hi, hv, uint32_t(b.size()), flags);
}

Bytes text_nul(const std::string &s)
{
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

bool run_request(obex_t *h, obex_object_t *o)
{
    g.done = g.link_error = g.have_params = false;
    g.rsp = 0;
    g.params.clear();
    g.body.clear();
    if (OBEX_Request(h, o) < 0)
        return false;
    // A peer that stays silent for g.idle_seconds fails the step.
    time_t last = time(nullptr);
    while (!g.done) {
        int r = OBEX_HandleInput(h, 1);
        if (r < 0 || g.link_error)
            return false;
        if (r > 0)
            last = time(nullptr);
        else if (time(nullptr) - last > g.idle_seconds)
            return false;
    }
    return !g.link_error;
}

void print_result(const std::string &step, const std::string &extra = "")
{
    std::printf("%s 0x%02X params=%s body=%zu md5=%s%s\n", step.c_str(), g.rsp,
                g.have_params ? hex(g.params).c_str() : "-", g.body.size(), md5(g.body).c_str(), extra.c_str());
    std::fflush(stdout);
}

// A raw request outside libopenobex (Abort between requests): one answer.
void raw_request(const Bytes &packet)
{
    send_packet(packet.data(), packet.size());
    g.rsp = 0;
    g.have_params = false;
    g.body.clear();
    Bytes got;
    while (got.size() < 3 || got.size() < ((size_t(got[1]) << 8) | got[2])) {
        if (receive(g.idle_seconds * 1000, got) <= 0)
            break;
    }
    if (!got.empty()) {
        note_received(got.data(), got.size());
        g.rsp = got[0];
    }
}

std::string escape(const Bytes &b)
{
    std::string s;
    char t[8];
    for (uint8_t c : b) {
        if (c == '\r')
            s += "\\r";
        else if (c == '\n')
            s += "\\n";
        else if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(t, sizeof(t), "\\x%02x", c);
            s += t;
        } else
            s += char(c);
    }
    return s;
}

bool ends_with(const Bytes &b, const char *tail)
{
    size_t n = std::strlen(tail);
    return b.size() >= n && std::memcmp(b.data() + b.size() - n, tail, n) == 0;
}

// Plain text until a final OK or ERROR line, or a second of silence.
Bytes read_answer(int first_timeout)
{
    Bytes got;
    int timeout = first_timeout;
    while (!ends_with(got, "\r\nOK\r\n") && !ends_with(got, "\r\nERROR\r\n")) {
        bool was = g.encrypted;
        g.encrypted = false;
        int r = receive(timeout, got);
        g.encrypted = was;
        if (r <= 0)
            break;
        timeout = 1000;
    }
    return got;
}

std::string answer_code(const Bytes &a)
{
    if (ends_with(a, "\r\nOK\r\n"))
        return "OK";
    if (ends_with(a, "\r\nERROR\r\n"))
        return "ERROR";
    if (!a.empty() && a[0] >= 0x80) {
        char t[8];
        std::snprintf(t, sizeof(t), "0x%02X", a[0]);
        return t;
    }
    return "-";
}

int unix_socket(const char *path, bool listen_on)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    if (fd < 0 || std::strlen(path) >= sizeof(a.sun_path))
        fail("socket");
    std::strcpy(a.sun_path, path);
    if (listen_on) {
        unlink(path);
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(fd, 1) != 0)
            fail("cannot listen");
        return fd;
    }
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
        fail("cannot connect");
    return fd;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string mode, sock, key_hex = "37633266343861336539623164363530";
    int pid = 0, mtu = 0;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        std::string o = argv[i];
        if (i + 1 >= argc)
            fail("option without value");
        std::string v = argv[++i];
        if (o == "--mtp" || o == "--usb" || o == "--wifi") {
            mode = o.substr(2);
            sock = v;
        } else if (o == "--pid")
            pid = std::atoi(v.c_str());
        else if (o == "--key")
            key_hex = v;
        else if (o == "--idle")
            g.idle_seconds = std::atoi(v.c_str());
        else if (o == "--mtu")
            mtu = std::atoi(v.c_str());
        else if (o == "--hexdump") {
            g.dump = std::fopen(v.c_str(), "w");
            if (!g.dump)
                fail("cannot write the hexdump");
        } else
            fail("unknown option");
    }
    if (mode.empty() || (mode == "usb" && pid <= 0))
        fail("usage: obex-client (--mtp SOCK | --usb SOCK --pid PID | --wifi SOCK [--key HEX]) [--mtu N] "
             "[--hexdump FILE] STEP...");
    Bytes key = unhex(key_hex);
    if (key.size() != 16)
        fail("the key is 16 bytes");
    std::memcpy(g.key, key.data(), 16);
    g.wifi = mode == "wifi";

    if (mode == "usb") {
        int l = unix_socket(sock.c_str(), true);
        if (kill(pid, SIGUSR1) != 0)
            fail("cannot signal the daemon");
        struct pollfd p = {l, POLLIN, 0};
        if (poll(&p, 1, 90000) <= 0)
            fail("the daemon did not connect");
        g.fd = accept(l, nullptr, nullptr);
        close(l);
        Bytes a = read_answer(90000);
        std::printf("start %s answer=\"%s\"\n", answer_code(a).c_str(), escape(a).c_str());
        std::fflush(stdout);
    } else {
        g.fd = unix_socket(sock.c_str(), false);
    }

    obex_t *h = OBEX_Init(OBEX_TRANS_CUSTOM, on_event, 0);
    if (!h)
        fail("OBEX_Init");
    obex_ctrans_t t = {};
    t.connect = t_connect;
    t.disconnect = t_disconnect;
    t.listen = t_listen;
    t.write = t_write;
    t.handleinput = t_handleinput;
    if (OBEX_RegisterCTransport(h, &t) < 0)
        fail("custom transport");
    if (mtu > 0)
        OBEX_SetTransportMTU(h, uint16_t(mtu), uint16_t(mtu));
    OBEX_TransportConnect(h, nullptr, 0);

    int status = 0;
    for (; i < argc; ++i) {
        std::string step = argv[i];
        std::vector<std::string> words;
        for (size_t at = 0; at <= step.size();) {
            size_t sp = step.find(' ', at);
            if (sp == std::string::npos)
                sp = step.size();
            if (sp > at)
                words.push_back(step.substr(at, sp - at));
            at = sp + 1;
        }
        if (words.empty())
            continue;
        const std::string &verb = words[0];
        std::string name, out, params, body_file, body_hex;
        bool has_name = false, has_params = false;
        for (size_t k = 2; k < words.size(); ++k) {
            const std::string &w = words[k];
            if (w.rfind("name=", 0) == 0) {
                name = w.substr(5);
                has_name = true;
            } else if (w.rfind("params=", 0) == 0) {
                params = w.substr(7);
                has_params = true;
            } else if (w.rfind("out=", 0) == 0)
                out = w.substr(4);
            else if (w.rfind("body=", 0) == 0)
                body_file = w.substr(5);
            else if (w.rfind("bodyhex=", 0) == 0)
                body_hex = w.substr(8);
        }
        bool ok = true;
        if (verb == "connect") {
            obex_object_t *o = OBEX_ObjectNew(h, OBEX_CMD_CONNECT);
            ok = run_request(h, o);
            int peer_mtu = g.last_in.size() >= 7 ? (g.last_in[5] << 8) | g.last_in[6] : 0;
            print_result("connect", " mtu=" + std::to_string(peer_mtu));
        } else if (verb == "disconnect") {
            obex_object_t *o = OBEX_ObjectNew(h, OBEX_CMD_DISCONNECT);
            ok = run_request(h, o);
            print_result("disconnect");
        } else if (verb == "abort") {
            raw_request(Bytes{0xFF, 0x00, 0x03});
            print_result("abort");
        } else if (verb == "at") {
            std::string text = step.substr(3) + "\r";
            write_all(reinterpret_cast<const uint8_t *>(text.data()), text.size());
            bool start = text.rfind("AT+SYNCML=MOBEXSTART", 0) == 0;
            Bytes a = read_answer(start ? 90000 : g.idle_seconds * 1000);
            g.rsp = 0;
            g.have_params = false;
            g.body = a;
            std::printf("at %s params=- body=%zu md5=%s answer=\"%s\"\n", answer_code(a).c_str(), a.size(),
                        md5(a).c_str(), escape(a).c_str());
            std::fflush(stdout);
            if (start && g.wifi && answer_code(a) == "OK")
                g.encrypted = true;
        } else if ((verb == "get" || verb == "put") && words.size() >= 2) {
            obex_object_t *o = OBEX_ObjectNew(h, verb == "get" ? OBEX_CMD_GET : OBEX_CMD_PUT);
            Bytes body;
            if (!body_file.empty())
                body = read_file(body_file);
            else if (!body_hex.empty())
                body = unhex(body_hex);
            if (verb == "put") {
                obex_headerdata_t hv;
                hv.bq4 = uint32_t(body.size());
                OBEX_ObjectAddHeader(h, o, OBEX_HDR_LENGTH, hv, 4, 0);
            }
            add_bytes(h, o, OBEX_HDR_TYPE, text_nul(words[1]));
            if (has_name)
                add_bytes(h, o, OBEX_HDR_NAME, text_nul(name));
            if (has_params)
                add_bytes(h, o, OBEX_HDR_APPARAM, unhex(params));
            if (verb == "put")
                add_bytes(h, o, OBEX_HDR_BODY, body);
            ok = run_request(h, o);
            if (!out.empty()) {
                FILE *f = std::fopen(out.c_str(), "wb");
                if (f) {
                    if (!g.body.empty())
                        std::fwrite(g.body.data(), 1, g.body.size(), f);
                    std::fclose(f);
                }
            }
            print_result(verb);
        } else if (verb == "syncml" && words.size() >= 2) {
            obex_object_t *o = OBEX_ObjectNew(h, OBEX_CMD_PUT);
            Bytes body = read_file(words[1]);
            obex_headerdata_t hv;
            hv.bq4 = uint32_t(body.size());
            OBEX_ObjectAddHeader(h, o, OBEX_HDR_LENGTH, hv, 4, 0);
            add_bytes(h, o, 0x70, Bytes{'S', 'Y', 'N', 'C', 'M', 'L', '-', 'D', 'S'});
            add_bytes(h, o, OBEX_HDR_BODY, body);
            ok = run_request(h, o);
            print_result("syncml");
        } else {
            fail("unknown step");
        }
        if (!ok) {
            std::printf("%s link-error\n", verb.c_str());
            std::fflush(stdout);
            status = 1;
            break;
        }
    }
    OBEX_Cleanup(h);
    if (g.fd >= 0) {
        // The daemon's close ends the link (bytes still coming are dropped).
        shutdown(g.fd, SHUT_WR);
        struct pollfd p = {g.fd, POLLIN, 0};
        uint8_t drop[4096];
        while (poll(&p, 1, 120000) > 0 && recv(g.fd, drop, sizeof(drop), 0) > 0) {
        }
        close(g.fd);
    }
    if (g.dump)
        std::fclose(g.dump);
    return status;
}
