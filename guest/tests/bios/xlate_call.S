# u32 call_at_sp(u32 (*fn)(const char *), u32 sp): calls fn(call_arg) on a
# stack at sp; the caller's ra and sp wait in memory meanwhile.
        .set    noreorder
        .text
        .globl  call_at_sp
call_at_sp:
        la      $t0, saved
        sw      $ra, 0($t0)
        sw      $sp, 4($t0)
        move    $t3, $a0
        move    $sp, $a1
        la      $t0, call_arg
        lw      $a0, 0($t0)
        jalr    $t3
        nop
        la      $t0, saved
        lw      $ra, 0($t0)
        lw      $sp, 4($t0)
        jr      $ra
        nop

        .bss
        .align  2
saved:  .space  8
