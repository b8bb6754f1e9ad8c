// The device attributes and the file transfer that come with an open session's database.
#include "dnp3/sdnp_attr.h"
#include "dnp3/sdnp_db.h"
#include "dnp3/sdnp_file.h"

void sdnp_db_services_open(void* handle, u16 slot) {
  _createDeviceAttributes(handle);
  sdnpfsim_initDb(&sdnpfsim_db, slot);
  SetPassWord();
}

void sdnp_db_services_close(u16 slot) { sdnpfsim_closeSession(&sdnpfsim_db, slot); }
