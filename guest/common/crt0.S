# Start-up of guest programs: gp, a cleared BSS, then main(). A program that
# returns from main ends in _exit, which programs may override.
        .set    noreorder
        .section .text.start, "ax"
        .globl  _start
        .ent    _start
_start:
        la      $gp, _gp
        la      $t0, __bss_start
        la      $t1, __bss_end
1:      beq     $t0, $t1, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:      jal     main
        nop
        jal     _exit
        move    $a0, $v0
        .end    _start

        .text
        .weak   _exit
        .ent    _exit
_exit:
3:      b       3b
        nop
        .end    _exit
