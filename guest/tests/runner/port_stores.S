# Word stores to the GPU's ports in the places a translated block treats
# apart: in the delay slot of a taken branch and of a branch not taken,
# through a base whose last write by address is not the one that ran, and
# back to back in a loop, as an upload loop makes them.
        .set    noreorder
        .set    noat
        .text

# GP0 takes a0 in a taken branch's delay slot and a1 in a not-taken one's.
        .globl  gp0_in_delay_slots
        .ent    gp0_in_delay_slots
gp0_in_delay_slots:
        lui     $t0, 0x1F80
        beq     $zero, $zero, 1f
        sw      $a0, 0x1810($t0)        # taken branch
        sw      $zero, 0x1810($t0)      # never runs
1:      bne     $zero, $zero, 2f
        sw      $a1, 0x1810($t0)        # branch not taken
2:      jr      $ra
        nop
        .end    gp0_in_delay_slots

# a1 stored at 0x1810 past a base that is GP0's page when a2 is not 0, and
# a0 - 0x1810 (a RAM word at a0) otherwise, set on a path the base's last
# write by address is not on.
        .globl  store_past_base
        .ent    store_past_base
store_past_base:
        bnez    $a2, 2f
        nop
        addiu   $a3, $a0, -0x1810
        b       3f
        nop
2:      lui     $a3, 0x1F80
3:      sw      $a1, 0x1810($a3)
        jr      $ra
        nop
        .end    store_past_base

# a1 words from a0 to GP0, one store per loop pass.
        .globl  gp0_words
        .ent    gp0_words
gp0_words:
        beqz    $a1, 2f
        sll     $a1, $a1, 2
        addu    $a1, $a0, $a1
        lui     $t0, 0x1F80
1:      lw      $t1, 0($a0)
        addiu   $a0, $a0, 4
        sw      $t1, 0x1810($t0)
        bne     $a0, $a1, 1b
        nop
2:      jr      $ra
        nop
        .end    gp0_words
