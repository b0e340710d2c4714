# The exception handler reached from the vector at 0x80000080, the return
# from exceptions, setjmp/longjmp, Exec and FlushCache.
        .set    noreorder
        .set    noat

        .text
        .globl  exception_handler
exception_handler:
        # k0 = register area of the current TCB (the word at 0x108 points to
        # the PCB, whose first word is the current TCB).
        lw      $k0, 0x108($zero)
        nop
        lw      $k0, 0($k0)
        nop
        addiu   $k0, $k0, 8
        sw      $1, 0x04($k0)
        sw      $2, 0x08($k0)
        sw      $3, 0x0C($k0)
        sw      $31, 0x7C($k0)
        mfc0    $v0, $13
        mfc0    $v1, $14
        andi    $v0, $v0, 0x7C
        bnez    $v0, 1f
        nop
        # An interrupt taken on a GTE command: the command already ran.
        lw      $at, 0($v1)
        nop
        srl     $at, $at, 24
        andi    $at, $at, 0xFE
        xori    $at, $at, 0x4A
        bnez    $at, 1f
        nop
        addiu   $v1, $v1, 4
1:      sw      $v1, 0x80($k0)          # EPC, TCB+0x88
        # Sixteen slots where drivers patch early handlers.
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        nop
        sw      $4, 0x10($k0)
        sw      $5, 0x14($k0)
        sw      $6, 0x18($k0)
        sw      $7, 0x1C($k0)
        sw      $8, 0x20($k0)
        sw      $9, 0x24($k0)
        sw      $10, 0x28($k0)
        sw      $11, 0x2C($k0)
        sw      $12, 0x30($k0)
        sw      $13, 0x34($k0)
        sw      $14, 0x38($k0)
        sw      $15, 0x3C($k0)
        sw      $16, 0x40($k0)
        sw      $17, 0x44($k0)
        sw      $18, 0x48($k0)
        sw      $19, 0x4C($k0)
        sw      $20, 0x50($k0)
        sw      $21, 0x54($k0)
        sw      $22, 0x58($k0)
        sw      $23, 0x5C($k0)
        sw      $24, 0x60($k0)
        sw      $25, 0x64($k0)
        sw      $27, 0x6C($k0)
        sw      $28, 0x70($k0)
        sw      $29, 0x74($k0)
        sw      $30, 0x78($k0)
        mfhi    $v0
        mflo    $v1
        sw      $v0, 0x84($k0)          # HI, TCB+0x8C
        sw      $v1, 0x88($k0)          # LO, TCB+0x90
        mfc0    $v0, $12
        mfc0    $v1, $13
        sw      $v0, 0x8C($k0)          # SR, TCB+0x94
        sw      $v1, 0x90($k0)          # Cause, TCB+0x98
        la      $sp, exception_stack_top
        move    $gp, $zero
        jal     exception_dispatch
        nop
        # No handler returned from the exception: leave through the exit
        # buffer with v0 = 1.
        la      $a0, exception_exit
        lw      $a0, 0($a0)
        j       kernel_longjmp
        li      $a1, 1

# B(17h) ReturnFromException: reload the current thread and resume at EPC.
        .globl  ReturnFromException
ReturnFromException:
        lw      $k0, 0x108($zero)
        nop
        lw      $k0, 0($k0)
        nop
        addiu   $k0, $k0, 8
        lw      $v0, 0x84($k0)
        lw      $v1, 0x88($k0)
        mthi    $v0
        mtlo    $v1
        lw      $v0, 0x8C($k0)
        nop
        mtc0    $v0, $12
        lw      $1, 0x04($k0)
        lw      $2, 0x08($k0)
        lw      $3, 0x0C($k0)
        lw      $4, 0x10($k0)
        lw      $5, 0x14($k0)
        lw      $6, 0x18($k0)
        lw      $7, 0x1C($k0)
        lw      $8, 0x20($k0)
        lw      $9, 0x24($k0)
        lw      $10, 0x28($k0)
        lw      $11, 0x2C($k0)
        lw      $12, 0x30($k0)
        lw      $13, 0x34($k0)
        lw      $14, 0x38($k0)
        lw      $15, 0x3C($k0)
        lw      $16, 0x40($k0)
        lw      $17, 0x44($k0)
        lw      $18, 0x48($k0)
        lw      $19, 0x4C($k0)
        lw      $20, 0x50($k0)
        lw      $21, 0x54($k0)
        lw      $22, 0x58($k0)
        lw      $23, 0x5C($k0)
        lw      $24, 0x60($k0)
        lw      $25, 0x64($k0)
        lw      $27, 0x6C($k0)
        lw      $28, 0x70($k0)
        lw      $29, 0x74($k0)
        lw      $30, 0x78($k0)
        lw      $31, 0x7C($k0)
        lw      $k0, 0x80($k0)
        nop
        jr      $k0
        rfe

# A(13h) setjmp(buf) and A(14h) longjmp(buf, value); the exception exit
# buffer has the same layout.
        .globl  kernel_setjmp
kernel_setjmp:
        sw      $ra, 0x00($a0)
        sw      $sp, 0x04($a0)
        sw      $fp, 0x08($a0)
        sw      $s0, 0x0C($a0)
        sw      $s1, 0x10($a0)
        sw      $s2, 0x14($a0)
        sw      $s3, 0x18($a0)
        sw      $s4, 0x1C($a0)
        sw      $s5, 0x20($a0)
        sw      $s6, 0x24($a0)
        sw      $s7, 0x28($a0)
        sw      $gp, 0x2C($a0)
        jr      $ra
        move    $v0, $zero

        .globl  kernel_longjmp
kernel_longjmp:
        lw      $ra, 0x00($a0)
        lw      $sp, 0x04($a0)
        lw      $fp, 0x08($a0)
        lw      $s0, 0x0C($a0)
        lw      $s1, 0x10($a0)
        lw      $s2, 0x14($a0)
        lw      $s3, 0x18($a0)
        lw      $s4, 0x1C($a0)
        lw      $s5, 0x20($a0)
        lw      $s6, 0x24($a0)
        lw      $s7, 0x28($a0)
        lw      $gp, 0x2C($a0)
        jr      $ra
        move    $v0, $a1

# A(43h) Exec(header, a0, a1). header points at the EXE header from its
# offset 0x10: pc0 +0, gp0 +4, b_addr +0x18, b_size +0x1C, s_addr +0x20,
# s_size +0x24, saved sp/fp/gp/ra/s0 +0x28..+0x38.
        .globl  Exec
Exec:
        sw      $sp, 0x28($a0)
        sw      $fp, 0x2C($a0)
        sw      $gp, 0x30($a0)
        sw      $ra, 0x34($a0)
        sw      $s0, 0x38($a0)
        move    $s0, $a0
        # Clear the BSS word by word while the remaining size is positive.
        lw      $t0, 0x18($a0)
        lw      $t1, 0x1C($a0)
        nop
1:      blez    $t1, 2f
        nop
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        b       1b
        addiu   $t1, $t1, -4
2:      lw      $t0, 0x20($s0)
        lw      $t1, 0x24($s0)
        beqz    $t0, 3f
        addu    $t0, $t0, $t1
        move    $sp, $t0
        move    $fp, $t0
3:      lw      $gp, 0x04($s0)
        lw      $t0, 0x00($s0)
        move    $a0, $a1
        jalr    $t0
        move    $a1, $a2
        # The program returned: restore the caller and answer 1.
        lw      $sp, 0x28($s0)
        lw      $fp, 0x2C($s0)
        lw      $gp, 0x30($s0)
        lw      $ra, 0x34($s0)
        lw      $s0, 0x38($s0)
        jr      $ra
        li      $v0, 1

# A(44h) FlushCache: invalidate the instruction cache by a store to each
# cache line with the cache isolated and tag-test mode on, interrupts off.
        .globl  FlushCache
FlushCache:
        mfc0    $t3, $12
        lui     $t0, 0xFFFE
        lw      $t4, 0x130($t0)
        mtc0    $zero, $12
        li      $t1, 0x804
        sw      $t1, 0x130($t0)
        lui     $t1, 0x0001
        mtc0    $t1, $12
        nop
        move    $t1, $zero
        li      $t2, 0x1000
1:      sw      $zero, 0($t1)
        addiu   $t1, $t1, 16
        bne     $t1, $t2, 1b
        nop
        mtc0    $zero, $12
        nop
        sw      $t4, 0x130($t0)
        mtc0    $t3, $12
        jr      $ra
        nop

        .bss
        .align  3
        .globl  exception_stack_top
exception_stack:
        .space  0x1000
exception_stack_top:
