// Who may call the service's objects: root, the service's own uid and
// the uids listed in property "velotra.allowed_uids" (decimal, separated
// by commas or spaces). Every stub refuses anyone else with -1, as for a
// wrong interface token.
#ifndef VELOTRA_CALLERCHECK_H
#define VELOTRA_CALLERCHECK_H

#include <velotra/Export.h>

#include <sys/types.h>

namespace velotra {

bool uidAdmitted(uid_t uid);
// The caller of the transaction this thread is handling.
bool callerAdmitted();

}  // namespace velotra

#endif
