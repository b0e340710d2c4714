# Corners of block timing: blocks entered with a load pending or with load
# credit left, stores into the running routine's own page, a store that
# unmasks a pending interrupt in the middle of a block, stores made while a
# load is pending, and code patched while the program runs.
        .set    noreorder
        .set    noat
        .text

# Sums n words from a0: the loop's delay slot loads, so every pass enters
# the loop block with that load pending.
        .globl  load_pending_loop
        .ent    load_pending_loop
load_pending_loop:
        move    $v0, $zero
        move    $t1, $zero
1:      addu    $v0, $v0, $t1
        addiu   $a1, $a1, -1
        addiu   $a0, $a0, 4
        bnez    $a1, 1b
        lw      $t1, -4($a0)
        jr      $ra
        addu    $v0, $v0, $t1
        .end    load_pending_loop

# A load right before a branch: the branch target is entered while the
# loaded register still has credit.
        .globl  credit_carry
        .ent    credit_carry
credit_carry:
        lw      $t0, 0($a0)
        b       1f
        addiu   $t2, $zero, 3
1:      addiu   $t3, $zero, 4
        addiu   $t4, $zero, 5
        lw      $t5, 4($a0)
        beq     $zero, $zero, 2f
        addiu   $t6, $zero, 6
2:      mult    $t5, $t6
        addu    $v0, $t0, $t2
        addu    $v0, $v0, $t3
        addu    $v0, $v0, $t4
        mflo    $t7
        jr      $ra
        addu    $v0, $v0, $t7
        .end    credit_carry

# Sums words[i] + i % 7 + i / 7 for i below a1, reading HI and LO while
# each divide still runs: the HI read stalls with a load's credit live in
# the current slot, the LO read with none, and the block goes on after each.
        .globl  stall_after_load
        .ent    stall_after_load
stall_after_load:
        move    $v0, $zero
        move    $t2, $zero
        addiu   $t3, $zero, 7
1:      divu    $zero, $t2, $t3
        lw      $t0, 0($a0)
        addiu   $a0, $a0, 4
        mfhi    $t1
        addu    $v0, $v0, $t1
        addu    $v0, $v0, $t0
        divu    $zero, $t2, $t3
        addiu   $t2, $t2, 1
        mflo    $t1
        addu    $v0, $v0, $t1
        bne     $t2, $a1, 1b
        nop
        jr      $ra
        nop
        .end    stall_after_load

# Stores a0 into a word in its own page, reads it back plus one.
        .globl  own_page_store
        .ent    own_page_store
own_page_store:
        la      $t0, own_page_word
        sw      $a0, 0($t0)
        lw      $v0, 0($t0)
        sh      $a0, 2($t0)
        lhu     $t1, 2($t0)
        addu    $v0, $v0, $t1
        jr      $ra
        addiu   $v0, $v0, 1
        .end    own_page_store
        .globl  own_page_word
own_page_word:
        .word   0

# Unmasks the lines in a0 in the middle of a block; a pending one interrupts
# at the block's end. Returns 3.
        .globl  irq_by_store
        .ent    irq_by_store
irq_by_store:
        lui     $t0, 0x1F80
        addiu   $v0, $zero, 1
        sw      $a0, 0x1074($t0)
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1
        jr      $ra
        nop
        .end    irq_by_store

# One block: a RAM store and a root counter 2 write each made while the
# load before it is still pending, then the counter read back. The count
# shows whether the cycles run before the write reached the clock first;
# the sum of the loaded words goes to 12(a0).
        .globl  counter_by_store
        .ent    counter_by_store
counter_by_store:
        lui     $t0, 0x1F80
        lw      $t1, 0($a0)
        sw      $t1, 4($a0)
        lw      $t2, 8($a0)
        addu    $t3, $t1, $t2
        sw      $zero, 0x1120($t0)
        lw      $t4, 4($a0)
        addu    $t3, $t3, $t4
        addiu   $t3, $t3, 1
        sw      $t3, 12($a0)
        lw      $v0, 0x1120($t0)
        jr      $ra
        nop
        .end    counter_by_store

# Blocks that hand each other their timing state, a2 passes in all: the
# first falls into the second with a load's credit live, the second restarts
# root counter 2 by a store while it runs under that credit and falls into
# the third with a load pending, which reads the counter and the loaded word
# late. a2 = 1 or 2 starts at the second or third block (from no credit).
# Returns the sum of the words read and of the counter's values.
        .globl  credit_chain
        .ent    credit_chain
credit_chain:
        lui     $t0, 0x1F80
        move    $v0, $zero
        move    $t1, $zero
        move    $t4, $zero
        addiu   $t7, $zero, 1
        beq     $a2, $t7, 2f
        addiu   $a1, $a1, -1
        bgtz    $a2, 3f
        move    $t2, $zero
1:      lw      $t1, 0($a0)
        addiu   $a0, $a0, 4
        addiu   $a1, $a1, -1
2:      addiu   $t3, $zero, 3
        addu    $t4, $t3, $t3
        sw      $zero, 0x1120($t0)
        addu    $v0, $v0, $t1
        lw      $t2, 0($a0)
3:      addiu   $t5, $zero, 5
        lw      $t6, 0x1120($t0)
        addu    $v0, $v0, $t6
        addu    $v0, $v0, $t2
        bgez    $a1, 1b
        addu    $v0, $v0, $t4
        jr      $ra
        nop
        .end    credit_chain

# Answers the immediate of its delay-slot instruction, which the program
# patches.
        .globl  patched_value
        .ent    patched_value
patched_value:
        jr      $ra
        addiu   $v0, $zero, 1
        .end    patched_value

# A routine the program copies into RAM outside its text and calls there,
# so that both ways of running the program interpret it. Each pass writes
# a0 over the word at 2 further on in its own straight line, runs it, adds
# its result to the sum and switches a0 to a0 ^ a2; the loop branches back
# into the middle of the code already run. a1: passes (at least 1), a3: a
# value the written words may read. Returns the sum.
        .globl  ram_code
        .globl  ram_code_end
        .ent    ram_code
ram_code:
        move    $t9, $ra
        move    $v1, $zero
0:      bal     1f
        nop
1:      sw      $a0, 12($ra)
        nop
        nop
2:      addiu   $v0, $zero, 1
        addu    $v1, $v1, $v0
        xor     $a0, $a0, $a2
        addiu   $a1, $a1, -1
        bgtz    $a1, 0b
        nop
        jr      $t9
        move    $v0, $v1
        .end    ram_code
ram_code_end:

# Reads the DMA control register's low byte a1 times and sums the bytes;
# the loop's delay slot loads a word of a0, so every pass but the first
# enters the polling block with that load pending. Returns the bytes' sum
# plus a1 times the word.
        .globl  io_poll_pending
        .ent    io_poll_pending
io_poll_pending:
        lui     $t0, 0x1F80
        move    $v0, $zero
        move    $t1, $zero
1:      lbu     $t2, 0x10F0($t0)
        addu    $v0, $v0, $t1
        addu    $v0, $v0, $t2
        addiu   $a1, $a1, -1
        bnez    $a1, 1b
        lw      $t1, 0($a0)
        jr      $ra
        addu    $v0, $v0, $t1
        .end    io_poll_pending

# A RAM load just before a branch: the block after it starts with a word
# and a byte read from the DMA control register while that load's credit is
# still live. Returns the word's low byte + the byte + the RAM word.
        .globl  io_credit_entry
        .ent    io_credit_entry
io_credit_entry:
        lui     $t0, 0x1F80
        lw      $t3, 0($a0)
        b       1f
        nop
1:      lw      $t4, 0x10F0($t0)
        lbu     $t5, 0x10F1($t0)
        andi    $v0, $t4, 0xFF
        addu    $v0, $v0, $t5
        jr      $ra
        addu    $v0, $v0, $t3
        .end    io_credit_entry

# A word, a half-word and a byte read whose base the code sets to the DMA
# control register (a0 = 0) or, on another path, to a0 (RAM or scratchpad).
# Returns the word + the half-word + the byte.
        .globl  io_or_ram
        .ent    io_or_ram
io_or_ram:
        bnez    $a0, 2f
        lui     $t0, 0x1F80
1:      lw      $v0, 0x10F0($t0)
        lhu     $t1, 0x10F0($t0)
        lbu     $t2, 0x10F1($t0)
        addu    $v0, $v0, $t1
        jr      $ra
        addu    $v0, $v0, $t2
2:      b       1b
        addiu   $t0, $a0, -0x10F0
        .end    io_or_ram

# Squares the three words at a0 with the GTE (SQR, no shift) and sums the
# squares: the moves run under a load's wait, the reads come while the
# command still runs (one in a delay slot, one into r0), and the blocks
# after the branches start with a GTE read, the first with the pending
# wait of a RAM load, the second with that of the scratchpad load at a1,
# which is none. Every register moved to the GTE has had its credit read
# away first. Returns the sum less the scratchpad word and the first two.
        .globl  gte_moves
        .ent    gte_moves
gte_moves:
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        addu    $t4, $t0, $t1
        lw      $t2, 8($a0)
        mtc2    $t0, $9
        mtc2    $t1, $10
        addiu   $t2, $t2, 0
        mtc2    $t2, $11
        .word   0x4AA00428
        mfc2    $v0, $25
        nop
        b       1f
        mfc2    $t3, $26
1:      mfc2    $t5, $27
        nop
        addu    $v0, $v0, $t3
        addu    $v0, $v0, $t5
        lw      $t6, 0($a1)
        b       2f
        nop
2:      mfc2    $t7, $25
        nop
        addu    $v0, $v0, $t7
        mfc2    $zero, $26
        subu    $v0, $v0, $t6
        jr      $ra
        subu    $v0, $v0, $t4
        .end    gte_moves

# Squares 1..a0 with the GTE and sums the squares, each read made while
# the command runs, a control register written and read back on the way:
# with a root counter interrupting often, waits end past the devices'
# deadlines.
        .globl  gte_square_loop
        .ent    gte_square_loop
gte_square_loop:
        move    $v0, $zero
1:      mtc2    $a0, $9
        .word   0x4AA00428
        mfc2    $t0, $25
        ctc2    $a0, $26
        cfc2    $t1, $26
        addu    $v0, $v0, $t0
        subu    $t1, $t1, $a0
        addu    $v0, $v0, $t1
        addiu   $a0, $a0, -1
        bnez    $a0, 1b
        nop
        jr      $ra
        nop
        .end    gte_square_loop

# Sums a1 words read at a0, a0 + 1, a0 + 2, ... by LWL and LWR; the second
# merge loads into the register the first left pending, and the loop runs
# under the second's wait.
        .globl  unaligned_sum
        .ent    unaligned_sum
unaligned_sum:
        move    $v0, $zero
1:      lwl     $t0, 3($a0)
        lwr     $t0, 0($a0)
        addiu   $a1, $a1, -1
        addu    $v0, $v0, $t0
        bnez    $a1, 1b
        addiu   $a0, $a0, 1
        jr      $ra
        nop
        .end    unaligned_sum

# Reads the SPU's main volume (a long wait, so a long credit), multiplies
# under that credit and reads the product while the multiply still runs:
# the stall takes part of the credit and the rest stays live for the
# instructions after. Returns a0 * a0 + the volume word.
        .globl  stall_under_port_credit
        .ent    stall_under_port_credit
stall_under_port_credit:
        lui     $t0, 0x1F80
        b       1f
        nop
1:      lw      $t1, 0x1D80($t0)
        mult    $a0, $a0
        mflo    $v0
        addiu   $t2, $zero, 1
        addiu   $t3, $zero, 2
        addu    $v0, $v0, $t1
        jr      $ra
        nop
        .end    stall_under_port_credit

# Reads LO at each distance from a multiply in the same block, then reads
# across block starts: a divide in a branch's delay slot read at the taken
# target and on the way not taken (with a load's credit live), a multiply
# read in the block it runs on into and read again there, and a divide read
# after a call. As a1 takes small, middle and large values every wait up to
# the latency comes up, with the one-cycle wait and none at all.
# Returns 15 * lo(a0 * a1) + (a3 ? a0 / a1 : a0 % a1) + word 0 at a2
# + 2 * (hi + lo of a0 * a1 unsigned) + a0 / a1.
        .macro  mult_read n
        mult    $a0, $a1
        .rept   \n
        addiu   $t1, $t1, 1
        .endr
        mflo    $t0
        addu    $v0, $v0, $t0
        .endm

        .globl  muldiv_reads
        .ent    muldiv_reads
muldiv_reads:
        move    $v0, $zero
        move    $t1, $zero
        mult_read 0
        mult_read 1
        mult_read 2
        mult_read 3
        mult_read 4
        mult_read 5
        mult_read 6
        mult_read 7
        mult_read 8
        mult_read 9
        mult_read 10
        mult_read 11
        mult_read 12
        mult_read 13
        mult_read 14
        lw      $t3, 0($a2)
        beq     $a3, $zero, 1f
        divu    $zero, $a0, $a1
        mflo    $t0
        addu    $v0, $v0, $t3
        b       2f
        addu    $v0, $v0, $t0
1:      mfhi    $t0
        addu    $v0, $v0, $t0
        addu    $v0, $v0, $t3
2:      addiu   $t4, $zero, 2
        multu   $a0, $a1
3:      mfhi    $t0
        addu    $v0, $v0, $t0
        mflo    $t0
        addiu   $t4, $t4, -1
        bnez    $t4, 3b
        addu    $v0, $v0, $t0
        move    $t9, $ra
        divu    $zero, $a0, $a1
        jal     muldiv_leaf
        nop
        mflo    $t0
        jr      $t9
        addu    $v0, $v0, $t0
        .end    muldiv_reads

        .ent    muldiv_leaf
muldiv_leaf:
        jr      $ra
        addiu   $t1, $t1, 1
        .end    muldiv_leaf
