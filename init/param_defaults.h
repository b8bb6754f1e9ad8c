// Defaults of the blocks in the shared parameter map that the configuration files are created
// from: the module job tables and the DNP3 records.
#pragma once

// Marks all 128 entries of the serial-line job table, or of the extension-module table, empty
// (`module_type` 0xFF), and clears `state` and `err_count` of all 128 entries. On the earlier board
// clear_all_module and clear_all_module_err cover both tables.
void clear_all_module();
void clear_all_module_err();
void clear_all_extra_module();
void clear_all_extra_module_err();

// Clears `modbus_reg`, `data_type`, `swap_type`, `event_class` and `frz_val_changed` of all 400
// DNP3 point records (the other fields keep their value); returns `fd`.
int sdnp_db_init(int fd);

// Writes the defaults of the DNP3 channel record: no DNP3 port, response time-out 10000 ms,
// outstation address 0, link confirm never, 3 retries, confirm time-out 2000 ms, all four session
// slots unused (master 0xFFFF), and the names, user name, password and key of the extra settings
// block. The user name, password and key are build settings (RTU_DNP3_USER, default "admin";
// RTU_DNP3_PASSWORD, default "853"; RTU_DNP3_AUTH_KEY, default 0); other fields keep their value.
void sdnp_chnl_init();
