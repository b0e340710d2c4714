# A wait that counts a register down while it polls a word in RAM, with no
# store and no I/O: a loop the idle skip takes, moving the count as if the
# skipped passes had run. And a wait that polls I_STAT itself with the line
# masked, as the BIOS shell waits: it reads I/O, but a register that changes
# only at a device event, so the skip takes it too.
        .set    noreorder
        .set    noat
        .text

# Waits until the word at a0 changes or a1 passes have run; answers the
# passes left (0: the count ran out).
        .globl  idle_count_down
        .ent    idle_count_down
idle_count_down:
        lw      $t0, 0($a0)
        nop
1:      lw      $t1, 0($a0)
        addiu   $a1, $a1, -1
        bne     $t1, $t0, 2f
        nop
        bnez    $a1, 1b
        nop
2:      jr      $ra
        move    $v0, $a1
        .end    idle_count_down

# Waits for a0 VBLANKs by polling I_STAT, acknowledging each; counts the
# passes in the branch's delay slot and answers them.
        .globl  idle_poll_vblanks
        .ent    idle_poll_vblanks
idle_poll_vblanks:
        lui     $t2, 0x1F80
        li      $t3, -2
        move    $t1, $zero
1:      lw      $t0, 0x1070($t2)
        nop
        andi    $t0, $t0, 1
        beqz    $t0, 1b
        addiu   $t1, $t1, -1
        sw      $t3, 0x1070($t2)
        addiu   $a0, $a0, -1
        bnez    $a0, 1b
        nop
        jr      $ra
        subu    $v0, $zero, $t1
        .end    idle_poll_vblanks

# Polls the CD-ROM's flags register (index 1 selected, a command sent) for
# an answer as the kernel's wait does, counting a register down from a0: two
# checks a pass, the read in the first block. Answers the count left (the
# flags in its top byte); the answer is acknowledged.
        .globl  idle_poll_cdrom
        .ent    idle_poll_cdrom
idle_poll_cdrom:
        lui     $t2, 0x1F80
        li      $t3, 0x47
        move    $v1, $a0
1:      lbu     $v0, 0x1803($t2)
        nop
        andi    $v0, $v0, 7
        bnez    $v0, 2f
        nop
        addiu   $v1, $v1, -1
        bnez    $v1, 1b
        nop
2:      sb      $t3, 0x1803($t2)
        sll     $v0, $v0, 24
        jr      $ra
        or      $v0, $v0, $v1
        .end    idle_poll_cdrom

# The same poll storing the count to a0 on every pass: not a poll the skip
# may take, and it must end the same.
        .globl  idle_poll_cdrom_storing
        .ent    idle_poll_cdrom_storing
idle_poll_cdrom_storing:
        lui     $t2, 0x1F80
        li      $t3, 0x47
        li      $v1, 0x100000
1:      lbu     $v0, 0x1803($t2)
        sw      $v1, 0($a0)
        andi    $v0, $v0, 7
        bnez    $v0, 2f
        nop
        addiu   $v1, $v1, -1
        bnez    $v1, 1b
        nop
2:      sb      $t3, 0x1803($t2)
        sll     $v0, $v0, 24
        jr      $ra
        or      $v0, $v0, $v1
        .end    idle_poll_cdrom_storing

# Polls the DMA control word at a0 until its busy bit clears, counting a
# register down from a1 on every pass, as a wait for a transfer does; answers
# the count left. The transfer ends some way into a pass.
        .globl  idle_poll_dma
        .ent    idle_poll_dma
idle_poll_dma:
        lui     $t1, 0x0100
        move    $v0, $a1
1:      lw      $t0, 0($a0)
        addiu   $v0, $v0, -1
        and     $t0, $t0, $t1
        bnez    $t0, 1b
        nop
        jr      $ra
        nop
        .end    idle_poll_dma
