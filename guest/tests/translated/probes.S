# Small functions at fixed offsets from 0x80010000 for the translated-code
# tests: resume points, traps, RFE, fall-through, unaligned access and blocks
# whose cycle charges the tests add up. The test harness calls each one at
# its address with a return address of its own.
        .set    noreorder
        .set    noat
        .section .text.start, "ax"
        .globl  _start
_start:
        jr      $ra
        nop

        .org    0x100
resume_probe:                       # v0 = 0, call helper, then v0 += 5
        move    $t7, $ra
        jal     helper
        addiu   $v0, $zero, 0
        addiu   $v0, $v0, 5         # 0x10C: the call's resume point
        jr      $t7
        nop

        .org    0x300
helper:
        jr      $ra
        addiu   $v1, $zero, 9

        .org    0x400
add_probe:
        add     $t0, $a0, $a1
        jr      $ra
        nop

        .org    0x480
addi_probe:
        addi    $t0, $a0, 0x7FFF
        jr      $ra
        nop

        .org    0x500
sub_probe:
        sub     $t0, $a0, $a1
        jr      $ra
        nop

        .org    0x580
rfe_probe:
        rfe
        jr      $ra
        nop

        .org    0x600
unaligned_store_probe:
        sw      $a1, 0($a0)
        addiu   $v0, $zero, 1
        jr      $ra
        nop

        .org    0x680
syscall_probe:
        addiu   $v0, $zero, 0
        syscall
        addiu   $v0, $v0, 1
        jr      $ra
        nop

        .org    0x700
fall_first:                         # runs on into fall_second
        addiu   $v0, $zero, 1
        addiu   $v0, $v0, 2
fall_second:
        addiu   $v0, $v0, 4
        jr      $ra
        nop

        .org    0x800
block_alu:
        addu    $t0, $t1, $t2
        addu    $t1, $t0, $t2
        or      $t2, $t0, $t1
        jr      $ra
        nop

        .org    0x880
block_loads:
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        addu    $t2, $t0, $t1
        jr      $ra
        nop

        .org    0x900
block_load_use:
        lw      $t0, 0($a0)
        addu    $t1, $t0, $t0
        lw      $t0, 4($a0)
        jr      $ra
        nop

        .org    0x980
block_same_dest:
        sw      $t0, 8($a0)
        lw      $t1, 8($a0)
        lw      $t1, 12($a0)
        jr      $ra
        nop

        .org    0xA00
loop_probe:                         # v0 = 3 * a0 (a0 > 0)
        addiu   $v0, $zero, 0
1:      addiu   $v0, $v0, 3
        addiu   $a0, $a0, -1
        bne     $a0, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0xA80
store_loop_probe:                   # v0 = 3 * a0 (a0 > 0), after a store to 8(a1)
        sw      $a0, 8($a1)
1:      lw      $t1, 8($a1)         # the loop's head is reached from the store's block
        addiu   $v0, $v0, 3
        addiu   $a0, $a0, -1
        bne     $a0, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0xB00
lwl_lwr_probe:                      # v0 = the unaligned word at a0
        lwl     $v0, 3($a0)
        lwr     $v0, 0($a0)
        jr      $ra
        nop

        .org    0xB80
swl_swr_probe:                      # the word a1 to the unaligned a0
        swl     $a1, 3($a0)
        swr     $a1, 0($a0)
        jr      $ra
        nop

        .org    0xC00
shared_first:                       # v0 += a0 ? 6 : 1
        beq     $a0, $zero, 2f
        nop
        addiu   $v0, $v0, 5
2:      addiu   $v0, $v0, 1         # 0xC0C: also reached from shared_second
        jr      $ra
        nop

        .org    0xC40
shared_second:                      # v0 = 7, then the tail of shared_first
        j       2b
        addiu   $v0, $zero, 7

        .org    0xD00
rfe_return_probe:                   # the exception return: rfe in the delay slot
        jr      $ra
        rfe

        .org    0xD80
gte_probe:                          # GTE moves, a command, LWC2 and SWC2
        mtc2    $a0, $0
        ctc2    $a1, $26
        nop
        mfc2    $v0, $0
        cfc2    $v1, $26
        swc2    $0, 0($a2)
        lwc2    $9, 4($a2)
        .word   0x4A180001          # a GTE command
        jr      $ra
        nop

        .org    0xE00
vsync_query:                        # a0 = -1: v0 = the vertical-blank counter
        addiu   $sp, $sp, -8
        sw      $s0, 0($sp)
        sw      $ra, 4($sp)
        lui     $t0, %hi(vq_gpustat_ptr)
        lw      $t0, %lo(vq_gpustat_ptr)($t0)
        lui     $t1, %hi(vq_timer1_ptr)
        lw      $t1, %lo(vq_timer1_ptr)($t1)
        lw      $t2, 0($t0)                 # GPU status
        lw      $t3, 0($t1)                 # root counter 1
        lui     $t4, %hi(vq_timer1_cache)
        lw      $s0, %lo(vq_timer1_cache)($t4)
        bgez    $a0, 1f
        nop
        lui     $t4, %hi(vq_counter)
        lw      $v0, %lo(vq_counter)($t4)
        move    $t2, $s0                    # nothing read from the devices is kept
        move    $t3, $zero
        lw      $s0, 0($sp)
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8
1:      subu    $v0, $t3, $s0               # other modes use the device values
        xor     $v0, $v0, $t2
        lw      $s0, 0($sp)
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8

        .org    0xF00
vq_gpustat_ptr:  .word  0x1F801814
vq_timer1_ptr:   .word  0x1F801110
vq_timer1_cache: .word  0x00000123
vq_counter:      .word  0x00000042

        .org    0xF80
cause_probe:                        # CAUSE = a0, then one block exit on the way back
        mtc0    $a0, $13
        jr      $ra
        nop

        .org    0x1000
port_read_probe:                    # v0 = the byte at a1 + the word at 0x1F8010F0, or at a2 when set
        lbu     $t0, 0($a1)
        bnez    $a2, 2f
        lui     $t2, 0x1F80
1:      lw      $t1, 0x10F0($t2)    # the base is the port page's, or a2 - 0x10F0
        nop
        addu    $v0, $t0, $t1
        jr      $ra
        nop
2:      b       1b
        addiu   $t2, $a2, -0x10F0

        .org    0x1200
store_books_probe:                  # 0(a0) = a1, 0(a2) = a1, v0 = 3
        sw      $a1, 0($a0)
        sw      $a1, 0($a2)
        addiu   $v0, $zero, 1
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 1         # a line start: a cache miss leaves the copy here
        jr      $ra
        nop

        .org    0x1300
split_loop_probe:                   # v0 = the words of a1 words at a0 that are 5 or more, each
        move    $v0, $zero          # of them then stored back as 0 (a1 > 0)
1:      lw      $t0, 0($a0)
        addiu   $a1, $a1, -1
        sltiu   $t1, $t0, 5
        bnez    $t1, 2f
        addiu   $a0, $a0, 4
        sw      $zero, -4($a0)      # the other path, which runs on into the loop's branch
        addiu   $v0, $v0, 1
2:      bne     $a1, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0x1380
copy_loop_probe:                    # for a1 records {src, dst} at a0 (a1 > 0): *dst = *src + v0,
        move    $v0, $zero          # then v0 += 1; a record with src 0 is skipped
1:      lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        addiu   $a1, $a1, -1
        lw      $t2, 0($t0)         # before the iteration's first exit, a load that may leave
        or      $t1, $t1, $zero     # RAM; each block ends with no load's credit left
        addu    $t2, $t2, $v0
        beqz    $t0, 2f
        addiu   $a0, $a0, 8
        sw      $t2, 0($t1)         # after it, a store that may
        addiu   $v0, $v0, 1
2:      bne     $a1, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0x1400
region_probe:                       # a1 rounds of a short loop (a1 > 0), then by the word
        move    $v0, $zero          # at a0: a table's case and the tail
1:      addiu   $a1, $a1, -1
        bne     $a1, $zero, 1b
        addiu   $v0, $v0, 1
        lw      $t0, 0($a0)         # 0x1410: past the loop, a region's head
        nop
        sltiu   $t1, $t0, 3
        beq     $t1, $zero, 3f      # 3 or more: past the table
        sll     $t1, $t0, 2
        lui     $t2, %hi(region_table)
        addu    $t2, $t2, $t1
        lw      $t2, %lo(region_table)($t2)
        nop
        jr      $t2
        nop
2:      sw      $v0, 4($a2)         # case 0, a store: slow where the line is not quiet
        b       4f
        addiu   $v0, $v0, 10
5:      lw      $t3, 8($a2)         # case 1 (0x1448), a load: slow where a2 is not RAM
        nop
        divu    $zero, $t3, $t0     # 0x1450: a division (by 1), its result read below
        b       4f
        addu    $v0, $v0, $t3
6:      addiu   $v0, $v0, 30        # case 2, which runs on into the next block
3:      addiu   $v0, $v0, 100       # 0x1460
4:      mflo    $t4                 # the division's, or LO as the caller left it
        addiu   $v0, $v0, 1000
        jr      $ra
        addu    $v0, $v0, $t4       # 0x1470: a line start
region_table:
        .word   2b, 5b, 6b

        .org    0x1600
self_call_probe:                    # v0 = a0 + 1 (a0 is 0 or 1), calling itself once for 1;
        beq     $a0, $zero, 1f      # every leave loads the word at a1, its credit still open
        addiu   $v0, $zero, 1
        move    $t8, $ra
        jal     self_call_probe
        addiu   $a0, $a0, -1
        addiu   $v0, $v0, 1         # 0x1614: the call's resume point
        move    $ra, $t8
1:      lw      $t9, 0($a1)
        jr      $ra
        nop

        .org    0x1680
self_call_caller:                   # v0 = 1 + the self-call probe's
        move    $t7, $ra
        jal     self_call_probe
        nop
        addiu   $v0, $v0, 1         # 0x168C: the call's resume point
        jr      $t7
        nop

        .org    0x1700
reg_call_probe:                     # v0 = 5 after a call through a0
        move    $t7, $ra
        jalr    $a0
        addiu   $v0, $zero, 0
        addiu   $v0, $v0, 5         # 0x170C: the call's resume point
        jr      $t7
        nop

        .org    0x1780
long_loop_probe:                    # v0 = a1 rounds (a1 > 0) of the sum of the four words
        move    $v0, $zero          # at a0: many cycles to each exit, so that one entry's
1:      lw      $t0, 0($a0)         # budget runs out long before the loop ends
        lw      $t1, 4($a0)
        lw      $t2, 8($a0)
        lw      $t3, 12($a0)
        addu    $v0, $v0, $t0
        addu    $v0, $v0, $t1
        addu    $v0, $v0, $t2
        addu    $v0, $v0, $t3
        addiu   $a1, $a1, -1
        bne     $a1, $zero, 1b
        nop
        jr      $ra
        nop
