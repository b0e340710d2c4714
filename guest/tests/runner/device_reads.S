# Device register reads in the places a translated block treats apart: in
# the delay slot of a taken branch, of a branch not taken and of a return,
# and right after a store to the same device. Root counter 2 on the system
# clock times them. Each routine runs its body twice and answers the second
# pass: the first fills the instruction cache.
        .set    noreorder
        .set    noat
        .text

# a0: three words out: GPUSTAT read in a taken branch's delay slot, I_MASK
# in a not-taken branch's, and the counter's advance from the read before
# the branches to a read in the delay slot of the return (v0 too).
        .globl  delay_slot_reads
        .ent    delay_slot_reads
delay_slot_reads:
        lui     $t0, 0x1F80
        addiu   $t5, $zero, 2
1:      lhu     $t1, 0x1120($t0)
        beq     $zero, $zero, 2f
        lw      $t2, 0x1814($t0)        # GPUSTAT, taken branch
        addiu   $t2, $zero, 0           # never runs
2:      bne     $zero, $zero, 3f
        lw      $t3, 0x1074($t0)        # I_MASK, branch not taken
3:      sw      $t2, 0($a0)
        sw      $t3, 4($a0)
        addiu   $t5, $t5, -1
        bnez    $t5, 1b
        nop
        jr      $ra
        lhu     $v0, 0x1120($t0)        # the counter, in the return's slot
        .end    delay_slot_reads

# The advance of the counter over a0 passes of a three-instruction loop,
# from one read to the next.
        .globl  counter_over_loop
        .ent    counter_over_loop
counter_over_loop:
        lui     $t0, 0x1F80
        addiu   $t5, $zero, 2
1:      move    $t3, $a0
        lhu     $t1, 0x1120($t0)
        nop
        andi    $t1, $t1, 0xFFFF
2:      addiu   $t3, $t3, -1
        bgez    $t3, 2b
        nop
        lhu     $t2, 0x1120($t0)
        addiu   $t5, $t5, -1
        bnez    $t5, 1b
        nop
        subu    $v0, $t2, $t1
        jr      $ra
        andi    $v0, $v0, 0xFFFF
        .end    counter_over_loop

# The count read right after a store that sets it to 0: the read waits for
# the store to reach the counter and sees the cycles since.
        .globl  counter_after_store
        .ent    counter_after_store
counter_after_store:
        lui     $t0, 0x1F80
        addiu   $t5, $zero, 2
1:      sh      $zero, 0x1120($t0)
        lhu     $v0, 0x1120($t0)
        addiu   $t5, $t5, -1
        bnez    $t5, 1b
        nop
        jr      $ra
        nop
        .end    counter_after_store

# Loads whose base the translator takes for a port address but which, on
# the way they run, find something else there. a0: a RAM word; a1: 0 to
# take the branch past the LUI, so that the base joins the load holding
# a0 - 0x1070. Answers what the load read: I_STAT, or the RAM word.
        .globl  base_joined
        .ent    base_joined
base_joined:
        addiu   $t0, $a0, -0x1070
        beqz    $a1, 1f
        nop
        lui     $t0, 0x1F80             # only on the way not taken
1:      lw      $v0, 0x1070($t0)
        jr      $ra
        nop
        .end    base_joined

# The base set in a call's delay slot and overwritten by the callee with
# a0 - 0x1074: the load reads the RAM word at a0.
        .globl  base_after_call
        .ent    base_after_call
base_after_call:
        addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        jal     point_t0_below
        lui     $t0, 0x1F80             # what the callee overwrites
        lw      $v0, 0x1074($t0)
        lw      $ra, 0($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 8
        .end    base_after_call

        .ent    point_t0_below
point_t0_below:
        jr      $ra
        addiu   $t0, $a0, -0x1074
        .end    point_t0_below

# a0 passes of a poll of I_MASK through k0, set once before them, while
# interrupts come and return: the handler's k0 goes back to what the loop
# put there. Answers how many reads found a1.
        .globl  base_after_interrupt
        .ent    base_after_interrupt
base_after_interrupt:
        move    $v0, $zero
        lui     $k0, 0x1F80
1:      lw      $t1, 0x1074($k0)
        addiu   $a0, $a0, -1
        bne     $t1, $a1, 2f
        nop
        addiu   $v0, $v0, 1
2:      bnez    $a0, 1b
        nop
        jr      $ra
        nop
        .end    base_after_interrupt

# I_STAT polled through a known base until a1's bits rise, at most a0
# times; answers the polls made, and counter 1's count read right after
# them at a2.
        .globl  poll_istat
        .ent    poll_istat
poll_istat:
        lui     $t0, 0x1F80
        move    $v0, $zero
1:      lw      $t1, 0x1070($t0)
        addiu   $v0, $v0, 1
        and     $t1, $t1, $a1
        bnez    $t1, 2f
        nop
        bne     $v0, $a0, 1b
        nop
2:      lhu     $t2, 0x1110($t0)
        jr      $ra
        sw      $t2, 0($a2)
        .end    poll_istat
