; A pulse counter that any Modbus or DNP3 master can read. A timer TON restarts itself whenever it
; has run its 500 ms, so its output Q is TRUE for one cycle every half second; a counter CTU counts
; these pulses while `reset` is FALSE (the program never writes `reset`: force it TRUE and the count
; stays 0); and every cycle the device block reg_w_uint_fb puts the count into holding register
; 40001, where masters read it. The program calls three blocks, so download it with three block
; instances: 11 the timer, 12 the counter, 13 the register block (for example
; `pgclient tcp 192.168.100.75 501 login download --blocks 3 --start examples/counter.il logout`).
; examples/earlier/counter.il is the same program for the earlier board, whose register block has
; another number.
;@var pulse    BOOL   0x30
;@var count    INT    0x32
;@var elapsed  DINT   0x34
;@var reset    BOOL   0x38

    ; the block instances' handles (for their inputs and outputs) and the call pairs
    ; {instance handle, firmware function number} that CAL takes
    LD_CONST_2 11
    ST_NEAR_2 0x10
    ST_NEAR_2 0x20
    LD_CONST_2 12
    ST_NEAR_2 0x12
    ST_NEAR_2 0x24
    LD_CONST_2 13
    ST_NEAR_2 0x14
    ST_NEAR_2 0x28
    LD_CONST_2 0x0009          ; TON, standard block 9
    ST_NEAR_2 0x22
    LD_CONST_2 0x0005          ; CTU, standard block 5
    ST_NEAR_2 0x26
    LD_CONST_2 0x8018          ; reg_w_uint_fb, device block 24 of table 2
    ST_NEAR_2 0x2A

    ; the timer (Q at 8, ET at 12; IN at 16, PT at 20): IN := NOT Q, PT := T#500ms
    LDN_FAR_1 0x10, 8
    ST_FAR_1 0x10, 16
    LD_CONST_4 500
    ST_FAR_4 0x10, 20
    CAL 0x20
    LD_FAR_1 0x10, 8
    ST_NEAR_1 0x30             ; pulse := Q
    LD_FAR_4 0x10, 12
    ST_NEAR_4 0x34             ; elapsed := ET, in ms

    ; the counter (Q at 8, CV at 10; CU at 12, R at 15, PV at 16): CU := pulse, R := reset,
    ; PV := 32767
    LD_NEAR_1 0x30
    ST_FAR_1 0x12, 12
    LD_NEAR_1 0x38
    ST_FAR_1 0x12, 15
    LD_CONST_2 32767
    ST_FAR_2 0x12, 16
    CAL 0x24
    LD_FAR_2 0x12, 10
    ST_NEAR_2 0x32             ; count := CV

    ; the register block (register at 8, value at 10): holding register 40001 := count
    LD_CONST_2 40001
    ST_FAR_2 0x14, 8
    LD_NEAR_2 0x32
    ST_FAR_2 0x14, 10
    CAL 0x28
    RET
