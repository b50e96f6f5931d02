// Configuration parser: parse, query, edit and re-format arbitrary text;
// what is formatted must parse back to the same text.
#include <voss/voss.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tlqnTelCfg_T *cfg = tlqn_parse_tel_cfg(reinterpret_cast<const char *>(data), size);
    if (!cfg)
        return 0;
    // Keys taken from the input's own first bytes exercise odd names.
    std::string key(reinterpret_cast<const char *>(data), size < 24 ? size : 24);
    const size_t nl = key.find('\n');
    if (nl != std::string::npos)
        key.resize(nl);
    int v;
    char buf[16];
    tlqn_get_int_value(cfg, key.c_str(), &v);
    tlqn_get_char_array(cfg, key.c_str(), buf, sizeof(buf));
    tlqn_get_int_value(cfg, "SystemSettings/diag_port", &v);
    tlqn_set_int_value(cfg, key.c_str(), 5);
    tlqn_set_char_array(cfg, "SDSettings/folder", key.c_str());
    tlqn_add_comment(cfg, key.c_str(), key.c_str(), "0");

    size_t n1 = 0, n2 = 0;
    char *t1 = tlqn_format_tel_cfg(cfg, &n1);
    tlqnTelCfg_T *again = t1 ? tlqn_parse_tel_cfg(t1, n1) : nullptr;
    char *t2 = again ? tlqn_format_tel_cfg(again, &n2) : nullptr;
    if (t1 && t2 && (n1 != n2 || std::memcmp(t1, t2, n1) != 0))
        std::abort();
    std::free(t1);
    std::free(t2);
    tlqn_close_tel_cfg(&again);
    tlqn_close_tel_cfg(&cfg);
    return 0;
}
