# The calls program's corners written by hand: a setjmp and longjmp of its
# own, a caller whose callee rewrites the caller's next instruction, and a
# loop whose callee reads what the caller set before the loop and in it.
        .set    noreorder
        .set    noat
        .text

# v0 = 0 now, or the value handed to calls_longjmp when it lands here.
        .globl  calls_setjmp
        .ent    calls_setjmp
calls_setjmp:
        sw      $s0, 0($a0)
        sw      $s1, 4($a0)
        sw      $s2, 8($a0)
        sw      $s3, 12($a0)
        sw      $s4, 16($a0)
        sw      $s5, 20($a0)
        sw      $s6, 24($a0)
        sw      $s7, 28($a0)
        sw      $fp, 32($a0)
        sw      $sp, 36($a0)
        sw      $ra, 40($a0)
        sw      $gp, 44($a0)
        jr      $ra
        move    $v0, $zero
        .end    calls_setjmp

        .globl  calls_longjmp
        .ent    calls_longjmp
calls_longjmp:
        lw      $s0, 0($a0)
        lw      $s1, 4($a0)
        lw      $s2, 8($a0)
        lw      $s3, 12($a0)
        lw      $s4, 16($a0)
        lw      $s5, 20($a0)
        lw      $s6, 24($a0)
        lw      $s7, 28($a0)
        lw      $fp, 32($a0)
        lw      $sp, 36($a0)
        lw      $ra, 40($a0)
        lw      $gp, 44($a0)
        jr      $ra
        move    $v0, $a1
        .end    calls_longjmp

# Writes `addiu v0, v0, 2` over the caller's instruction after the call.
        .globl  calls_patch_caller
        .ent    calls_patch_caller
calls_patch_caller:
        lui     $t0, %hi(calls_patched)
        lui     $t1, 0x2442
        ori     $t1, $t1, 2
        jr      $ra
        sw      $t1, %lo(calls_patched)($t0)
        .end    calls_patch_caller

# v0 = 2: the callee's new instruction runs, not the translated one. The
# word starts a cache line no earlier fetch has filled.
        .globl  calls_rewritten_caller
        .ent    calls_rewritten_caller
        .align  4
calls_rewritten_caller:
        addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        jal     calls_patch_caller
        move    $v0, $zero
calls_patched:
        addiu   $v0, $v0, 1
        lw      $ra, 0($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 8
        .end    calls_rewritten_caller

# v0 = twice the word at a0. Moves from COP0 in the shadow of RAM loads:
# the first runs under the first load's wait and leaves the nops after it
# free; the second comes just before a load, which then waits as after any
# instruction that made no load. Both ways of running must charge alike.
        .globl  calls_cop0_moves
        .ent    calls_cop0_moves
        .align  4
calls_cop0_moves:
        lw      $t0, 0($a0)
        mfc0    $t1, $12
        nop
        nop
        nop
        mfc0    $t2, $12
        lw      $t3, 0($a0)
        nop
        jr      $ra
        addu    $v0, $t0, $t3
        .end    calls_cop0_moves

# v0 = the sum over i < 200 of i + a1 + a2: a1 is set to a0 once before the
# loop and a2 grows after each call, so every call must find both in place.
# The loop's way back from a return runs with the caller's registers
# reloaded, not as the first round did, which set them.
        .globl  calls_loop_reads_setup
        .ent    calls_loop_reads_setup
        .align  4
calls_loop_reads_setup:
        addiu   $sp, $sp, -16
        sw      $ra, 0($sp)
        sw      $s0, 4($sp)
        sw      $s1, 8($sp)
        move    $a1, $a0
        li      $a2, 100
        move    $s0, $zero
        move    $s1, $zero
1:      jal     calls_add_setup
        move    $a0, $s0
        addu    $s1, $s1, $v0
        addiu   $a2, $a2, 1
        addiu   $s0, $s0, 1
        slti    $t0, $s0, 200
        bnez    $t0, 1b
        nop
        move    $v0, $s1
        lw      $ra, 0($sp)
        lw      $s0, 4($sp)
        lw      $s1, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .end    calls_loop_reads_setup

        .ent    calls_add_setup
calls_add_setup:
        addu    $v0, $a0, $a1
        jr      $ra
        addu    $v0, $v0, $a2
        .end    calls_add_setup

# v0 = the sum over i from a0 down to 1 of calls_conflict_leaf(i). The leaf
# lies 4 KiB past this loop, in the same cache lines: every call finds the
# leaf's line gone and every return finds the loop's line gone, so neither
# entry's cache test ever holds.
        .globl  calls_leaf_conflicts
        .ent    calls_leaf_conflicts
        .balign 4096
calls_leaf_conflicts:
        addiu   $sp, $sp, -16
        sw      $ra, 0($sp)
        sw      $s0, 4($sp)
        sw      $s1, 8($sp)
        move    $s0, $a0
        move    $s1, $zero
1:      jal     calls_conflict_leaf
        move    $a0, $s0
        addiu   $s0, $s0, -1
        bnez    $s0, 1b
        addu    $s1, $s1, $v0
        move    $v0, $s1
        lw      $ra, 0($sp)
        lw      $s0, 4($sp)
        lw      $s1, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .end    calls_leaf_conflicts

        .ent    calls_conflict_leaf
        .balign 4096
        .space  0x18
calls_conflict_leaf:
        sll     $v0, $a0, 3
        xor     $v0, $v0, $a0
        jr      $ra
        addiu   $v0, $v0, 5
        .end    calls_conflict_leaf
