// syncml-state-check INDEX: reads sync-info record INDEX through the
// engine's state layer (under PLATFORM_ROOT) and prints what the engine
// takes from it, one "key=value" a line; then marks every enabled
// database for a slow sync as a session start does.
#include <pcsync/smlds.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    smldsFileSetCurrentSyncInfoIndex(static_cast<uint32_t>(std::atoi(argv[1])));
    SyncInfoRecord rec;
    if (smldsSyncRecordRead(&rec) != 0) {
        std::puts("read=failed");
        return 1;
    }
    char user[27], password[27], url[257];
    smldsRecordCredential(rec.szObexUser, sizeof(rec.szObexUser), user, sizeof(user));
    smldsRecordCredential(rec.szObexPassword, sizeof(rec.szObexPassword), password, sizeof(password));
    smldsRecordText(rec.szServerUrl, sizeof(rec.szServerUrl), url, sizeof(url));
    std::printf("version=%u\nuser=%s\npassword=%s\nurl=%s\nserver_kind=%u\n", rec.nVersion, user, password, url,
                rec.nServerKind);
    for (int i = 0; i < 4; ++i) {
        char uri[101], anchor[18];
        smldsRecordText(rec.tArea[i].szRemoteUri, sizeof(rec.tArea[i].szRemoteUri), uri, sizeof(uri));
        smldsRecordText(rec.tArea[i].szLastAnchor, sizeof(rec.tArea[i].szLastAnchor), anchor, sizeof(anchor));
        std::printf("area%d=%u,%u,%s,%s\n", i, rec.tArea[i].nEnabled, rec.tArea[i].nSyncType, uri, anchor);
    }
    return smldsSyncRecordSetAll(3) == 0 ? 0 : 1;
}
