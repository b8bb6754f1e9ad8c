; A blending tank. Every cycle two pumps fill the tank and one drains it, the concentration of
; the blend moves towards its target, and when the level passes the high mark the alarm is set
; and a batch is drawn off.
;@var cycles        DINT   0x10
;@var level         DINT   0x14
;@var high_alarm    BOOL   0x18
;@var concentration REAL   0x1C
;@var batches       DINT   0x20

    ; cycles := cycles + 1
    LD_NEAR_4 0x10
    LDS_CONST_4 1
    ADD_4
    ST_NEAR_4 0x10

    ; level := level + 7 + 5 - 9
    LD_NEAR_4 0x14
    LDS_CONST_4 12
    ADD_4
    LDS_CONST_4 9
    SUB_4
    ST_NEAR_4 0x14

    ; concentration := concentration * 0.9 + 2.0, which settles at 20.0
    LD_NEAR_4 0x1C
    LDS_CONST_4 0.9
    MUL_FLOAT
    LDS_CONST_4 2.0
    ADD_FLOAT
    ST_NEAR_4 0x1C

    ; high_alarm := level > 250
    LD_NEAR_4 0x14
    LDS_CONST_4 250
    GT_4_SGN
    ST_NEAR_BIT 0x18
    JMPCN done

    ; draw off a batch of 100
    LD_NEAR_4 0x14
    LDS_CONST_4 100
    SUB_4
    ST_NEAR_4 0x14
    LD_NEAR_4 0x20
    LDS_CONST_4 1
    ADD_4
    ST_NEAR_4 0x20
done:
    RET
