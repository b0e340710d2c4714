# u32 store_twice(u32 x): keeps x in a memory cell and answers twice what it
# reads back. The lockstep fault tests translate three of its words wrongly
# on purpose, so each is an encoding the compiled C does not use:
#   0xADCF0000 sw t7, 0(t6)    0x8DD80000 lw t8, 0(t6)    0x0318C821 addu t9, t8, t8
        .set    noreorder
        .text
        .globl  store_twice
        .ent    store_twice
store_twice:
        la      $t6, store_twice_cell
        addu    $t7, $a0, $zero
        sw      $t7, 0($t6)
        lw      $t8, 0($t6)
        nop
        addu    $t9, $t8, $t8
        jr      $ra
        addu    $v0, $t9, $zero
        .end    store_twice

        .data
        .globl  store_twice_cell
store_twice_cell:
        .word   0
