// The earlier board's stack has no device attributes and no file transfer: a session's database
// brings nothing beside its points.
#include "dnp3/sdnp_db.h"

void sdnp_db_services_open(void*, u16) {}
void sdnp_db_services_close(u16) {}
