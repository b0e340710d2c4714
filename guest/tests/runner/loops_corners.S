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

# Answers case a0 of a jump table of four in data (10, 20, 30, 40; 99 from
# 4 up). The program may point an entry at words of the routine no case
# names: table_elsewhere holds one below the lowest case (7) and one between
# two cases (50).
        .globl  table_pick
        .ent    table_pick
table_pick:
        sltiu   $t0, $a0, 4
        beqz    $t0, .Lpick99
        sll     $a0, $a0, 2
        lui     $t1, %hi(table_cases)
        addiu   $t1, $t1, %lo(table_cases)
        addu    $t1, $t1, $a0
        lw      $t1, 0($t1)
        nop
        jr      $t1
        nop
.Lpick7:  jr      $ra
        li      $v0, 7
.Lpick10: jr      $ra
        li      $v0, 10
.Lpick20: jr      $ra
        li      $v0, 20
.Lpick50: jr      $ra
        li      $v0, 50
.Lpick30: jr      $ra
        li      $v0, 30
.Lpick40: jr      $ra
        li      $v0, 40
.Lpick99: jr      $ra
        li      $v0, 99
        .end    table_pick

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

        .data
        .balign 4
        .globl  table_cases
table_cases:
        .word   .Lpick10, .Lpick20, .Lpick30, .Lpick40
        .globl  table_elsewhere
table_elsewhere:
        .word   .Lpick7, .Lpick50
