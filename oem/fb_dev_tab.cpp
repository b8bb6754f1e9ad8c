// Firmware table 2, Oem1FBTab_g: the device function blocks in entry order, built from one list
// of rows {entry, routine, end of its frame}. Entry 0 is empty; an entry the controller does not
// have answers kIecFBNotSupported. A row out of its place stops the build.
#include "oem/fb_dev.h"
#include "oem/fb_dev_rows.h"

namespace {

using devfb::tDevFbRows;

constexpr tLzsIecFB kNo = &dev_fb_not_supported;

constexpr tDevFbRows kDevRows{{
    {0, nullptr, 0},
    {1, &com_cfg_fb, 38},
    {2, &com_set_fb, 14},
    {3, kNo, 0},  // enron_cfg_fb
    {4, &net_cfg_fb, 24},
    {5, &net_set_fb, 14},
    {6, &com_read_fb, 20},
    {7, &com_write_fb, 18},
    {8, &com_send_fb, 16},
    {9, &ev_sec_cfg_fb, 9},
    {10, &ev_time_cfg_fb, 16},
    {11, &ev_calendar_cfg_fb, 16},
    {12, &ev_clock_cfg_fb, 24},
    {13, &ev_rtc_set_fb, 0},
    {14, &clock_get_fb, 22},
    {15, &clock_set_fb, 26},
    {16, &pid_clear_all_fb, 0},
    {17, &pid_enable_fb, 15},
    {18, &pid_addr_cfg_fb, 38},
    {19, &pid_para_set_fb, 38},
    {20, &pid_auto, 15},
    {21, &cal_line_n_fb, 28},
    {22, &cal_line_x_fb, 28},
    {23, &reg_r_uint_fb, 14},
    {24, &reg_w_uint_fb, 12},
    {25, &reg_r_real_fb, 15},
    {26, &reg_w_real_fb, 16},
    {27, &reg_r_udint_fb, 15},
    {28, &reg_w_udint_fb, 16},
    {29, &reg_move_fb, 16},
    {30, &mod_block_add_fb, 26},
    {31, &mod_block_clear_fb, 0},
    {32, &mod_all_err_clear_fb, 0},
    {33, &mod_err_clear_fb, 13},
    {34, &mod_err_get_fb, 18},
    {35, &mod_trig_cfg_fb, 24},
    {36, &mod_trig_state_fb, 14},
    {37, kNo, 0},  // hart_block_add_fb
    {38, kNo, 0},  // hart_block_clear_fb
    {39, kNo, 0},  // hart_all_err_clear_fb
    {40, kNo, 0},  // hart_err_clear_fb
    {41, kNo, 0},  // hart_err_get_fb
    {42, kNo, 0},  // hart_trig_cfg_fb
    {43, kNo, 0},  // hart_trig_state_fb
    {44, kNo, 0},  // standby_fb
    {45, kNo, 0},  // com_enable_fb
    {46, kNo, 0},  // net_enable_fb
    {47, kNo, 0},  // led_enable_fb
    {48, &sys_state_fb, 14},
    {49, &sys_err_clear_fb, 0},
    {50, &sys_err_get_fb, 10},
    {51, kNo, 0},  // get_aga3_para_fb
    {52, kNo, 0},  // get_aga7_para_fb
    {53, kNo, 0},  // get_vol_fb
    {54, kNo, 0},  // get_vol_all_fb
    {55, kNo, 0},  // get_vol_today_fb
    {56, kNo, 0},  // get_vol_yesterday_fb
    {57, kNo, 0},  // get_run_time_fb
    {58, kNo, 0},  // get_var_input_fb
    {59, kNo, 0},  // get_gas_x_fb
    {60, kNo, 0},  // get_cal_para
    {61, kNo, 0},  // flash_to_reg_fb
    {62, kNo, 0},  // reg_to_flash_fb
    {63, kNo, 0},  // fram_to_reg_fb
    {64, kNo, 0},  // reg_to_fram_fb
    {65, kNo, 0},  // ram_to_reg_fb
    {66, kNo, 0},  // reg_to_ram_fb
}};

static_assert(devfb::RowsInOrder(kDevRows), "a row of table 2 is not at its entry");

}  // namespace

constinit const std::array<tLzsIecFB, kOem1FBEntrys> Oem1FBTab_g = devfb::Routines(kDevRows);
constinit const std::array<u16, kOem1FBEntrys> Oem1FBFrame_g = devfb::FrameEnds(kDevRows);
