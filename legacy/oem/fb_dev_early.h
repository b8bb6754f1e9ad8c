// The earlier board's device function blocks of table 2 whose behaviour differs from the current
// board's blocks (oem/fb_dev.h); the blocks both boards share are called from its table directly.
//
// The earlier blocks have other frames, fewer checks and store no settings: every block answers
// kIecOK, and most have no OK output. What they keep of the current blocks' care: an index or port
// goes only to the platform function that checks it against its own table (so a loop, module or
// port outside the tables changes nothing), a UINT input for a byte field is taken only when it
// fits in 8 bits (a value that does not fit changes nothing), and a block that reads a record out
// of the platform writes zeros when there is none.
#pragma once
#include "lzs/lzs_types.h"

// Module jobs: the job table and the extension-module table are cleared together; nothing stored.
u8 Clear_All_Module_Function();
u8 Add_Module_Function();
u8 Clear_Module_Err_Function();
u8 Get_Module_Err_Function();
// Serial ports 1-3 by number.
u8 Us_Config_Function();
u8 Us_Set_Function();
u8 Us_Get_Function();
// Clock events (the earlier board raises none; the settings are kept) and the clock.
u8 Event_Timev_Cfg_Function();
u8 Event_Calev_Cfg_Function();
u8 Event_Alarm_Cfg_Function();
u8 Clock_Set_Function();
// PID address records (loops 0-31).
u8 Close_Pid_Function();
u8 Open_Pid_Function();
u8 Set_Pid_Para_Function();
// Register space: the swap flag is the whole byte of its input (1 puts the high word first).
u8 Reg_Read_Float_Function();
u8 Reg_Write_Float_Function();
u8 Reg_Read_Dint_Function();
u8 Reg_Write_Dint_Function();
u8 Reg_Move_Function();
// Blocks the earlier board has in name only.
u8 dev_fb_nothing();        // takes its inputs and changes nothing
u8 dev_fb_copy_refused();   // memory copies: BOOL output at 8 FALSE
u8 Sys_Ad_Get_Function();   // zeros
u8 Sys_Err_Get_Function();  // zero
u8 Net_Get_Function();      // zeros
u8 Smtp_Enter_Function();
