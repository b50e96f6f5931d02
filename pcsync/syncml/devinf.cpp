// The phone's device information: the device part, its four data stores
// and their content capabilities, as DevInf 1.1 or 1.2.
#include "syncml_internal.h"

#include <pcsync/kvx_system.h>
#include <pcsync/wbxml_devinf.h>

#include <cstring>
#include <initializer_list>

namespace {

struct Store {
    const char *sourceRef;
    const char *name11;
    const char *name12;
    const char *ctType;
    const char *verCT;
};

const Store kStores[4] = {
    {"./Phonebook", "Address Book", "Address Book", "text/x-vcard", "2.1"},
    {"./Calendar", "Calendar", "Calendar", "text/x-vcalendar", "1.0"},
    {"./Task", "Task", "Tasks", "text/x-vcalendar", "1.0"},
    {"./Note", "Note", "Notes", "text/plain", "1.0"},
};

// Two-way, slow, one-way from client, one-way from server, refresh from
// client, refresh from server.
const uint8_t kSyncCap[] = {2, 3, 4, 6, 5, 7, 0};

struct Prop {
    const char *name;
    const char *type;                // "chr" or "datetime"
    const char *valEnum[4];
};

const Prop kContactProps[] = {
    {"BEGIN", "chr", {"VCARD"}}, {"END", "chr", {"VCARD"}}, {"VERSION", "chr", {"2.1"}}, {"N", "chr", {}},
    {"FN", "chr", {}}, {"TEL", "chr", {}}, {"EMAIL", "chr", {}}, {"NOTE", "chr", {}},
};
const Prop kEventProps[] = {
    {"BEGIN", "chr", {"VCALENDAR", "VEVENT"}}, {"END", "chr", {"VCALENDAR", "VEVENT"}},
    {"VERSION", "chr", {"1.0"}}, {"SUMMARY", "chr", {}}, {"DESCRIPTION", "chr", {}}, {"LOCATION", "chr", {}},
    {"DTSTART", "datetime", {}}, {"DTEND", "datetime", {}}, {"AALARM", "chr", {}}, {"RRULE", "chr", {}},
    {"CATEGORIES", "chr", {}},
};
const Prop kTaskProps[] = {
    {"BEGIN", "chr", {"VCALENDAR", "VTODO"}}, {"END", "chr", {"VCALENDAR", "VTODO"}}, {"VERSION", "chr", {"1.0"}},
    {"SUMMARY", "chr", {}}, {"DESCRIPTION", "chr", {}}, {"DTSTART", "datetime", {}}, {"DUE", "datetime", {}},
    {"PRIORITY", "chr", {}}, {"STATUS", "chr", {}}, {"AALARM", "chr", {}},
};
const Prop kCalendar11Props[] = {
    {"BEGIN", "chr", {"VCALENDAR", "VEVENT", "VTODO"}}, {"END", "chr", {}}, {"VERSION", "chr", {"1.0"}},
    {"SUMMARY", "chr", {}}, {"DTSTART", "chr", {}}, {"DTEND", "chr", {}}, {"RRULE", "chr", {}},
    {"AALARM", "chr", {}}, {"CATEGORIES", "chr", {}}, {"DESCRIPTION", "chr", {}}, {"PRIORITY", "chr", {}},
    {"STATUS", "chr", {}}, {"DUE", "chr", {}}, {"LOCATION", "chr", {}},
};

template <size_t N>
void copy(char (&dst)[N], const char *src)
{
    size_t n = std::strlen(src);
    if (n > N - 1)
        n = N - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

kvxList *texts(std::initializer_list<const char *> values)
{
    kvxList *list = nullptr;
    if (kvxListCreate(&list, nullptr) != KVX_OK)
        return nullptr;
    for (const char *v : values) {
        if (!v)
            continue;
        char *t = smldsDup(v);
        if (t && kvxListAppend(list, t) != KVX_OK)
            kvxMemFree(t);
    }
    return list;
}

void fill_device(kvxWbxmlDevinf11 *d11, kvxWbxmlDevinf12 *d12, uint8_t version, int utc)
{
#define DEVICE_FIELD(f, v) (d11 ? d11->f : d12->f) = (v)
    char *model = kvxSystemApiGetModel();
    char *fw = kvxSystemApiGetFwVersion();
    DEVICE_FIELD(pVerDTD, smldsDup(version == 3 ? "1.2" : "1.1"));
    DEVICE_FIELD(pMan, smldsDup("Quenfor"));
    DEVICE_FIELD(pMod, smldsDup(model ? model : ""));
    DEVICE_FIELD(pOEM, smldsDup("Korvex., Ltd."));
    DEVICE_FIELD(pFwV, smldsDup("1.0"));
    DEVICE_FIELD(pSwV, smldsDup(fw ? fw : ""));
    DEVICE_FIELD(pHwV, smldsDup("1.0"));
    DEVICE_FIELD(pDevID, smldsDup("IMEI:000000000000000"));
    DEVICE_FIELD(pDevTyp, smldsDup("Phone"));
    DEVICE_FIELD(bUTC, utc ? 1u : 0u);
    DEVICE_FIELD(bSupportLargeObjs, 1u);
    DEVICE_FIELD(bSupportNumberOfChanges, 1u);
#undef DEVICE_FIELD
    kvxMemFree(model);
    kvxMemFree(fw);
}

template <typename DS>
void fill_store(DS &ds, const Store &s, bool v12)
{
    copy(ds.szSourceRef, s.sourceRef);
    copy(ds.szDisplayName, v12 ? s.name12 : s.name11);
    if (!v12)
        copy(ds.szMaxGUIDSize, "200");
    std::memcpy(ds.szSyncCap, kSyncCap, sizeof(kSyncCap));
    copy(ds.tTxPref.szCTType, s.ctType);
    copy(ds.tTxPref.szVerCT, s.verCT);
    copy(ds.tRxPref.szCTType, s.ctType);
    copy(ds.tRxPref.szVerCT, s.verCT);
}

template <size_t N>
void fill_ctcap12(kvxWbxmlDevinfCtCap12 &cap, const Store &s, const Prop (&props)[N], bool contacts)
{
    copy(cap.szCTType, s.ctType);
    copy(cap.szVerCT, s.verCT);
    for (size_t i = 0; i < N && i < KVX_DEVINF_MAX_PROPERTIES; ++i) {
        kvxWbxmlDevinfProperty12 &p = cap.tProperty[i];
        copy(p.szPropName, props[i].name);
        copy(p.szDataType, props[i].type);
        if (props[i].valEnum[0])
            p.ptValEnumList = texts({props[i].valEnum[0], props[i].valEnum[1], props[i].valEnum[2]});
        const char *pn = props[i].name;
        if (contacts && (std::strcmp(pn, "TEL") == 0 || std::strcmp(pn, "EMAIL") == 0)) {
            auto *param = static_cast<kvxWbxmlDevinfPropParam12 *>(kvxMemAlloc(sizeof(kvxWbxmlDevinfPropParam12)));
            if (!param || kvxListCreate(&p.ptPropParamList, nullptr) != KVX_OK) {
                kvxMemFree(param);
                continue;
            }
            std::memset(param, 0, sizeof(*param));
            copy(param->szParamName, "TYPE");
            param->ptValEnumList = std::strcmp(pn, "TEL") == 0
                                       ? texts({"WORK", "HOME", "FAX", "VOICE", "CELL"})
                                       : texts({"INTERNET", "WORK", "HOME"});
            if (kvxListAppend(p.ptPropParamList, param) != KVX_OK)
                kvxWbxmlDeleteDevinfProParam12(param);
        }
    }
}

struct CtCap11 {
    kvxWbxmlDevinfCtCapEntry *table;
    size_t n = 0;
    void add(int32_t kind, const char *value)
    {
        if (n + 1 >= KVX_DEVINF_MAX_CTCAP_ENTRIES)
            return;
        table[n].nKind = kind;
        copy(table[n].szValue, value);
        ++n;
    }
    template <size_t N>
    void props(const Prop (&p)[N], bool contacts)
    {
        for (const Prop &prop : p) {
            add(KVX_DEVINF_CTCAP_PROPNAME, prop.name);
            if (prop.valEnum[0]) {
                for (const char *v : prop.valEnum)
                    if (v)
                        add(KVX_DEVINF_CTCAP_VALENUM, v);
            } else {
                add(KVX_DEVINF_CTCAP_DATATYPE, "chr");
            }
            if (contacts && std::strcmp(prop.name, "TEL") == 0)
                for (const char *param : {"HOME", "WORK", "CELL", "FAX"}) {
                    add(KVX_DEVINF_CTCAP_PARAMNAME, param);
                    add(KVX_DEVINF_CTCAP_DATATYPE, "chr");
                }
        }
    }
};

}  // namespace

extern "C" uint32_t smldsDevInfEncode(uint8_t version, int notes, int utc, uint8_t **out, uint32_t *length)
{
    *out = nullptr;
    *length = 0;
    const size_t stores = notes ? 4 : 3;
    if (version == 3) {
        auto *d = static_cast<kvxWbxmlDevinf12 *>(kvxMemAlloc(sizeof(kvxWbxmlDevinf12)));
        if (!d)
            return KVX_ERROR_BUFFER_NO_MEMORY;
        std::memset(d, 0, sizeof(*d));
        fill_device(nullptr, d, version, utc);
        for (size_t i = 0; i < stores; ++i)
            fill_store(d->tDataStore[i], kStores[i], true);
        fill_ctcap12(d->tDataStore[0].tCtCap, kStores[0], kContactProps, true);
        fill_ctcap12(d->tDataStore[1].tCtCap, kStores[1], kEventProps, false);
        fill_ctcap12(d->tDataStore[2].tCtCap, kStores[2], kTaskProps, false);
        return kvxWbxmlEncoderDevinf12(d, out, length);
    }
    auto *d = static_cast<kvxWbxmlDevinf11 *>(kvxMemAlloc(sizeof(kvxWbxmlDevinf11)));
    if (!d)
        return KVX_ERROR_BUFFER_NO_MEMORY;
    std::memset(d, 0, sizeof(*d));
    fill_device(d, nullptr, version, utc);
    for (size_t i = 0; i < stores; ++i)
        fill_store(d->tDataStore[i], kStores[i], false);
    CtCap11 cap{d->tCtCap};
    cap.add(KVX_DEVINF_CTCAP_CTTYPE, "text/x-vcard");
    cap.props(kContactProps, true);
    cap.add(KVX_DEVINF_CTCAP_CTTYPE, "text/x-vcalendar");
    cap.props(kCalendar11Props, false);
    return kvxWbxmlEncoderDevinf(d, out, length);
}
