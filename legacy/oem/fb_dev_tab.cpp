// Firmware table 2 of the earlier board, Oem1FBTab_g: 55 entries in entry order, built from one
// list of rows {entry, routine, end of its frame}. Entries 0 and 7 are empty. The blocks the
// earlier board shares with the current one are the current board's routines; the others are its
// own (legacy/oem/fb_dev_early.h). A row out of its place stops the build.
#include "legacy/oem/fb_dev_early.h"
#include "oem/fb_dev.h"
#include "oem/fb_dev_rows.h"

namespace {

using devfb::tDevFbRows;

constexpr tLzsIecFB kNothing = &dev_fb_nothing;
constexpr tLzsIecFB kCopy = &dev_fb_copy_refused;

constexpr tDevFbRows kDevRows{{
    {0, nullptr, 0},
    {1, &Clear_All_Module_Function, 0},
    {2, &Add_Module_Function, 26},
    {3, &Us_Config_Function, 34},
    {4, &Us_Set_Function, 10},
    {5, kNothing, 0},  // Net_Config_Function
    {6, kNothing, 0},  // Net_Set_Function
    {7, nullptr, 0},
    {8, &ev_sec_cfg_fb, 9},  // Event_Sec_Cfg_Function
    {9, &Event_Timev_Cfg_Function, 12},
    {10, &Event_Calev_Cfg_Function, 12},
    {11, &Event_Alarm_Cfg_Function, 20},
    {12, &ev_rtc_set_fb, 0},  // Event_Rtc_Set_Function
    {13, kCopy, 18},          // Flash_Reg_Load_Function
    {14, kCopy, 18},          // Flash_Reg_Save_Function
    {15, &pid_clear_all_fb, 0},  // Colse_All_Pid_Function
    {16, &Close_Pid_Function, 10},
    {17, &Open_Pid_Function, 34},
    {18, &Set_Pid_Para_Function, 38},
    {19, &pid_auto, 15},          // Set_Pid_State_Function
    {20, &cal_line_x_fb, 28},     // Cal_Line_X_Function
    {21, &cal_line_n_fb, 28},     // Cal_Line_N_Function
    {22, &reg_r_uint_fb, 14},     // Reg_Read_Uint_Function
    {23, &reg_w_uint_fb, 12},     // Reg_Write_Uint_Function
    {24, &Reg_Read_Float_Function, 15},
    {25, &Reg_Write_Float_Function, 16},
    {26, &Reg_Read_Dint_Function, 15},
    {27, &Reg_Write_Dint_Function, 16},
    {28, &Reg_Move_Function, 15},
    {29, &clock_get_fb, 22},  // Clock_Get_Function
    {30, &Clock_Set_Function, 24},
    {31, kNothing, 0},  // Us_Buf_Read_Function
    {32, kNothing, 0},  // Us_Buf_Write_Function
    {33, kNothing, 0},  // Us_Buf_Send_Function
    {34, kNothing, 0},  // TModule_Rst_Function
    {35, kNothing, 0},  // TModule_Cfg_Function
    {36, kNothing, 0},  // TModule_Trig_Function
    {37, kNothing, 0},  // TModule_State_Function
    {38, &Sys_Ad_Get_Function, 17},
    {39, kNothing, 0},  // Sys_Err_Rst_Function
    {40, &Sys_Err_Get_Function, 10},
    {41, &mod_all_err_clear_fb, 0},  // Clear_All_Module_Err_Function
    {42, &Clear_Module_Err_Function, 9},
    {43, &Get_Module_Err_Function, 13},
    {44, kCopy, 18},    // Hram_Reg_Load_Function
    {45, kCopy, 18},    // Hram_Reg_Save_Function
    {46, kNothing, 0},  // Sram_Reg_Load_Function
    {47, kNothing, 0},  // Sram_Reg_Save_Function
    {48, kCopy, 18},    // User_Flash_Reg_Load_Function
    {49, kCopy, 18},    // User_Flash_Reg_Save_Function
    {50, &Us_Get_Function, 38},
    {51, &Net_Get_Function, 34},
    {52, &Smtp_Enter_Function, 13},
    {53, kNothing, 0},  // Smtp_Sendto_Function
    {54, kNothing, 0},  // Smtp_Quit_Function
}};

static_assert(devfb::RowsInOrder(kDevRows), "a row of table 2 is not at its entry");

}  // namespace

constinit const std::array<tLzsIecFB, kOem1FBEntrys> Oem1FBTab_g = devfb::Routines(kDevRows);
constinit const std::array<u16, kOem1FBEntrys> Oem1FBFrame_g = devfb::FrameEnds(kDevRows);
