// File-access table over a platform DataSource, as each plug-in fills it
// for its parser (every plug-in carries its own copy).
#ifndef MORVEXT_MFAL_DATASOURCE_H
#define MORVEXT_MFAL_DATASOURCE_H

#include <media/stagefright/DataSource.h>
#include <vornscmn/scmn_mfal.h>

namespace android {

// Clears the table, installs the callbacks and a user-data record that
// names the source. 0, or -1 when the record cannot be allocated.
int scmn_mfal_init(scmn_mfal *table, DataSource *source);
// Frees the user-data record and clears the table; NULL is ignored.
void scmn_mfal_deinit(scmn_mfal *table);

}  // namespace android

#endif
