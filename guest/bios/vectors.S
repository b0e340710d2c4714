# Kernel entry points, the low-memory vector templates, the A/B/C call
# dispatchers and the system-call wrappers. Linked at 0x80000500.
        .set    noreorder
        .set    noat

# The kernel starts with two entry jumps the ROM start-up calls:
# 0x80000500 kernel_init(), 0x80000508 kernel_boot(rom_exe).
        .section .text.start, "ax"
        .globl  _start
_start:
        j       kernel_init
        nop
        j       kernel_boot
        nop

# Templates copied into low memory by kernel_init. Each is four words:
# lui/addiu/jr/nop. The exception vector uses k0, the call vectors t0.
        .section .rodata
        .align  2
        .globl  exception_vector_template, a_vector_template
        .globl  b_vector_template, c_vector_template
exception_vector_template:
        lui     $k0, %hi(exception_handler)
        addiu   $k0, $k0, %lo(exception_handler)
        jr      $k0
        nop
a_vector_template:
        lui     $t0, %hi(a_dispatch)
        addiu   $t0, $t0, %lo(a_dispatch)
        jr      $t0
        nop
b_vector_template:
        lui     $t0, %hi(b_dispatch)
        addiu   $t0, $t0, %lo(b_dispatch)
        jr      $t0
        nop
c_vector_template:
        lui     $t0, %hi(c_dispatch)
        addiu   $t0, $t0, %lo(c_dispatch)
        jr      $t0
        nop

        .text
# Dispatchers: t1 = function number. The table is read at call time, since
# games replace entries. On entry to a function t0 = 0xA0/0xB0/0xC0 and
# t2 = its address; numbers past the table end are reported as not offered.
        .globl  a_dispatch
a_dispatch:
        li      $t0, 0xA0
        sltiu   $t2, $t1, 0xC0
        beqz    $t2, call_not_offered
        sll     $t2, $t1, 2
        lui     $at, 0x8000
        addu    $t2, $t2, $at
        lw      $t2, 0x200($t2)
        nop
        jr      $t2
        nop

        .globl  b_dispatch
b_dispatch:
        li      $t0, 0xB0
        sltiu   $t2, $t1, 0x60
        beqz    $t2, call_not_offered
        sll     $t2, $t1, 2
        la      $at, b_table
        addu    $t2, $t2, $at
        lw      $t2, 0($t2)
        nop
        jr      $t2
        nop

        .globl  c_dispatch
c_dispatch:
        li      $t0, 0xC0
        sltiu   $t2, $t1, 0x20
        beqz    $t2, call_not_offered
        sll     $t2, $t1, 2
        la      $at, c_table
        addu    $t2, $t2, $at
        lw      $t2, 0($t2)
        nop
        jr      $t2
        nop

# Table entry for every function this kernel does not offer.
        .globl  call_not_offered
call_not_offered:
        move    $a0, $t0
        j       kernel_unsupported
        move    $a1, $t1

# System calls through SYSCALL with the function number in a0. The
# instruction after each syscall returns to the caller, so a runtime that
# performs the call itself may resume at ra.
        .globl  EnterCriticalSection
EnterCriticalSection:
        li      $a0, 1
        syscall
        jr      $ra
        nop

        .globl  ExitCriticalSection
ExitCriticalSection:
        li      $a0, 2
        syscall
        jr      $ra
        nop

# B(10h) ChangeTh(handle): syscall 3 with the target TCB in a1. The caller
# gets v0 = 1 when it is switched back to.
        .globl  ChangeTh
ChangeTh:
        andi    $a0, $a0, 0xFFFF
        lui     $t0, 0x8000
        lw      $t1, 0x114($t0)         # table size in bytes
        lw      $t2, 0x110($t0)         # table address
        sll     $a1, $a0, 6             # index * 0xC0
        sll     $t3, $a0, 7
        addu    $a1, $a1, $t3
        sltu    $t3, $a1, $t1
        beqz    $t3, 1f
        addu    $a1, $a1, $t2
        li      $a0, 3
        li      $v0, 1
        syscall
        jr      $ra
        li      $v0, 1
1:      jr      $ra
        li      $v0, 0

# Writes one TTY character by calling the B(3Dh) vector, so that every
# character the kernel prints passes through the standard putchar call.
        .globl  tty_raw_putchar
tty_raw_putchar:
        li      $t2, 0xB0
        jr      $t2
        li      $t1, 0x3D

# Calls an event handler; the return lands at deliver_event_return.
        .globl  event_call_handler, deliver_event_return
event_call_handler:
        addiu   $sp, $sp, -24
        sw      $ra, 16($sp)
        jalr    $a0
        nop
deliver_event_return:
        lw      $ra, 16($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 24
