# Loops whose iterations translated code runs whole, and their corners: a
# path of the body whose cache line was never fetched, a load and a store
# that leave RAM part-way through an iteration, and (from loops.c) root
# counter interrupts and maintenance exits falling inside iterations.
        .set    noreorder
        .set    noat
        .text

# One bubble pass over a1 words at a0 (a1 >= 2); returns the swaps made.
# The swap path fills a cache line of its own, so a pass over sorted words
# never fetches it; evict_bubble, 4 KiB further on, takes every line the
# pass runs from.
        .balign 16
        .globl  bubble_pass
        .ent    bubble_pass
bubble_pass:
        move    $v0, $zero
        addiu   $a1, $a1, -1
        sll     $a1, $a1, 2
        addu    $a1, $a1, $a0
        .balign 16
1:      lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        nop
        sltu    $t2, $t1, $t0
        beqz    $t2, 2f
        nop
        .balign 16
        sw      $t1, 0($a0)
        sw      $t0, 4($a0)
        addiu   $v0, $v0, 1
        .balign 16
2:      addiu   $a0, $a0, 4
        bne     $a0, $a1, 1b
        nop
        jr      $ra
        nop
        .end    bubble_pass

# Sums *src over a1 records {src, dst} at a0, storing the running sum to
# *dst; a record with src 0 is skipped. src and dst may be RAM, a port or
# the scratchpad: the load and the store leave the fast path after the
# iteration's first exit.
        .globl  pick_sum
        .ent    pick_sum
pick_sum:
        move    $v0, $zero
1:      lw      $t0, 0($a0)
        lw      $t3, 4($a0)
        addiu   $a1, $a1, -1
        or      $t3, $t3, $zero
        beqz    $t0, 2f
        addiu   $a0, $a0, 8
        lw      $t1, 0($t0)
        nop
        addu    $v0, $v0, $t1
        sw      $v0, 0($t3)
2:      bnez    $a1, 1b
        nop
        jr      $ra
        nop
        .end    pick_sum

        .space  4096 - (. - bubble_pass)
        .globl  evict_bubble
        .ent    evict_bubble
evict_bubble:
        .rept   24
        nop
        .endr
        jr      $ra
        nop
        .end    evict_bubble
