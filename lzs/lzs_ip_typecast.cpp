// TYPECAST: conversion of the accumulator between elementary types.
#include "lzs/lzs_ip_handlers.h"
#include "lzs/lzs_ip_opnd.h"

u8 IpIP_OP_TYPECAST() { return IpIP_EX_NotSupported(); }
