// Absolute paths of the network tools the driver runs through the command runner.
#pragma once

#if RTU_BOARD_at91
inline constexpr const char* kIpTool = "/sbin/ip";
inline constexpr const char* kArpingTool = "/usr/sbin/arping";
#else
inline constexpr const char* kIpTool = "/bin/ip";            // iproute2
inline constexpr const char* kArpingTool = "/usr/bin/arping";  // iputils-arping
#endif
