# Screen-cull patterns for the recognisers, eight words a block.
        .set noreorder
        .set noat
        .text
# 0: a height then a width compare
        slti    $t0, $a0, 241
        sltiu   $t1, $a1, 320
        nop; nop; nop; nop; nop; nop
# 8: two width compares and no height
        slti    $t0, $a0, 320
        slti    $t1, $a1, 320
        nop; nop; nop; nop; nop; nop
# 16: BLTZ then a width compare (pattern one)
        bltz    $a0, .+0x40
        sltiu   $t0, $a0, 321
        nop; nop; nop; nop; nop; nop
# 24: ADDU into the BLTZ's register, SUBU of the same sources, then SLTI
        addu    $t2, $a0, $a1
        bltz    $t2, .+0x40
        nop
        subu    $t3, $a0, $a1
        slti    $t4, $t3, 320
        nop; nop; nop
# 32: near miss: the SUBU uses other sources
        addu    $t2, $a0, $a1
        bltz    $t2, .+0x40
        nop
        subu    $t3, $a0, $a2
        slti    $t4, $t3, 320
        nop; nop; nop
# 40: near miss: the compare is not of the screen width
        bltz    $a0, .+0x40
        sltiu   $t0, $a0, 300
        nop; nop; nop; nop; nop; nop
# 48: near miss: BGEZ is not a BLTZ
        bgez    $a0, .+0x40
        sltiu   $t0, $a0, 320
        nop; nop; nop; nop; nop; nop
# 56: near miss: the ADDU writes another register
        addu    $t5, $a0, $a1
        bltz    $t2, .+0x40
        nop
        subu    $t3, $a0, $a1
        slti    $t4, $t3, 320
        nop; nop; nop
