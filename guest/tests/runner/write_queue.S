# Runs of word stores to the SPU (38 bus cycles each) followed by a load
# from the bus, timed by root counter 2 on the system clock: each routine
# answers the counter's advance from the read before the stores to the read
# after them, `gap` NOPs later. The run is made twice and the second one
# answered: the first fills the instruction cache.
        .set    noreorder
        .set    noat
        .text

.macro  STORE_RUN name, stores, gap
        .globl  \name
        .ent    \name
\name:
        lui     $t0, 0x1F80
        addiu   $t3, $zero, 2
1:      lhu     $t1, 0x1120($t0)
        nop
        andi    $t1, $t1, 0xFFFF        # reads it: no store runs under the load
        .rept   \stores
        sw      $zero, 0x1C00($t0)
        .endr
        .rept   \gap
        nop
        .endr
        lhu     $t2, 0x1120($t0)
        addiu   $t3, $t3, -1
        bnez    $t3, 1b
        nop
        subu    $v0, $t2, $t1
        jr      $ra
        andi    $v0, $v0, 0xFFFF
        .end    \name
.endm

        STORE_RUN store_run_0, 0, 0
        STORE_RUN store_run_1, 1, 0
        STORE_RUN store_run_4, 4, 0
        STORE_RUN store_run_8, 8, 0
        STORE_RUN store_run_0_gap, 0, 160
        STORE_RUN store_run_1_gap, 1, 160
        STORE_RUN store_run_4_gap, 4, 160
        STORE_RUN store_run_8_gap, 8, 160
