# A wait that counts a register down while it polls a word in RAM, with no
# store and no I/O: a loop the idle skip takes, moving the count as if the
# skipped passes had run.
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
