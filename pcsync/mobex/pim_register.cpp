// Binding of the PIM request handlers to the dispatch.
#include <pcsync/mobex_pim.h>
#include <pcsync/pim_adapter.h>

namespace mobex_pim {
void release_contact_loads(int which);
void release_calendar_loads();
}  // namespace mobex_pim

namespace {


void clean_contacts(const char *, const kvxBuffer *) { mobex_pim::release_contact_loads(MOBEX_CLEAN_CONTACTS_LOAD); }
void clean_groups(const char *, const kvxBuffer *) { mobex_pim::release_contact_loads(MOBEX_CLEAN_GROUP_LOAD); }
void clean_accounts(const char *, const kvxBuffer *) { mobex_pim::release_contact_loads(MOBEX_CLEAN_ACCOUNT_LOAD); }
void clean_calendar(const char *, const kvxBuffer *) { mobex_pim::release_calendar_loads(); }

void stores_open(void) { smldsMObexHandlerDBStart(); }
void stores_close(void) { smldsPimDBEnd(); }

}  // namespace

extern "C" {

void smldsMObexPimRegister(void)
{
    static const struct {
        const char *name;
        smldsMObexHandler fn;
    } kHandlers[] = {
        {"smldsMObexHandlerContactsInfo", smldsMObexHandlerContactsInfo},
        {"smldsMObexHandlerContactsCount", smldsMObexHandlerContactsCount},
        {"smldsMObexHandlerContactsLoad", smldsMObexHandlerContactsLoad},
        {"smldsMObexHandlerContactsRead", smldsMObexHandlerContactsRead},
        {"smldsMObexHandlerContactsCreate", smldsMObexHandlerContactsCreate},
        {"smldsMObexHandlerContactsWrite", smldsMObexHandlerContactsWrite},
        {"smldsMObexHandlerContactsDelete", smldsMObexHandlerContactsDelete},
        {"smldsMObexHandlerContactsDeleteAll", smldsMObexHandlerContactsDeleteAll},
        {"smldsMObexHandlerContactsBatchCreate", smldsMObexHandlerContactsBatchCreate},
        {"smldsMObexHandlerContactsBatchWrite", smldsMObexHandlerContactsBatchWrite},
        {"smldsMObexHandlerContactsBatchDelete", smldsMObexHandlerContactsBatchDelete},
        {"smldsMObexHandlerContactsSyncGetID", smldsMObexHandlerContactsSyncGetID},
        {"smldsMObexHandlerContactsSyncSetID", smldsMObexHandlerContactsSyncSetID},
        {"smldsMObexHandlerContactsSyncCount", smldsMObexHandlerContactsSyncCount},
        {"smldsMObexHandlerContactsSyncLoad", smldsMObexHandlerContactsSyncLoad},
        {"smldsMObexHandlerContactsSession", smldsMObexHandlerContactsSession},
        {"smldsMObexHandlerGroupInfo", smldsMObexHandlerGroupInfo},
        {"smldsMObexHandlerGroupCount", smldsMObexHandlerGroupCount},
        {"smldsMObexHandlerGroupLoad", smldsMObexHandlerGroupLoad},
        {"smldsMObexHandlerGroupRead", smldsMObexHandlerGroupRead},
        {"smldsMObexHandlerGroupCreate", smldsMObexHandlerGroupCreate},
        {"smldsMObexHandlerGroupWrite", smldsMObexHandlerGroupWrite},
        {"smldsMObexHandlerGroupDelete", smldsMObexHandlerGroupDelete},
        {"smldsMObexHandlerAccountCount", smldsMObexHandlerAccountCount},
        {"smldsMObexHandlerAccountLoad", smldsMObexHandlerAccountLoad},
        {"smldsMObexHandlerCalendarInfo", smldsMObexHandlerCalendarInfo},
        {"smldsMObexHandlerCalendarCount", smldsMObexHandlerCalendarCount},
        {"smldsMObexHandlerCalendarLoad", smldsMObexHandlerCalendarLoad},
        {"smldsMObexHandlerCalendarRead", smldsMObexHandlerCalendarRead},
        {"smldsMObexHandlerCalendarCreate", smldsMObexHandlerCalendarCreate},
        {"smldsMObexHandlerCalendarWrite", smldsMObexHandlerCalendarWrite},
        {"smldsMObexHandlerCalendarDelete", smldsMObexHandlerCalendarDelete},
        {"smldsMObexHandlerCalendarDeleteAll", smldsMObexHandlerCalendarDeleteAll},
        {"smldsMObexHandlerCalendarBatchCreate", smldsMObexHandlerCalendarBatchCreate},
        {"smldsMObexHandlerCalendarBatchWrite", smldsMObexHandlerCalendarBatchWrite},
        {"smldsMObexHandlerCalendarBatchDelete", smldsMObexHandlerCalendarBatchDelete},
        {"smldsMObexHandlerCalendarStartsession", smldsMObexHandlerCalendarStartsession},
        {"smldsMObexHandlerCalendarStopsession", smldsMObexHandlerCalendarStopsession},
        {"smldsMObexHandlerCalendarGroupCount", smldsMObexHandlerCalendarGroupCount},
        {"smldsMObexHandlerCalendarGroupLoad", smldsMObexHandlerCalendarGroupLoad},
        {"smldsMObexHandlerCalendarGroupRead", smldsMObexHandlerCalendarGroupRead},
        {"smldsMObexHandlerCalendarGroupCreate", smldsMObexHandlerCalendarGroupCreate},
        {"smldsMObexHandlerCalendarGroupWrite", smldsMObexHandlerCalendarGroupWrite},
        {"smldsMObexHandlerCalendarGroupDelete", smldsMObexHandlerCalendarGroupDelete},
        {"smldsMObexHandlerTaskGroupCount", smldsMObexHandlerTaskGroupCount},
        {"smldsMObexHandlerTaskGroupLoad", smldsMObexHandlerTaskGroupLoad},
        {"smldsMObexHandlerTaskGroupRead", smldsMObexHandlerTaskGroupRead},
        {"smldsMObexHandlerTaskGroupCreate", smldsMObexHandlerTaskGroupCreate},
        {"smldsMObexHandlerTaskGroupWrite", smldsMObexHandlerTaskGroupWrite},
        {"smldsMObexHandlerTaskGroupDelete", smldsMObexHandlerTaskGroupDelete},
        {"smldsMObexHandlerTavnoteCount", smldsMObexHandlerTavnoteCount},
        {"smldsMObexHandlerTavnoteLoad", smldsMObexHandlerTavnoteLoad},
        {"smldsMObexHandlerTavnoteCreate", smldsMObexHandlerTavnoteCreate},
        {"smldsMObexHandlerTavnoteWrite", smldsMObexHandlerTavnoteWrite},
        {"smldsMObexHandlerTavnoteDelete", smldsMObexHandlerTavnoteDelete},
        {"smldsMObexHandlerTavnoteFinish", smldsMObexHandlerTavnoteFinish},
    };
    for (const auto &h : kHandlers)
        smldsMObexRegisterHandler(h.name, h.fn);
    smldsMObexRegisterCleanup(MOBEX_CLEAN_CONTACTS_LOAD, clean_contacts);
    smldsMObexRegisterCleanup(MOBEX_CLEAN_GROUP_LOAD, clean_groups);
    smldsMObexRegisterCleanup(MOBEX_CLEAN_ACCOUNT_LOAD, clean_accounts);
    smldsMObexRegisterCleanup(MOBEX_CLEAN_CALENDAR_LOAD, clean_calendar);
    smldsMObexRegisterStores(stores_open, stores_close);
}

void smldsMObexPimReleaseLoads(void)
{
    mobex_pim::release_contact_loads(-1);
    mobex_pim::release_calendar_loads();
}

}  // extern "C"
