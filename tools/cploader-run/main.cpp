// cploader-run load | mdb DEST | ring OUT | memlog OUT
//
// load: the silent-reset order (load table from the properties, baseband
// properties, CP image keeping word 16, MSA, RF, load info, NV data from
// the primary file), one "STEP RESULT" line per call, stopping at the
// first failure before the NV data. The others run one dump or copy and
// print its result. Exit status 0 when every step succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cploader/cp_loader.h>
#include <voss/voss.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: cploader-run load | mdb DEST | ring OUT | memlog OUT\n");
    return 2;
}

bool step(const char *name, long long result)
{
    std::printf("%s %lld\n", name, result);
    return result >= 0;
}

int load()
{
    uint8_t *table = cp_load_table_init(-1, -1);
    std::printf("cp_load_table_init %d\n", table ? 0 : -1);
    if (!table)
        return 1;
    const bool ok = step("cp_set_baseband_props", cp_set_baseband_props(table)) &&
                    step("cp_load_cp_image", cp_load_cp_image(table, 0)) &&
                    step("cp_load_msa_image", cp_load_msa_image(table)) &&
                    step("cp_load_rf_image", cp_load_rf_image(table)) &&
                    step("cp_send_load_info", cp_send_load_info(table, 0));
    bool nv = true;
    if (ok)
        nv = step("cp_load_rfs_data", cp_load_rfs_data(table, 0));
    std::free(table);
    return ok && nv ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    set_log_file(stderr);
    set_log_level(7);
    const char *cmd = argv[1];
    if (std::strcmp(cmd, "load") == 0 && argc == 2)
        return load();
    if (argc != 3)
        return usage();
    if (std::strcmp(cmd, "mdb") == 0)
        return step("cp_load_mdb_image", cp_load_mdb_image(argv[2])) ? 0 : 1;
    if (std::strcmp(cmd, "ring") == 0)
        return step("cp_dump_diag_ring", cp_dump_diag_ring(argv[2])) ? 0 : 1;
    if (std::strcmp(cmd, "memlog") == 0)
        return step("MemLogBegin", MemLogBegin(argv[2])) ? 0 : 1;
    return usage();
}
