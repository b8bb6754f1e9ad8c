; examples/counter.il for the earlier board (`rtu_legacy`): the same pulse counter, whose count goes
; into holding register 40001 through that board's register block Reg_Write_Uint_Function, entry 23
; of its table 2 (the current board's number 0x8018 is Reg_Read_Float_Function there). Download it
; with three block instances (pgclient lays the resource out for the earlier kernel when that kernel
; answers):
; `pgclient tcp 192.168.100.128 1502 login download --blocks 3 --start examples/earlier/counter.il logout`.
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
    LD_CONST_2 0x8017          ; Reg_Write_Uint_Function, device block 23 of table 2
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
