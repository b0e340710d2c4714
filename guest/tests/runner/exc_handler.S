# The exception handler of the exceptions program, reached through the
# vector stub at 0x80000080. It logs every exception in exc_log:
#   +0 last Cause, +4 exceptions taken, +8 SYSCALLs, +12 interrupt lines seen,
#   +20 EPC and +24 SR of the latest SYSCALL (+16 is scratch)
# returns past a SYSCALL, and acknowledges every pending interrupt.
        .set    noreorder
        .set    noat
        .text
        .globl  exc_handler
        .ent    exc_handler
exc_handler:
        la      $k1, exc_log
        mfc0    $k0, $13
        nop
        sw      $k0, 0($k1)
        lw      $k0, 4($k1)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, 4($k1)
        mfc0    $k0, $13
        nop
        andi    $k0, $k0, 0x7C
        addiu   $k0, $k0, -0x20
        bnez    $k0, 1f
        nop
        lw      $k0, 8($k1)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, 8($k1)
        mfc0    $k0, $12
        nop
        sw      $k0, 24($k1)
        mfc0    $k0, $14
        nop
        sw      $k0, 20($k1)
        mfc0    $k0, $14
        nop
        addiu   $k0, $k0, 4
        jr      $k0
        rfe
1:      lui     $k0, 0x1F80
        lw      $k0, 0x1070($k0)
        nop
        sw      $k0, 16($k1)
        lw      $k1, 12($k1)
        nop
        or      $k0, $k0, $k1
        la      $k1, exc_log
        sw      $k0, 12($k1)
        lw      $k0, 16($k1)
        nop
        nor     $k0, $k0, $zero
        lui     $k1, 0x1F80
        sw      $k0, 0x1070($k1)
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe
        .end    exc_handler

        .bss
        .globl  exc_log
        .align  2
exc_log:
        .space  28

# SYSCALL with a0 = code. The handler resumes at the next word, so that word
# starts a function of its own (syscall_return): translated code has an
# entry there.
        .text
        .globl  do_syscall
        .ent    do_syscall
do_syscall:
        syscall
        .end    do_syscall
        .globl  syscall_return
        .ent    syscall_return
syscall_return:
        jr      $ra
        li      $v0, 1
        .end    syscall_return
